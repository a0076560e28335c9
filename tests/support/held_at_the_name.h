#pragma once

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace test_support {

// What a neighbour who shares the log's folder puts at the log's name and
// keeps open: a FIFO with its reading end held, or a listening socket; each
// lets go when the object goes.
class Held {
 public:
  Held() = default;
  ~Held() {
    if (descriptor >= 0) close(descriptor);
    if (writer >= 0) close(writer);
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

  void ReadFifo(const std::string& path) {
    mkfifo(path.c_str(), 0666);
    descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  }
  void Listen(const std::string& path) {
    descriptor = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(descriptor, 1) != 0) {
      throw std::runtime_error("cannot listen at " + path + ": " + std::strerror(errno));
    }
  }
  // What the neighbour read of the log: the bytes waiting in the FIFO.
  std::string Read() const {
    char bytes[4096];
    const ssize_t length = read(descriptor, bytes, sizeof bytes);
    return length > 0 ? std::string(bytes, static_cast<std::size_t>(length)) : "";
  }
  // Leaves the FIFO no room, as a reader that stopped reading does.
  void Fill(const std::string& path) {
    writer = open(path.c_str(), O_WRONLY | O_NONBLOCK);
    const std::string chunk(4096, 'x');
    while (write(writer, chunk.data(), chunk.size()) > 0) {
    }
  }
  // The reader goes away, as one that stops and leaves does.
  void Leave() {
    if (descriptor >= 0) close(descriptor);
    descriptor = -1;
  }

 private:
  int descriptor = -1;
  int writer = -1;
};

}  // namespace test_support
