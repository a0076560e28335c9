#include <fcntl.h>
#include <unistd.h>

#include <boost/filesystem/path.hpp>
#include <cerrno>
#include <cstddef>
#include <utility>

#include "append_file.h"

namespace quillet::detail {
namespace {

// O_NOFOLLOW refuses a link at the name, O_NONBLOCK makes a FIFO without a
// reader fail at once rather than wait for one, O_CLOEXEC keeps the
// descriptor from programs this process starts. The umask decides the mode
// of a new file.
constexpr int kFlags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
constexpr int kMakeFlags = kFlags | O_CREAT | O_EXCL;

// How often the file is looked for and made, when another process removes
// and makes it in turn, before the call gives up.
constexpr int kTries = 3;

std::error_code LastError() { return {errno, std::system_category()}; }

// Appends what it can of the bytes, refusing what opened and is no file (a
// FIFO with a reader, a pipe) before any byte goes, so that no reader gets
// an entry and none that leaves raises SIGPIPE. Linux takes pwrite's bytes
// at the end of a file opened with O_APPEND, whatever the offset, and refuses
// pwrite where nothing can seek, so the refusal costs no call of its own;
// elsewhere pwrite writes at the offset, and the test is a seek.
ssize_t AppendSome(int descriptor, std::string_view bytes) {
#ifdef __linux__
  return pwrite(descriptor, bytes.data(), bytes.size(), 0);
#else
  if (lseek(descriptor, 0, SEEK_CUR) < 0) return -1;
  return write(descriptor, bytes.data(), bytes.size());
#endif
}

}  // namespace

// An existing file is opened as it is; a missing one is made, and known to
// be made, only where nothing appeared at its name meanwhile.
AppendFile::AppendFile(const std::string& fileName, Mode mode, bool /*synced*/) {
  const char* const name = fileName.c_str();
  for (int tries = kTries; tries > 0; --tries) {
    if (mode == Mode::CreateOrAppend) {
      descriptor = open(name, kFlags);
      if (descriptor >= 0 || errno != ENOENT) break;
    }
    descriptor = open(name, kMakeFlags, 0666);
    made = descriptor >= 0;
    if (made || errno != EEXIST || mode == Mode::CreateNew) break;
  }
  if (descriptor < 0) {
    error = LastError();
    nameWasTaken = mode == Mode::CreateNew && errno == EEXIST;
  }
}

AppendFile::AppendFile(AppendFile&& other) noexcept
    : descriptor(std::exchange(other.descriptor, -1)),
      made(other.made),
      nameWasTaken(other.nameWasTaken),
      error(other.error) {}

AppendFile::~AppendFile() {
  if (IsOpen()) close(descriptor);
}

bool AppendFile::IsOpen() const { return descriptor >= 0; }

// A write may take fewer bytes than it was given, or be interrupted by a
// signal before it took any; it goes on with the rest until the system
// gives a reason to stop. Nothing to append is still tried once, so that
// what is no file is refused all the same.
bool AppendFile::Append(std::string_view bytes) {
  for (;;) {
    const ssize_t written = AppendSome(descriptor, bytes);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) {
      error = LastError();
      return false;
    }
    if (written == 0 && !bytes.empty()) {
      error = std::make_error_code(std::errc::io_error);
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
    if (bytes.empty()) return true;
  }
}

bool AppendFile::RefusedAsNoFile() const { return error == std::errc::invalid_seek; }

// The data and what finding it needs (the file's size), not its times.
bool AppendFile::Sync() {
  if (fdatasync(descriptor) == 0) return true;
  error = LastError();
  return false;
}

bool AppendFile::Close() {
  if (close(std::exchange(descriptor, -1)) == 0) return true;
  error = LastError();
  return false;
}

std::error_code SyncFolderOf(const std::string& fileName) {
  const boost::filesystem::path folder = boost::filesystem::path(fileName).parent_path();
  const int descriptor =
      open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return LastError();
  const std::error_code synced = fsync(descriptor) == 0 ? std::error_code() : LastError();
  close(descriptor);
  return synced;
}

}  // namespace quillet::detail
