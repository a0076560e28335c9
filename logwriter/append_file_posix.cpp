#include <fcntl.h>
#include <unistd.h>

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
constexpr int kFlags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;

int FlagsFor(CAppendFile::Mode mode) {
  return mode == CAppendFile::Mode::kCreateNew ? kFlags | O_EXCL : kFlags;
}

}  // namespace

CAppendFile::CAppendFile(const std::string& fileName, Mode mode)
    : descriptor(open(fileName.c_str(), FlagsFor(mode), 0666)) {
  nameWasTaken = descriptor < 0 && errno == EEXIST;
}

CAppendFile::CAppendFile(CAppendFile&& other) noexcept
    : descriptor(std::exchange(other.descriptor, -1)), nameWasTaken(other.nameWasTaken) {}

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
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool CAppendFile::Close() { return close(std::exchange(descriptor, -1)) == 0; }

}  // namespace quillet::detail
