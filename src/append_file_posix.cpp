#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <thread>
#include <utility>

#include "append_file.h"
#include "posix_file.h"

namespace quillet::detail {

using namespace posix;

// A file made by this call is empty when opened. The entry of a log that
// syncs nothing asks the file nothing beyond the write: a device at the name
// is refused by the write where it is a block device, and by the checks of
// the start, the trailer and every call of a synced log where it is a
// character device. Under a sync level, an empty file at the name counts as
// made, so that its folder is synced.
std::optional<AppendFailure> AppendFile::Append(std::string_view piece, Reach reach,
                                                int level) const {
  Descriptor file(OpenPastALease(fileName.c_str(), reach == Reach::New ? kNewFlags : kFlags));
  if (!file.IsOpen()) {
    return Failed(reach == Reach::New && errno == EEXIST ? AppendFailure::Stage::NameTaken
                                                         : AppendFailure::Stage::Open);
  }
  bool made = reach == Reach::New;
  if (!made && (SyncsAny() || level == kHeaderOrTrailer)) {
    struct stat status {};
    if (fstat(file.Get(), &status) != 0) return Failed(AppendFailure::Stage::Open);
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) {
      return AppendFailure{AppendFailure::Stage::Open,
                           std::make_error_code(std::errc::not_supported)};
    }
    made = status.st_size == 0;
  }
  if (!AppendAll(file.Get(), piece)) return RefusedWrite(file.Get());
  // The data and what finding it needs (the file's size), not its times.
  if (Syncs(level) && fdatasync(file.Get()) != 0) return Failed(AppendFailure::Stage::Write);
  if (!file.Close()) return Failed(AppendFailure::Stage::Write);
  if (!made || !SyncsAny()) return std::nullopt;
  if (const std::error_code reason = SyncFolderOf(fileName)) {
    return AppendFailure{AppendFailure::Stage::Write, reason};
  }
  return std::nullopt;
}

// A write that another process is making can be seen half done, as the
// file grows page by page, so a last byte inside a line counts only when the
// file still ends so a moment later: a file cut by a crash does not change.
bool EndsInsideALine(const std::string& fileName) {
  const Descriptor file(open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  const auto end = [&file] {
    struct stat status {};
    char last = '\n';
    if (fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size == 0 ||
        pread(file.Get(), &last, 1, status.st_size - 1) != 1) {
      return std::pair<off_t, char>(-1, '\n');
    }
    return std::pair<off_t, char>(status.st_size, last);
  };
  if (!file.IsOpen()) return false;
  const std::pair<off_t, char> first = end();
  if (first.second == '\n') return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return end() == first;
}

}  // namespace quillet::detail
