#pragma once

#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "support/files.h"
#include "support/log_pattern.h"
#include "support/process.h"

// A PostgreSQL server of the test's own, on loopback only.
namespace pipeline {

using test_support::FindTool;
using test_support::Process;
using test_support::WaitUntil;

inline const std::string kInstallPostgres =
    "PostgreSQL is not installed: apt-get install postgresql (./run.sh test installs it)";

// The folder of Debian's PostgreSQL programs, the newest major version
// first; empty when none is installed.
inline std::string PostgresPrograms() {
  std::vector<std::string> folders;
  std::error_code none;
  for (const auto& version : std::filesystem::directory_iterator("/usr/lib/postgresql", none)) {
    if (std::filesystem::exists(version.path() / "bin/pg_ctl")) {
      folders.push_back((version.path() / "bin").string());
    }
  }
  if (folders.empty()) return "";
  return *std::max_element(folders.begin(), folders.end(), [](const auto& a, const auto& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
}

// A cluster made by initdb in its own folder and served by pg_ctl on
// 127.0.0.1 at a free port, trusting every connection there. The server
// refuses to run as root, so a test running as root runs initdb and pg_ctl
// as the user postgres. The server is stopped by its process id, and its
// folder removed, when the object goes.
class Postgres {
 public:
  Postgres(const std::string& folder, int port)
      : programs(PostgresPrograms()), folder(folder), data(folder + "/data"), port(port) {
    std::filesystem::create_directories(folder);
    if (geteuid() == 0) {
      const passwd* postgres = getpwnam("postgres");
      if (postgres == nullptr) throw std::runtime_error("there is no user postgres");
      if (chown(folder.c_str(), postgres->pw_uid, postgres->pw_gid) != 0) {
        throw std::system_error(errno, std::generic_category(), "chown " + folder);
      }
    }
    Run({programs + "/initdb", "-D", data, "-U", "postgres", "--auth=trust", "--locale=C",
         "--encoding=UTF8"});
    Start();
  }
  ~Postgres() {
    Stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  Postgres(const Postgres&) = delete;
  Postgres& operator=(const Postgres&) = delete;

  // pg_ctl start, waiting until the server takes connections.
  void Start() {
    Run({programs + "/pg_ctl", "start", "-w", "-D", data, "-l", folder + "/server.log", "-o",
         "-h 127.0.0.1 -p " + std::to_string(port) + " -k " + folder});
  }

  // A fast shutdown by the server's process id, waiting until it is gone;
  // one that does not end in time is killed.
  void Stop() {
    const pid_t pid = ServerPid();
    if (pid <= 0) return;
    kill(pid, SIGINT);
    const auto gone = [&] { return !std::filesystem::exists(data + "/postmaster.pid"); };
    if (!WaitUntil(gone, std::chrono::seconds(20))) kill(pid, SIGKILL);
  }

  // psql as the server's owner, with the file's commands or one command;
  // what it printed, unaligned, without column names.
  std::string RunFile(const std::string& file, std::vector<std::string> options = {}) {
    options.insert(options.end(), {"-f", file});
    return Psql(options);
  }
  std::string Query(const std::string& database, const std::string& sql) {
    return Psql({"-d", database, "-c", sql});
  }

  int Port() const { return port; }
  std::string ServerLog() const { return test_support::ReadFile(folder + "/server.log"); }

 private:
  pid_t ServerPid() const {
    const std::string pidFile = test_support::ReadFile(data + "/postmaster.pid");
    return pidFile.empty() ? -1 : static_cast<pid_t>(std::stol(pidFile));
  }

  std::string Psql(std::vector<std::string> arguments) {
    std::vector<std::string> command = {programs + "/psql",
                                        "-X",
                                        "-q",
                                        "-A",
                                        "-t",
                                        "-v",
                                        "ON_ERROR_STOP=1",
                                        "-h",
                                        "127.0.0.1",
                                        "-p",
                                        std::to_string(port),
                                        "-U",
                                        "postgres"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    Process psql(command, folder + "/psql.out", folder + "/psql.err");
    psql.Wait();
    if (!psql.Succeeded()) {
      throw std::runtime_error("psql " + psql.HowItEnded() + ": " +
                               test_support::ReadFile(folder + "/psql.err"));
    }
    return test_support::ReadFile(folder + "/psql.out");
  }

  // A program of the server's, as its owner.
  void Run(std::vector<std::string> command) {
    const std::string what = std::filesystem::path(command[0]).filename().string();
    if (geteuid() == 0) {
      command.insert(command.begin(), {FindTool("runuser"), "-u", "postgres", "--"});
    }
    Process program(command, folder + "/program.out", folder + "/program.err");
    program.Wait();
    if (!program.Succeeded()) {
      throw std::runtime_error(what + " " + program.HowItEnded() + ": " +
                               test_support::ReadFile(folder + "/program.out") +
                               test_support::ReadFile(folder + "/program.err") + ServerLog());
    }
  }

  std::string programs;
  std::string folder;
  std::string data;
  int port;
};

}  // namespace pipeline
