// Built for this machine by the Windows lane and preloaded into the
// programs it runs under Wine, whose FlushFileBuffers syncs through this
// machine's fsync. While a file of the synced file's name plus
// ".sync-fails" stands beside it, its fsync fails with the error number
// that file holds, as a device that refused the bytes would make it fail.
#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <string>

extern "C" int fsync(int descriptor) {
  using Sync = int (*)(int);
  static const auto realSync = reinterpret_cast<Sync>(dlsym(RTLD_NEXT, "fsync"));
  std::array<char, 4096> target{};
  const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
  const ssize_t length = readlink(link.c_str(), target.data(), target.size());
  if (length > 0) {
    std::ifstream failing(std::string(target.data(), static_cast<std::size_t>(length)) +
                          ".sync-fails");
    int error = 0;
    if (failing >> error) {
      errno = error;
      return -1;
    }
  }
  return realSync(descriptor);
}
