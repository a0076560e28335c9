#include "logwriter/quillet.h"

#include <algorithm>
#include <boost/filesystem.hpp>
#include <cerrno>
#include <cstddef>
#include <ctime>
#include <initializer_list>
#include <memory_resource>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "append_file.h"
#include "layouts.h"
#include "rotating_file.h"

namespace fs = boost::filesystem;

namespace {

using quillet::detail::AppendFailure;
using quillet::detail::AppendFile;
using quillet::detail::Piece;
using quillet::detail::Reach;
using quillet::detail::RotatingFile;
using quillet::detail::RotationRule;

// Memory for laying out one piece: room for a header or an entry of a few
// kilobytes on the stack, so that laying one out costs no heap allocation,
// and a longer piece taken from the heap and given back when the room goes.
// A piece is bytes, laid out in one allocation (two for a start after a cut
// line), so the room hands its block out once and aligns nothing.
class Room final : public std::pmr::memory_resource {
 public:
  Room() = default;
  Room(const Room&) = delete;
  Room& operator=(const Room&) = delete;
  ~Room() override = default;

 private:
  void* do_allocate(std::size_t size, std::size_t /*alignment*/) override {
    if (!used && size <= sizeof room) {
      used = true;
      return room;
    }
    heap.emplace_back(size);
    return heap.back().data();
  }
  void do_deallocate(void*, std::size_t, std::size_t) override {}
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }

  char room[4096];
  bool used = false;
  std::vector<std::vector<char>> heap;
};

// How many times Open removes what keeps appearing at the log's name before
// it gives up.
constexpr int kStartAttempts = 3;

std::string Quoted(const std::string& fileName) { return '"' + fileName + '"'; }

CQuillet::Exception CannotOpen(const std::string& fileName, std::error_code reason) {
  return CQuillet::Exception("Cannot open file " + Quoted(fileName), reason);
}

CQuillet::Exception CannotWrite(const std::string& fileName, std::error_code reason) {
  return CQuillet::Exception("Cannot write file " + Quoted(fileName), reason);
}

void ThrowIfFailed(const AppendFailure& failure, const std::string& fileName) {
  switch (failure.stage) {
    case AppendFailure::Stage::None: return;
    case AppendFailure::Stage::Write: throw CannotWrite(fileName, failure.reason);
    default: throw CannotOpen(fileName, failure.reason);
  }
}

// An option's value that is none of its codes is the caller's mistake, told
// before any file is touched.
void RefuseAnUnknown(const char* option, int value, std::initializer_list<int> codes) {
  if (std::find(codes.begin(), codes.end(), value) != codes.end()) return;
  throw CQuillet::Exception("The option " + std::string(option) + " cannot be " +
                            std::to_string(value));
}

void RefuseUnknownOptions(const CQuillet::Options& options) {
  RefuseAnUnknown("syncFrom", options.syncFrom,
                  {LogSync::Never, LogLevel::Normal, LogLevel::Warning, LogLevel::Error});
  RefuseAnUnknown("start", options.start, {LogStart::Replace, LogStart::Append});
  // keep is a count: any value from 0 up.
  if (options.keep < 0) RefuseAnUnknown("keep", options.keep, {});
}

// A NUL would cut the name short at the system call, and the shorter name
// would be removed and written instead.
void RefuseANul(const std::string& fileName) {
  if (fileName.find('\0') != std::string::npos) {
    throw fs::filesystem_error(
        "file name contains a NUL byte", fs::path(fileName),
        boost::system::error_code(EINVAL, boost::system::generic_category()));
  }
}

// The query does not follow links: a link at the name is removed itself,
// never what it points to. A name the file system cannot tell about counts
// as present, and the removal reports why.
void RemoveWhateverIsAt(const fs::path& path) {
  boost::system::error_code unknown;
  if (fs::symlink_status(path, unknown).type() != fs::file_not_found) fs::remove(path);
}

// The C library reads the zone's file on the first conversion to local
// time, and when no descriptor is free for it then, it stamps the whole
// process in UTC. So the zone is read once, before the first log is opened.
void ReadTheZoneOnce() {
  static const bool read = [] {
#ifdef _WIN32
    _tzset();
#else
    tzset();
#endif
    return true;
  }();
  static_cast<void>(read);
}

// The conversion takes the C library's lock and costs more than the rest of
// an entry's own work, so each thread keeps the last second it converted:
// every entry of that second is stamped alike anyway.
const std::tm& LocalTime() {
  thread_local struct {
    std::time_t second = -1;
    std::tm local{};
  } converted;
  const std::time_t now = std::time(nullptr);
  if (now == converted.second) return converted.local;
#ifdef _WIN32
  localtime_s(&converted.local, &now);
#else
  localtime_r(&now, &converted.local);
#endif
  converted.second = now;
  return converted.local;
}

// Lays out one piece in memory with layOut and appends it, throwing what
// the append failed at. A synced piece is on the device, with all before it,
// when this returns, and so is the name of a file it made.
template <typename LayOut>
void Append(const AppendFile& file, const std::string& fileName, Reach reach, int level,
            LayOut layOut) {
  Room memory;
  ThrowIfFailed(file.Append(layOut(memory), reach, level), fileName);
}

RotationRule RuleOf(const CQuillet::Options& options) {
  return {options.rotateAtBytes, options.keep, options.rotateDaily};
}

// Lays out one piece at the time now and appends it to a rotating log,
// throwing what the append failed at.
template <typename LayOut>
void AppendRotating(const std::string& fileName, const quillet::detail::Layout& layout,
                    const CQuillet::Options& options, Piece kind, int level, LayOut layOut) {
  Room memory;
  const std::tm& now = LocalTime();
  const RotatingFile file(fileName, layout, options.syncFrom, RuleOf(options));
  ThrowIfFailed(file.Append(layOut(memory, now), kind, level, now), fileName);
}

