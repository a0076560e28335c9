#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "logwriter/quillet.h"
#include "recipe.h"
#include "support/files.h"
#include "support/process.h"

// A program writing its log while logrotate rotates it, as on a server.
namespace pipeline {

using test_support::FindTool;
using test_support::Process;

inline const std::string kInstallLogrotate =
    "logrotate is not installed: apt-get install logrotate (./run.sh test installs it)";

// logrotate as the tests run it: the committed stanzas filled in for the
// log `log` in logFolder, with a state file of its own, forced on every run.
class Logrotate {
 public:
  Logrotate(const std::string& folder, const std::string& logFolder,
            const std::string& mode = "nocreate")
      : program(FindTool("logrotate")),
        conf(folder + "/quillet.logrotate"),
        state(folder + "/state"),
        messages(folder + "/messages") {
    std::filesystem::create_directories(folder);
    test_support::WriteFile(
        conf, Recipe("logrotate/quillet.logrotate",
                     {{"/var/log/quillet/server", logFolder + "/log"}, {"nocreate", mode}}));
    // Run as root, logrotate refuses a configuration that others may write.
    std::filesystem::permissions(conf, std::filesystem::perms(0644));
  }

  // One run of `logrotate -f -s STATE CONF`.
  void Rotate() {
    Process run({program, "-f", "-s", state, conf}, messages + ".out", messages);
    run.Wait();
    ++runs;
    failedRuns += run.Succeeded() ? 0 : 1;
    said += test_support::ReadFile(messages);
  }

  int Runs() const { return runs; }
  int FailedRuns() const { return failedRuns; }
  // Everything logrotate printed over all runs.
  const std::string& Said() const { return said; }

 private:
  std::string program;
  std::string conf;
  std::string state;
  std::string messages;
  std::string said;
  int runs = 0;
  int failedRuns = 0;
};

// How far the tests let the log grow before they rotate it.
inline constexpr std::uintmax_t kRotateAt = std::uintmax_t{64} * 1024;

// The recipe names each rotated file by the second of its rotation, and
// logrotate skips a rotation whose name is taken, so the tests rotate at
// most once a second. At the writer's default pace, this many entries take
// about eight seconds: as many rotations.
inline constexpr long kEightSecondsOfEntries = 160'000;

// What the numbered writer is asked to write.
struct WriterPlan {
  int format = LogFormat::Text;
  long entries = 0;  // by each process
  long intervalMicroseconds = 50;
  int processes = 1;
  std::uint64_t rotateAtBytes = 0;  // the log's own rotation, none when 0
};

inline std::vector<std::string> WriterCommand(const std::string& name, const WriterPlan& plan) {
  std::vector<std::string> command{QUILLET_NUMBERED_WRITER,
                                   name,
                                   std::to_string(plan.format),
                                   std::to_string(plan.entries),
                                   std::to_string(plan.intervalMicroseconds),
                                   std::to_string(plan.processes)};
  if (plan.rotateAtBytes != 0) command.push_back(std::to_string(plan.rotateAtBytes));
  return command;
}

// Rotates the log each time it has grown past `size` bytes and the second
// in which the last rotation ended has passed, for as long as the writer runs.
inline void RotateWhileRunning(Process& writer, Logrotate& logrotate, const std::string& log,
                               std::uintmax_t size) {
  std::time_t lastRotation = 0;
  while (writer.Running()) {
    std::error_code absent;  // between a rotation and the writer's next entry
    const std::uintmax_t bytes = std::filesystem::file_size(log, absent);
    if (!absent && bytes >= size && std::time(nullptr) > lastRotation) {
      logrotate.Rotate();
      lastRotation = std::time(nullptr);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

}  // namespace pipeline
