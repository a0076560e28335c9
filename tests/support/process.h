#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace test_support {

inline void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// The full path of an installed program, looked up on PATH and then in the
// folders of system daemons (rsyslogd lives in /usr/sbin, which a user's PATH
// may lack); empty when it is not installed.
inline std::string FindTool(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(std::string(path == nullptr ? "" : path) + ":/usr/sbin:/sbin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (folder.empty()) continue;
    const std::filesystem::path candidate = std::filesystem::path(folder) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return "";
}

// Polls until the condition holds; false when the time ran out first.
inline bool WaitUntil(const std::function<bool()>& condition, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A process that the test starts and watches: either a program started by
// its full path, reading nothing, its standard output and error going to
// files that the test reads as a user would; or a forked copy of the test
// that runs one function and ends without returning into the test
// framework, the function getting the writing end of a pipe whose bytes the
// test reads back. One still running when the object goes is killed and
// reaped.
class Process {
 public:
  Process(const std::vector<std::string>& command, const std::string& out, const std::string& err) {
    std::vector<char*> argv;
    argv.reserve(command.size() + 1);
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int failed = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (failed != 0) throw std::runtime_error("cannot start " + command[0]);
  }

  explicit Process(const std::function<void(int out)>& body) {
    int ends[2];
    if (pipe(ends) != 0) throw std::runtime_error("pipe failed");
    // Output still buffered would be written once more by a child that
    // flushes on its way out, as one under valgrind does.
    std::cout.flush();
    std::fflush(nullptr);
    pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
      close(ends[0]);
      int failed = 0;
      try {
        body(ends[1]);
      } catch (...) {
        failed = 3;
      }
      _exit(failed);
    }
    close(ends[1]);
    output = ends[0];
  }

  ~Process() {
    Kill();
    Wait();
    if (output >= 0) close(output);
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool Running() {
    if (pid <= 0) return false;
    if (waitpid(pid, &status, WNOHANG) == 0) return true;
    pid = -1;
    return false;
  }

  void Wait() {
    while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
  }

  void Kill() const {
    if (pid > 0) kill(pid, SIGKILL);
  }

  // Asks the program to end, by its process id, and waits for it.
  void Stop() {
    if (pid > 0) kill(pid, SIGTERM);
    Wait();
  }

  // What a forked function has written to its pipe so far, read without
  // waiting for more; Output returns these bytes too.
  std::string OutputSoFar() {
    int waiting = 0;
    if (ioctl(output, FIONREAD, &waiting) == 0 && waiting > 0) {
      std::string bytes(static_cast<std::size_t>(waiting), '\0');
      const ssize_t length = read(output, bytes.data(), bytes.size());
      if (length > 0) received.append(bytes, 0, static_cast<std::size_t>(length));
    }
    return received;
  }

  // Everything a forked function wrote to its pipe, once it has ended.
  std::string Output() {
    std::string bytes = received;
    char chunk[4096];
    for (;;) {
      const ssize_t length = read(output, chunk, sizeof chunk);
      if (length < 0 && errno == EINTR) continue;
      if (length <= 0) break;
      bytes.append(chunk, static_cast<std::size_t>(length));
    }
    Wait();
    return bytes;
  }

  bool Succeeded() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
  bool WasKilled() const { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }

  std::string HowItEnded() const {
    if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
    return "was killed by signal " + std::to_string(WTERMSIG(status));
  }

 private:
  pid_t pid = -1;
  int output = -1;
  std::string received;  // read by OutputSoFar
  int status = 0;
};

// Forks `count` copies of the test that each run body with their index once
// all of them have been forked, so that they start at one moment, and waits
// for them all; returns how many failed.
inline std::size_t RunAtOnce(std::size_t count, const std::function<void(std::size_t)>& body) {
  int gate[2];
  if (pipe(gate) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::unique_ptr<Process>> copies;
  for (std::size_t index = 0; index < count; ++index) {
    copies.push_back(std::make_unique<Process>([&, index](int) {
      close(gate[1]);
      char start;
      if (read(gate[0], &start, 1) != 0) return;
      body(index);
    }));
  }
  close(gate[0]);
  close(gate[1]);  // all of them start now
  std::size_t failed = 0;
  for (const auto& copy : copies) {
    copy->Output();
    failed += !copy->Succeeded();
  }
  return failed;
}

}  // namespace test_support
