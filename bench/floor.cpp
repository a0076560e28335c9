#include "bench/floor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

void AppendAtTheFloor(const std::string& file, const std::string& bytes) {
  const int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), file);
  const ssize_t written = write(fd, bytes.data(), bytes.size());
  const int error = errno;
  close(fd);
  if (written != static_cast<ssize_t>(bytes.size())) {
    throw std::system_error(error, std::generic_category(), file);
  }
}
