#pragma once

#include <boost/filesystem/path.hpp>

namespace quillet::detail {

// Windows only. Windows documents no append that lands whole beside other
// processes' appends: the C run-time library's is a seek to the end and then
// a write, and even append access is only said to write at the end. Held
// while one piece is written, this lock, named after the log's full path,
// makes every process that writes the log wait for the others.
class AppendLock {
 public:
  // Waits a few seconds at most; IsHeld says whether the lock was had.
  explicit AppendLock(const boost::filesystem::path& file);
  ~AppendLock();
  AppendLock(const AppendLock&) = delete;
  AppendLock& operator=(const AppendLock&) = delete;

  bool IsHeld() const { return held; }

 private:
  void* mutex;
  bool held = false;
};

}  // namespace quillet::detail
