// rsyslog ships the log to a collector while logrotate rotates it: one
// instance follows the file with imfile and forwards each line over RELP to a
// second instance on 127.0.0.1, which writes what it receives. Both run the
// committed recipes that docs/rotating-and-shipping.md shows.
#include "rsyslog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "logwriter/quillet.h"
#include "pipeline_test.h"
#include "recipe.h"
#include "rotated_log.h"
#include "rotation.h"
#include "support/files.h"
#include "support/process.h"

namespace {

using namespace pipeline;
using namespace std::chrono_literals;
using test_support::ReadFile;

constexpr long kEntries = kEightSecondsOfEntries;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// The log's lines as rsyslog delivers them: it skips empty lines, and the
// collector writes a control character, here the header's tabs, as '#' and
// its octal code.
std::vector<std::string> LinesAsShipped(const RotatedLog& log) {
  std::vector<std::string> shipped;
  for (const LogPiece& file : log.files) {
    for (std::string line : Lines(file.bytes)) {
      if (line.empty()) continue;
      for (auto tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', tab + 4)) {
        line.replace(tab, 1, "#011");
      }
      shipped.push_back(line);
    }
  }
  return shipped;
}

std::string FirstDifference(const std::vector<std::string>& received,
                            const std::vector<std::string>& expected) {
  for (std::size_t at = 0; at < received.size() || at < expected.size(); ++at) {
    const std::string got = at < received.size() ? received[at] : "(nothing)";
    const std::string wanted = at < expected.size() ? expected[at] : "(nothing)";
    if (got != wanted) {
      return "line " + std::to_string(at + 1) + " is [" + got + "] where [" + wanted +
             "] was written";
    }
  }
  return "";
}

class Shipping : public PipelineTest {
 protected:
  void SetUp() override {
    PipelineTest::SetUp();
    if (IsSkipped()) return;
    if (FindTool("rsyslogd").empty()) GTEST_SKIP() << "skipped: " << kInstallRsyslog;
  }

  // What the collector wrote for the one machine that sends to it.
  std::string Received() const {
    std::error_code none;
    for (const auto& host : fs::directory_iterator(remote, none)) {
      return ReadFile((host.path() / "quillet.log").string());
    }
    return "";
  }

  std::size_t LinesReceived() const {
    const std::string received = Received();
    return static_cast<std::size_t>(std::count(received.begin(), received.end(), '\n'));
  }

  // The collector, listening on a free port of 127.0.0.1, and the sender,
  // following the log with imfile; the test stops at a failure here.
  void StartRsyslog(const std::string& log) {
    const std::string port = std::to_string(FreeLoopbackPort());
    collector.emplace(dir / "collector",
                      Recipe("rsyslog/rsyslog-collect.conf",
                             {{"port=\"2514\"", "address=\"127.0.0.1\" port=\"" + port + "\""},
                              {"/var/log/remote", remote}}));
    ASSERT_TRUE(
        WaitUntil([&] { return Listening(std::stoi(port)) || !collector->Running(); }, 10s) &&
        collector->Running())
        << "the collector did not listen on 127.0.0.1:" << port << "\n"
        << collector->Report();
    sender.emplace(dir / "sender", Recipe("rsyslog/rsyslog-forward.conf",
                                          {{"/var/log/quillet/server.log", log},
                                           {"logs.example.org", "127.0.0.1"},
                                           {"port=\"2514\"", "port=\"" + port + "\""}}));
    ASSERT_TRUE(WaitUntil(
                    [&] {
                      return sender->OwnMessages().find("] start") != std::string::npos ||
                             !sender->Running();
                    },
                    10s) &&
                sender->Running())
        << "the sender did not start\n"
        << sender->Report();
  }

  // Rotation begins once the first line has arrived: imfile follows the log
  // by then, and reads a file that it has not seen before from its start.
  ::testing::AssertionResult FirstLineArrived() const {
    if (WaitUntil([&] { return LinesReceived() > 0; }, 20s)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "nothing arrived at the collector\n"
                                         << sender->Report() << collector->Report();
  }

  // Waits for the collector to have every line of the log's files, stops
  // both, and checks that it received them once each and in order; the
  // figure says how the log was rotated.
  void ExpectEveryLineShipped(const RotatedLog& rotated, const std::string& rotation) {
    const std::vector<std::string> expected = LinesAsShipped(rotated);
    const bool arrived = WaitUntil([&] { return LinesReceived() >= expected.size(); }, 30s);
    sender->Stop();
    collector->Stop();

    const std::vector<std::string> received = Lines(Received());
    const std::string difference = FirstDifference(received, expected);
    EXPECT_TRUE(arrived) << received.size() << " of " << expected.size() << " lines arrived\n"
                         << sender->Report() << collector->Report();
    EXPECT_EQ(difference, "") << "the collector's file is not the log's lines, each once, in order"
                              << sender->Report() << collector->Report();
    EXPECT_TRUE(sender->StoppedCleanly()) << sender->Report();
    EXPECT_TRUE(collector->StoppedCleanly()) << collector->Report();
    std::cout << "Figure: rsyslog forwarding by imfile over RELP to a collector on 127.0.0.1 while "
              << rotation << " " << rotated.rotations << " times: " << received.size() << " of "
              << expected.size() << " lines (" << kEntries << " entries) arrived, "
              << (difference.empty() ? "each once and in order" : "not as written: " + difference)
              << "\n";
  }

  const std::string remote = dir / "collector/remote";
  std::optional<Rsyslog> collector;
  std::optional<Rsyslog> sender;
};

TEST_F(Shipping, RsyslogDeliversEveryLineOnceAndInOrderAcrossRotations) {
  const std::string log = LogFile(LogFormat::Text);
  StartRsyslog(log);
  if (HasFatalFailure()) return;
  Logrotate logrotate = MakeLogrotate();
  Process writer = StartWriter({LogFormat::Text, kEntries});
  ASSERT_TRUE(FirstLineArrived());
  RotateWhileRunning(writer, logrotate, log, kRotateAt);
  ASSERT_TRUE(NeverRefused(writer));
  ExpectEveryLineShipped(ReadRotatedLog(log, LogFormat::Text), "logrotate renamed the log");
}

// The log rotating itself at the size at which logrotate rotates it above:
// each rotated file keeps its number's name until the next rotation moves
// it up, and the new file takes the log's name in one rename.
TEST_F(Shipping, RsyslogDeliversEveryLineOnceAndInOrderAcrossTheLogsOwnRotations) {
  const std::string log = LogFile(LogFormat::Text);
  StartRsyslog(log);
  if (HasFatalFailure()) return;
  WriterPlan plan{LogFormat::Text, kEntries};
  plan.rotateAtBytes = kRotateAt;
  Process writer = StartWriter(plan);
  ASSERT_TRUE(FirstLineArrived());
  writer.Wait();
  ASSERT_TRUE(NeverRefused(writer));
  ExpectEveryLineShipped(ReadOwnRotatedLog(logs, LogFormat::Text), "the log rotated itself");
}

}  // namespace
