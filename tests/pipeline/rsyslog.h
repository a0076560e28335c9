#pragma once

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/loopback.h"
#include "support/process.h"

// rsyslog instances that a test starts and stops itself, on loopback only.
namespace pipeline {

using test_support::FindTool;
using test_support::FreeLoopbackPort;
using test_support::Listening;
using test_support::LoopbackAddress;
using test_support::Process;

inline const std::string kInstallRsyslog =
    "rsyslog is not installed: apt-get install rsyslog (./run.sh test installs it)";

// rsyslogd in the foreground (`rsyslogd -n -f CONF -i PIDFILE`) running the
// given configuration, everything of it in its own work folder: its state,
// its pid file, and its own messages, which it would otherwise send to the
// system's log socket. It loads no module but those of the configuration, so
// it reads no system log and drops no privileges.
class Rsyslog {
 public:
  Rsyslog(const std::string& folder, const std::string& configuration)
      : folder(folder),
        process(Prepared(folder, configuration), folder + "/out", folder + "/err") {}
  Rsyslog(const Rsyslog&) = delete;
  Rsyslog& operator=(const Rsyslog&) = delete;

  bool Running() { return process.Running(); }
  void Stop() { process.Stop(); }
  bool StoppedCleanly() const { return process.Succeeded(); }

  // What it said, for a failure message.
  std::string Report() const {
    return "rsyslogd in " + folder + " said:\n" + test_support::ReadFile(folder + "/err") +
           test_support::ReadFile(folder + "/own-messages.log");
  }

  std::string OwnMessages() const { return test_support::ReadFile(folder + "/own-messages.log"); }

 private:
  // Writes the configuration into the folder; returns the command that runs it.
  static std::vector<std::string> Prepared(const std::string& folder,
                                           const std::string& configuration) {
    std::filesystem::create_directories(folder);
    test_support::WriteFile(folder + "/configuration.conf", configuration);
    // processInternalMessages: its own messages go through its own rules,
    // here the one action of the default ruleset.
    std::ostringstream settings;
    settings << "global(workDirectory=\"" << folder << "\" processInternalMessages=\"on\")\n"
             << "*.* action(type=\"omfile\" file=\"" << folder << "/own-messages.log\")\n"
             << "include(file=\"" << folder << "/configuration.conf\")\n";
    const std::string conf = folder + "/rsyslog.conf";
    test_support::WriteFile(conf, settings.str());
    return {FindTool("rsyslogd"), "-n", "-f", conf, "-i", folder + "/rsyslogd.pid"};
  }

  std::string folder;
  Process process;
};

}  // namespace pipeline
