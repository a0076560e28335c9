#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "logwriter/quillet.h"
#include "rotation.h"
#include "support/files.h"
#include "support/log_bytes.h"
#include "support/process.h"

namespace pipeline {

using test_support::FindTool;
using test_support::Process;
using test_support::WaitUntil;

// A test of the log pipeline: a temporary folder with the log's own folder,
// which holds the log's files and nothing else, beside logrotate's and the
// writer's. Without logrotate the test is skipped.
class PipelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (FindTool("logrotate").empty()) GTEST_SKIP() << "skipped: " << kInstallLogrotate;
    std::filesystem::create_directory(logs);
  }

  std::string LogFile(int format) const { return test_support::LogFile(logs + "/log", format); }

  // logrotate with the recipe for the log's folder; `mode` stands where the
  // recipe says nocreate.
  Logrotate MakeLogrotate(const std::string& mode = "nocreate") const {
    return Logrotate(dir / "logrotate", logs, mode);
  }

  Process StartWriter(const WriterPlan& plan) const {
    return Process(WriterCommand(logs + "/log", plan), dir / "writer.out", dir / "writer.err");
  }

  // The writer ended having written everything, never refused.
  ::testing::AssertionResult NeverRefused(const Process& writer) const {
    if (writer.Succeeded()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the writer " << writer.HowItEnded() << ", having printed\n"
           << test_support::ReadFile(dir / "writer.err");
  }

  // How many calls the writer saw refused: it prints one line for each.
  std::size_t Refusals() const {
    const std::string said = test_support::ReadFile(dir / "writer.err");
    return static_cast<std::size_t>(std::count(said.begin(), said.end(), '\n'));
  }

  test_support::TempDir dir;
  const std::string logs = dir / "logs";
};

}  // namespace pipeline