// The two texts one after the other, in memory of the piece.
std::string_view Joined(std::string_view first, std::string_view second,
                        std::pmr::memory_resource& memory) {
  char* const room = static_cast<char*>(memory.allocate(first.size() + second.size(), 1));
  std::copy(second.begin(), second.end(), std::copy(first.begin(), first.end(), room));
  return {room, first.size() + second.size()};
}

// How the level's entry is shown: every code but Normal and Warning as an
// error.
int ShownLevel(int level) {
  return level == LogLevel::Normal || level == LogLevel::Warning ? level : LogLevel::Error;
}

}  // namespace

CQuillet::Exception::Exception(const std::string& detail)
    : message("CQuillet Exception : " + detail) {}

CQuillet::Exception::Exception(const std::string& detail, std::error_code reason)
    : message("CQuillet Exception : " + detail), reason(reason) {}

std::string CQuillet::Exception::GetMessage() const { return message; }

CQuillet::CQuillet(const std::string& name, int format) { Open(name, format); }

CQuillet::CQuillet(const std::string& name, int format, const Options& options) {
  Open(name, format, options);
}

CQuillet::CQuillet(CQuillet&& other) noexcept
    : format(other.format), options(other.options), fileName(std::exchange(other.fileName, {})) {}

CQuillet& CQuillet::operator=(CQuillet&& other) noexcept {
  if (this == &other) return *this;
  // This object's log is closed as destruction would close it, but where the
  // other's log is the same file, which its start has made the other's: a
  // trailer there would end the other's page under its first entry.
  if (fileName != other.fileName) {
    const CQuillet finished(std::move(*this));
  }
  format = other.format;
  options = other.options;
  fileName = std::exchange(other.fileName, {});
  return *this;
}

CQuillet::~CQuillet() noexcept {
  if (fileName.empty()) return;
  try {
    Close();
  } catch (...) {
    // A destructor has no one to report to.
  }
}

void CQuillet::Open(const std::string& name, int format) { Open(name, format, Options()); }

void CQuillet::Open(const std::string& name, int format, const Options& options) {
  if (!fileName.empty()) {
    throw Exception("There is currently another Quillet in use");
  }
  RefuseUnknownOptions(options);
  RefuseANul(name);
  const quillet::detail::Layout& layout = quillet::detail::LayoutFor(format);
  fileName = name;
  fileName += layout.Extension();
  this->format = format;
  this->options = options;
  ReadTheZoneOnce();

  const AppendFile file(fileName, options.syncFrom);
  if (options.start == LogStart::Append) {
    // A file cut inside a line, by a crash say, gets a line end before the
    // header, which would stand glued to the cut line otherwise.
    const bool cut = quillet::detail::EndsInsideALine(fileName);
    const auto header = [&](std::pmr::memory_resource& memory, const std::tm& now) {
      const std::string_view bytes = layout.Header(memory, now);
      return cut ? Joined("\n", bytes, memory) : bytes;
    };
    if (RuleOf(options).IsOn()) {
      AppendRotating(fileName, layout, options, Piece::Header, quillet::detail::kHeaderOrTrailer,
                     header);
      return;
    }
    Append(file, fileName, Reach::Continue, quillet::detail::kHeaderOrTrailer,
           [&](std::pmr::memory_resource& memory) { return header(memory, LocalTime()); });
    return;
  }
  // A new log is made only where nothing stands, so whatever appears at the
  // name between the removal and the making (a link, someone's file, a
  // FIFO) is never opened, only removed in its turn.
  Room memory;
  const std::string_view header = layout.Header(memory, LocalTime());
  const fs::path path(fileName);
  AppendFailure failure;
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    RemoveWhateverIsAt(path);
    failure = file.Append(header, Reach::New, quillet::detail::kHeaderOrTrailer);
    if (failure.stage != AppendFailure::Stage::NameTaken) break;
  }
  ThrowIfFailed(failure, fileName);
}

void CQuillet::Write(const std::string& text, int level) {
  if (fileName.empty()) throw Exception("There is currently no Quillet opened");
  const quillet::detail::Layout& layout = quillet::detail::LayoutFor(format);
  if (RuleOf(options).IsOn()) {
    AppendRotating(fileName, layout, options, Piece::Entry, ShownLevel(level),
                   [&](std::pmr::memory_resource& memory, const std::tm& now) {
                     return layout.Entry(memory, now, level, text);
                   });
    return;
  }
  Append(AppendFile(fileName, options.syncFrom), fileName, Reach::Continue, ShownLevel(level),
         [&](std::pmr::memory_resource& memory) {
           return layout.Entry(memory, LocalTime(), level, text);
         });
}

void CQuillet::Close() {
  if (fileName.empty()) throw Exception("There is currently no Quillet opened");
  const quillet::detail::Layout& layout = quillet::detail::LayoutFor(format);
  if (RuleOf(options).IsOn()) {
    AppendRotating(fileName, layout, options, Piece::Trailer, quillet::detail::kHeaderOrTrailer,
                   [&](std::pmr::memory_resource&, const std::tm&) { return layout.Trailer(); });
    fileName.clear();
    return;
  }
  Append(AppendFile(fileName, options.syncFrom), fileName, Reach::Continue,
         quillet::detail::kHeaderOrTrailer,
         [&](std::pmr::memory_resource&) { return layout.Trailer(); });
  fileName.clear();
}
