#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>

#include "tests/support/files.h"
#include "tests/support/process.h"

// rsyslog instances that a test starts and stops itself, on loopback only.
namespace pipeline {

using test_support::CProcess;
using test_support::FindTool;

inline const std::string kInstallRsyslog =
    "rsyslog is not installed: apt-get install rsyslog (./run.sh test installs it)";

// The address of a TCP port on 127.0.0.1.
inline sockaddr_in LoopbackAddress(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  return address;
}

// A TCP port on 127.0.0.1 that nothing listens on at this moment.
inline int FreeLoopbackPort() {
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = LoopbackAddress(0);
  socklen_t length = sizeof address;
  auto* generic = reinterpret_cast<sockaddr*>(&address);
  const bool found =
      probe >= 0 && bind(probe, generic, length) == 0 && getsockname(probe, generic, &length) == 0;
  if (probe >= 0) close(probe);
  if (!found) throw std::runtime_error("no free TCP port on 127.0.0.1");
  return ntohs(address.sin_port);
}

inline bool Listening(int port) {
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = LoopbackAddress(port);
  const bool connected =
      probe >= 0 && connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (probe >= 0) close(probe);
  return connected;
}

// rsyslogd in the foreground (`rsyslogd -n -f CONF -i PIDFILE`) running the
// given configuration, everything of it in its own work folder: its state,
// its pid file, and its own messages, which it would otherwise send to the
// system's log socket. It loads no module but those of the configuration, so
// it reads no system log and drops no privileges.
class CRsyslog {
 public:
  CRsyslog(const std::string& folder, const std::string& configuration)
      : folder(folder),
        process(Prepared(folder, configuration), folder + "/out", folder + "/err") {}
  CRsyslog(const CRsyslog&) = delete;
  CRsyslog& operator=(const CRsyslog&) = delete;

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
  CProcess process;
};

}  // namespace pipeline
