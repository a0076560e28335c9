#include <algorithm>
#include <boost/filesystem/path.hpp>
#include <memory_resource>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api_windows.h"
#include "append_lock_windows.h"
#include "rotating_file.h"

namespace quillet::detail {
namespace {

namespace fs = boost::filesystem;

bool Moved(const std::string& from, const std::string& to, bool syncs) {
  return MoveFileExW(fs::path(from).c_str(), fs::path(to).c_str(),
                     syncs ? MOVEFILE_WRITE_THROUGH : 0) != 0;
}

void Removed(const std::string& name) { DeleteFileW(fs::path(name).c_str()); }

// The file's size and the time Windows says it was made, without opening it.
bool Looked(const std::string& fileName, WIN32_FILE_ATTRIBUTE_DATA& data) {
  return GetFileAttributesExW(fs::path(fileName).c_str(), GetFileExInfoStandard, &data) != 0 &&
         (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The day the file began, its header's date, read from the file. Each
// thread keeps the last file it found begun today by its name and the time
// it was made: Windows gives a file made again at a name that time of the
// one it replaces, so a later file, also made today.
int DayBegun(const std::string& fileName, const WIN32_FILE_ATTRIBUTE_DATA& data, int today) {
  thread_local struct {
    std::string name;
    FILETIME made{};
    int day = 0;
  } begunToday;
  if (begunToday.day == today && begunToday.name == fileName &&
      CompareFileTime(&begunToday.made, &data.ftCreationTime) == 0) {
    return today;
  }
  int day = 0;
  const HANDLE file = CreateFileW(fs::path(fileName).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    char start[512];
    DWORD got = 0;
    if (ReadFile(file, start, sizeof start, &got, nullptr) && got > 0) {
      day = DayInHeader(std::string_view(start, got));
    }
    CloseHandle(file);
  }
  if (day == 0) {
    SYSTEMTIME utc{};
    SYSTEMTIME local{};
    FileTimeToSystemTime(&data.ftLastWriteTime, &utc);
    SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local);
    day = local.wYear * 10000 + local.wMonth * 100 + local.wDay;
  }
  begunToday = {fileName, data.ftCreationTime, day};
  return day;
}

// Whether the file ends with the bytes, its line ends CR LF, as a page
// closed and then continued with Append ends with its trailer before its
// first entry.
bool EndsWith(const std::string& fileName, std::string_view bytes) {
  if (bytes.empty()) return false;
  const HANDLE file = CreateFileW(fs::path(fileName).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::string expected;
  for (const char c : bytes) {
    if (c == '\n') expected += '\r';
    expected += c;
  }
  LARGE_INTEGER size{};
  std::string last(expected.size(), '\0');
  DWORD got = 0;
  bool ends = false;
  if (GetFileSizeEx(file, &size) && size.QuadPart >= static_cast<LONGLONG>(last.size())) {
    OVERLAPPED at{};
    const auto from = static_cast<std::uint64_t>(size.QuadPart) - last.size();
    at.Offset = static_cast<DWORD>(from);
    at.OffsetHigh = static_cast<DWORD>(from >> 32);
    ends = ReadFile(file, last.data(), static_cast<DWORD>(last.size()), &got, &at) &&
           got == last.size() && last == expected;
  }
  CloseHandle(file);
  return ends;
}

// A text's size as the file holds it, each line ending in CR LF.
std::uint64_t SizeOnDisk(std::string_view text) {
  return text.size() + static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
}

// The header's size on the disk: a file holding no more than it does not
// rotate.
std::uint64_t HeaderSizeOnDisk(const Layout& layout, const std::tm& now) {
  std::pmr::monotonic_buffer_resource memory;
  return SizeOnDisk(layout.Header(memory, now));
}

// The size counts the file's bytes on the disk, its lines ending in CR LF,
// and so does the piece's.
bool IsDue(const std::string& fileName, const Layout& layout, const RotationRule& rule,
           std::uint64_t pieceSize, const std::tm& now) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!Looked(fileName, data)) return false;
  const std::uint64_t size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  if (size == 0) return false;
  if (rule.atBytes != 0 && size + pieceSize > rule.atBytes &&
      size > HeaderSizeOnDisk(layout, now)) {
    return true;
  }
  return rule.daily && DayBegun(fileName, data, DayOf(now)) != DayOf(now);
}

// One rotation of the log's file, under the lock that every writer of the
// log takes before it opens the file: no writer holds it meanwhile.
class Rotation {
 public:
  Rotation(const std::string& fileName, const Layout& layout, const RotationRule& rule,
           int syncFrom)
      : names(fileName, layout.Extension()), layout(layout), rule(rule), syncFrom(syncFrom) {}
  Rotation(const Rotation&) = delete;
  Rotation& operator=(const Rotation&) = delete;
  ~Rotation() { Undo(); }

