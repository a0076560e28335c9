#include "floor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace {

void Append(const std::string& file, const std::string& bytes, bool synced) {
  const int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), file);
  const bool written =
      write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
      (!synced || fdatasync(fd) == 0);
  const int error = errno;
  close(fd);
  if (!written) throw std::system_error(error, std::generic_category(), file);
}

}  // namespace

void AppendAtTheFloor(const std::string& file, const std::string& bytes) {
  Append(file, bytes, false);
}

void AppendSyncedAtTheFloor(const std::string& file, const std::string& bytes) {
  Append(file, bytes, true);
}
