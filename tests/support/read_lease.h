#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <string>

// A read lease that the test holds on a file, as a file server holds one
// for a client: an open of the file for writing is refused until the lease
// is given up, and the first refusal begins the lease's break, which the
// kernel tells the holder by SIGIO. SIGIO ends a process by default, so it
// is blocked while the object lives and awaited instead.
namespace test_support {

class ReadLease {
 public:
  explicit ReadLease(const std::string& file) {
    sigemptyset(&breaking);
    sigaddset(&breaking, SIGIO);
    pthread_sigmask(SIG_BLOCK, &breaking, &before);
    descriptor = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    held = descriptor >= 0 && fcntl(descriptor, F_SETLEASE, F_RDLCK) == 0;
  }
  ~ReadLease() {
    GiveUp();
    // The break's signal, if it came, is taken before it can be delivered.
    const timespec now{};
    while (sigtimedwait(&breaking, nullptr, &now) == SIGIO) {
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  ReadLease(const ReadLease&) = delete;
  ReadLease& operator=(const ReadLease&) = delete;

  bool Held() const { return held; }

  // Whether an open for writing began the lease's break within the time.
  bool BreakBegun(std::chrono::seconds limit) {
    const timespec wait{static_cast<std::time_t>(limit.count()), 0};
    for (;;) {
      const int signal = sigtimedwait(&breaking, nullptr, &wait);
      if (signal == SIGIO) return true;
      if (signal < 0 && errno != EINTR) return false;
    }
  }

  // Lets the writers in.
  void GiveUp() {
    if (descriptor < 0) return;
    fcntl(descriptor, F_SETLEASE, F_UNLCK);
    close(descriptor);
    descriptor = -1;
  }

 private:
  sigset_t breaking{};
  sigset_t before{};
  int descriptor = -1;
  bool held = false;
};

}  // namespace test_support
