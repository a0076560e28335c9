#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace test_support {

inline void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// A forked copy of the test that runs one function and ends, without
// returning into the test framework. The function gets the writing end of a
// pipe whose bytes the parent reads back. A child still running when the
// object goes is killed and reaped.
class CChild {
 public:
  explicit CChild(const std::function<void(int out)>& body) {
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
      int status = 0;
      try {
        body(ends[1]);
      } catch (...) {
        status = 3;
      }
      _exit(status);
    }
    close(ends[1]);
    output = ends[0];
  }
  ~CChild() {
    if (pid > 0) {
      Kill();
      Wait();
    }
  }
  CChild(const CChild&) = delete;
  CChild& operator=(const CChild&) = delete;

  void Kill() const { kill(pid, SIGKILL); }

  // Everything the child wrote, once it has ended.
  std::string Output() {
    std::string bytes;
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

  bool ExitedNormally() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
  bool WasKilled() const { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }

 private:
  void Wait() {
    if (pid <= 0) return;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    close(output);
    pid = -1;
  }

  pid_t pid = -1;
  int output = -1;
  int status = 0;
};

}  // namespace test_support
