#include <fcntl.h>
#include <unistd.h>

#include <boost/filesystem/path.hpp>
#include <cerrno>
#include <cstddef>
#include <utility>

#include "logwriter/append_file.h"

namespace quillet::detail {
namespace {

// O_NOFOLLOW refuses a link at the name, O_NONBLOCK makes a FIFO without a
// reader fail at once and a full pipe fail rather than wait, O_CLOEXEC keeps
// the descriptor from programs this process starts. The umask decides the
// mode of a new file.
constexpr int kFlags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
constexpr int kMakeFlags = kFlags | O_CREAT | O_EXCL;

// How often the file is looked for and made, when another process removes
// and makes it in turn, before the call gives up.
constexpr int kTries = 3;

std::error_code LastError() { return {errno, std::system_category()}; }

// What opened and is no file (a FIFO with a reader, a pipe) cannot seek.
// Whatever else is at a name is refused by the open itself.
bool IsAFile(int descriptor) { return lseek(descriptor, 0, SEEK_CUR) >= 0; }

}  // namespace

// An existing file is opened as it is; a missing one is made, and known to
// be made, only where nothing appeared at its name meanwhile.
CAppendFile::CAppendFile(const std::string& fileName, Mode mode, bool /*synced*/) {
  const char* const name = fileName.c_str();
  for (int tries = kTries; tries > 0; --tries) {
    if (mode == Mode::kCreateOrAppend) {
      descriptor = open(name, kFlags);
      if (descriptor >= 0 || errno != ENOENT) break;
    }
    descriptor = open(name, kMakeFlags, 0666);
    made = descriptor >= 0;
    if (made || errno != EEXIST || mode == Mode::kCreateNew) break;
  }
  if (descriptor < 0) {
    error = LastError();
    nameWasTaken = mode == Mode::kCreateNew && errno == EEXIST;
  } else if (!made && !IsAFile(descriptor)) {
    error = LastError();
    close(std::exchange(descriptor, -1));
  }
}

CAppendFile::CAppendFile(CAppendFile&& other) noexcept
    : descriptor(std::exchange(other.descriptor, -1)),
      made(other.made),
      nameWasTaken(other.nameWasTaken),
      error(other.error) {}

CAppendFile::~CAppendFile() {
  if (IsOpen()) close(descriptor);
}

bool CAppendFile::IsOpen() const { return descriptor >= 0; }

// A write may take fewer bytes than it was given, or be interrupted by a
// signal before it took any; it goes on with the rest until the system
// gives a reason to stop.
bool CAppendFile::Append(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(descriptor, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) error = LastError();
    if (written == 0) error = std::make_error_code(std::errc::io_error);
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// The data and what finding it needs (the file's size), not its times.
bool CAppendFile::Sync() {
  if (fdatasync(descriptor) == 0) return true;
  error = LastError();
  return false;
}

bool CAppendFile::Close() {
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
