#pragma once

// The POSIX calls that every append and every rotation of a log makes the
// same way.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem/path.hpp>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <fstream>
#include <limits>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "append_file.h"

namespace quillet::detail::posix {

// O_NOFOLLOW refuses a link at the name, O_NONBLOCK makes a FIFO without a
// reader fail at once rather than wait for one, O_CLOEXEC keeps the
// descriptor from programs this process starts. O_CREAT stands even where
// the file is expected to exist, so that the kernel's rules for opens that
// may create hold (fs.protected_regular refuses another user's file in a
// sticky folder). The umask decides the mode of a new file.
inline constexpr int kFlags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_CREAT;
inline constexpr int kNewFlags = kFlags | O_EXCL;

// Linux takes pwrite's bytes at the end of a file opened with O_APPEND,
// whatever the offset, but writes a block device at the offset: one that no
// device reaches makes a block device refuse the bytes (ENOSPC), and pwrite
// refuses where nothing can seek (ESPIPE, a FIFO or a pipe), before any
// byte goes, so that no reader gets an entry and none that leaves raises
// SIGPIPE. So neither refusal costs a call of its own. Elsewhere pwrite
// writes at the offset, and the test is a seek.
inline constexpr off_t kPastAnyDevice = std::numeric_limits<off_t>::max() / 2;

inline std::error_code LastError() { return {errno, std::system_category()}; }

inline AppendFailure Failed(AppendFailure::Stage stage) { return {stage, LastError()}; }

// A descriptor closed on every way out, unless Close closed it first.
class Descriptor {
 public:
  explicit Descriptor(int value) : value(value) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (IsOpen()) close(value);
  }

  bool IsOpen() const { return value >= 0; }
  int Get() const { return value; }
  // False when the system reports that the bytes may not have reached the
  // file.
  bool Close() { return close(std::exchange(value, -1)) == 0; }
  // Hands the descriptor over, to be closed by its new owner.
  int Release() { return std::exchange(value, -1); }

 private:
  int value;
};

// The name by which Linux reaches the very file a descriptor holds, however
// it has been renamed since.
inline std::string HeldFileName(int descriptor) {
  return "/proc/self/fd/" + std::to_string(descriptor);
}

// How long the kernel lets a lease's holder take to give it up before it
// breaks the lease itself, with a second to spare.
inline std::chrono::seconds LeaseBreakTime() {
  static const std::chrono::seconds time = [] {
    int seconds = 45;
    std::ifstream("/proc/sys/fs/lease-break-time") >> seconds;
    return std::chrono::seconds(seconds + 1);
  }();
  return time;
}

// A read lease that another process holds on the file (Samba's oplocks, an
// NFS server's delegations) refuses an open for writing with EWOULDBLOCK
// until it is broken, and the first refusal starts the break. The open is
// tried again, never blocking, until the holder has given the lease up or
// the kernel has taken it away.
inline int OpenPastALease(const char* name, int flags) {
  std::chrono::steady_clock::time_point deadline{};
  for (;;) {
    const int descriptor = open(name, flags, 0666);
    if (descriptor >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return descriptor;
    const auto now = std::chrono::steady_clock::now();
    if (deadline == std::chrono::steady_clock::time_point{}) deadline = now + LeaseBreakTime();
    if (now >= deadline) {
      errno = EWOULDBLOCK;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

inline ssize_t AppendSome(int descriptor, std::string_view bytes) {
#ifdef __linux__
  return pwrite(descriptor, bytes.data(), bytes.size(), kPastAnyDevice);
#else
  if (lseek(descriptor, 0, SEEK_CUR) < 0) return -1;
  return write(descriptor, bytes.data(), bytes.size());
#endif
}

// A write may take fewer bytes than it was given, or be interrupted by a
// signal before it took any; it goes on with the rest until the system
// gives a reason to stop. Nothing to append is still tried once, so that
// what cannot seek is refused all the same.
inline bool AppendAll(int descriptor, std::string_view bytes) {
  for (;;) {
    const ssize_t written = AppendSome(descriptor, bytes);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return false;
    if (written == 0 && !bytes.empty()) {
      errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
    if (bytes.empty()) return true;
  }
}

inline bool IsAFile(int descriptor) {
  struct stat status {};
  return fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
}

// A refused write is the open's failure where what opened is no file.
inline AppendFailure RefusedWrite(int descriptor) {
  if (errno == ESPIPE) return Failed(AppendFailure::Stage::Open);
  const AppendFailure failure = Failed(AppendFailure::Stage::Write);
  if (IsAFile(descriptor)) return failure;
  return {AppendFailure::Stage::Open, std::make_error_code(std::errc::not_supported)};
}

// Returns once the names in the folder of the file are on the storage
// device, so that a file made there is found after a crash of the machine.
inline std::error_code SyncFolderOf(const std::string& fileName) {
  const boost::filesystem::path folder = boost::filesystem::path(fileName).parent_path();
  Descriptor descriptor(
      open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!descriptor.IsOpen() || fsync(descriptor.Get()) != 0) return LastError();
  return {};
}

}  // namespace quillet::detail::posix