  // Whether the log's name now holds the new file. A program that holds the
  // file open without letting others delete it keeps it from being renamed:
  // then nothing changes.
  bool Rotate(const std::tm& now) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!Looked(names.Current(), data)) return false;
    const int fileDay = rule.daily ? DayBegun(names.Current(), data, DayOf(now)) : 0;
    const RotationPlan plan = names.Plan(rule, fileDay);
    if (!MadeNext(now)) return false;
    for (const std::string& removal : plan.removals) Removed(removal);
    for (const auto& [from, to] : plan.renames) {
      if (!Moved(from, to, Syncs())) return false;
      renamed.emplace_back(from, to);
    }
    if (!Moved(names.Current(), plan.target, Syncs())) return false;
    renamed.clear();
    if (!EndsWith(plan.target, layout.Trailer())) {
      AppendFile(plan.target, syncFrom).Append(layout.Trailer(), Reach::Continue, kHeaderOrTrailer);
    }
    if (!Moved(names.Next(), names.Current(), Syncs())) return false;
    madeNext = false;
    return true;
  }

 private:
  bool Syncs() const { return syncFrom != LogSync::Never; }

  bool MadeNext(const std::tm& now) {
    const std::string next = names.Next();
    Removed(next);
    std::pmr::monotonic_buffer_resource memory;
    const std::optional<AppendFailure> failure =
        AppendFile(next, syncFrom).Append(layout.Header(memory, now), Reach::New, kHeaderOrTrailer);
    madeNext = !failure || failure->stage != AppendFailure::Stage::NameTaken;
    return !failure;
  }

  void Undo() {
    for (auto step = renamed.rbegin(); step != renamed.rend(); ++step) {
      Moved(step->second, step->first, false);
    }
    if (madeNext) Removed(names.Next());
  }

  const RotatedNames names;
  const Layout& layout;
  const RotationRule& rule;
  int syncFrom;
  bool madeNext = false;
  std::vector<std::pair<std::string, std::string>> renamed;
};

}  // namespace

// The lock that orders the log's pieces is taken before the file is looked
// at, and held until the piece is in: the lock is the same mutex that the
// append takes again, which a thread that holds it is let into at once.
std::optional<AppendFailure> RotatingFile::Append(std::string_view piece, Piece kind, int level,
                                                  const std::tm& now) const {
  const AppendLock appending{fs::path(fileName)};
  if (!appending.IsHeld()) {
    return AppendFailure{AppendFailure::Stage::Write, std::make_error_code(std::errc::timed_out)};
  }
  if (kind != Piece::Trailer && IsDue(fileName, layout, rule, SizeOnDisk(piece), now) &&
      Rotation(fileName, layout, rule, syncFrom).Rotate(now) && kind == Piece::Header) {
    return std::nullopt;
  }
  return AppendFile(fileName, syncFrom).Append(piece, Reach::Continue, level);
}

}  // namespace quillet::detail
