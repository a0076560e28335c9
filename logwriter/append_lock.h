#pragma once

#include <string>

namespace quillet::detail {

// Windows only. There an append is a seek to the end and then a write, two
// steps between which another process can write at the same offset. Held
// while one piece is written, this lock, named after the log's full path,
// makes every process that writes the log wait for the others.
class CAppendLock {
 public:
  // Throws CQuillet::Exception "Cannot write file" with the file name when
  // the lock cannot be had within a few seconds.
  explicit CAppendLock(const std::string& fileName);
  ~CAppendLock();
  CAppendLock(const CAppendLock&) = delete;
  CAppendLock& operator=(const CAppendLock&) = delete;

 private:
  void* mutex;
};

}  // namespace quillet::detail
