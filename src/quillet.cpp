#include "logwriter/quillet.h"

#include <algorithm>
#include <boost/filesystem.hpp>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <ctime>
#include <initializer_list>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "append_file.h"
#include "crash_entry.h"
#include "layouts.h"
#include "room.h"
#include "rotating_file.h"
#include "writers_gate.h"

namespace fs = boost::filesystem;

namespace {

using quillet::detail::AppendFailure;
using quillet::detail::AppendFile;
using quillet::detail::Piece;
using quillet::detail::Reach;
using quillet::detail::Room;
using quillet::detail::RotatingFile;
using quillet::detail::RotationRule;
using quillet::detail::WritersGate;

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

void ThrowIfFailed(const std::optional<AppendFailure>& failure, const std::string& fileName) {
  if (!failure) return;
  switch (failure->stage) {
    case AppendFailure::Stage::Write: throw CannotWrite(fileName, failure->reason);
    default: throw CannotOpen(fileName, failure->reason);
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
  RefuseAnUnknown("stamp", options.stamp, {LogStamp::Time, LogStamp::DateTime});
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
  quillet::detail::RecordLocalTime(now, converted.local);
  converted.second = now;
  return converted.local;
}

// How far the local clock is ahead of UTC: the local time read as if it were
// UTC, less the instant. The same on every system, whatever its C library
// keeps of the zone, and right wherever the conversion to local time is.
long ZoneOffset(std::tm local, std::time_t instant) {
#ifdef _WIN32
  const std::time_t asUtc = _mkgmtime(&local);
#else
  const std::time_t asUtc = timegm(&local);
#endif
  return static_cast<long>(asUtc - instant);
}

// The DateTime stamp's instant, read from the clock that gives milliseconds.
// Each thread keeps its last converted second and that second's offset, as
// LocalTime does.
quillet::detail::PreciseTime PreciseLocalTime() {
  using namespace std::chrono;
  thread_local struct {
    std::time_t second = -1;
    std::tm local{};
    long offsetSeconds = 0;
  } converted;
  const auto sinceTheEpoch = system_clock::now().time_since_epoch();
  const auto second = floor<seconds>(sinceTheEpoch);
  const auto now = static_cast<std::time_t>(second.count());
  if (now != converted.second) {
#ifdef _WIN32
    localtime_s(&converted.local, &now);
#else
    localtime_r(&now, &converted.local);
#endif
    converted.offsetSeconds = ZoneOffset(converted.local, now);
    converted.second = now;
  }
  const auto millisecond = duration_cast<milliseconds>(sinceTheEpoch - second).count();
  return {converted.local, static_cast<int>(millisecond), converted.offsetSeconds};
}

// Lays out one piece in memory with layOut and appends it, throwing what
// the append failed at. A synced piece is on the device, with all before it,
// when this returns, and so is the name of a file it made.
template <typename LayOut>
void Append(const AppendFile& file, const std::string& fileName, Reach reach, int level,
            const LayOut& layOut) {
  Room memory;
  ThrowIfFailed(file.Append(layOut(memory), reach, level), fileName);
}

RotationRule RuleOf(const CQuillet::Options& options) {
  return {options.rotateAtBytes, options.keep, options.rotateDaily};
}

// Where the writers of a rotating log meet: POSIX's gate, where the log
// can have one; Windows needs none.
std::shared_ptr<const WritersGate> GateFor(const std::string& fileName,
                                           const CQuillet::Options& options) {
#ifdef _WIN32
  static_cast<void>(fileName);
  static_cast<void>(options);
  return nullptr;
#else
  return RuleOf(options).IsOn() ? WritersGate::Open(fileName) : nullptr;
#endif
}

// Lays out one piece at the time now and appends it to a rotating log,
// throwing what the append failed at.
template <typename LayOut>
void AppendRotating(const std::string& fileName, const quillet::detail::Layout& layout,
                    const CQuillet::Options& options, const WritersGate* gate, Piece kind,
                    int level, const LayOut& layOut) {
  Room memory;
  const std::tm& now = LocalTime();
  const RotatingFile file(fileName, layout, options.syncFrom, RuleOf(options), gate);
  ThrowIfFailed(file.Append(layOut(memory, now), kind, level, now), fileName);
}

// The two texts one after the other, in memory of the piece.
std::string_view Joined(std::string_view first, std::string_view second,
                        std::pmr::memory_resource& memory) {
  char* const room = static_cast<char*>(memory.allocate(first.size() + second.size(), 1));
  std::copy(second.begin(), second.end(), std::copy(first.begin(), first.end(), room));
  return {room, first.size() + second.size()};
}

// A new log is made only where nothing stands, so whatever appears at the
// name between the removal and the making (a link, someone's file, a FIFO)
// is never opened, only removed in its turn.
void StartAfresh(const AppendFile& file, const std::string& fileName,
                 const quillet::detail::Layout& layout) {
  Room memory;
  const std::string_view header = layout.Header(memory, LocalTime());
  const fs::path path(fileName);
  std::optional<AppendFailure> failure;
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    RemoveWhateverIsAt(path);
    failure = file.Append(header, Reach::New, quillet::detail::kHeaderOrTrailer);
    if (!failure || failure->stage != AppendFailure::Stage::NameTaken) break;
  }
  ThrowIfFailed(failure, fileName);
}

// A file cut inside a line, by a crash say, gets a line end before the
// header, which would stand glued to the cut line otherwise.
void StartContinuing(const AppendFile& file, const std::string& fileName,
                     const quillet::detail::Layout& layout, const CQuillet::Options& options,
                     const WritersGate* gate) {
  const bool cut = quillet::detail::EndsInsideALine(fileName);
  const auto header = [&](std::pmr::memory_resource& memory, const std::tm& now) {
    const std::string_view bytes = layout.Header(memory, now);
    return cut ? Joined("\n", bytes, memory) : bytes;
  };
  if (RuleOf(options).IsOn()) {
    AppendRotating(fileName, layout, options, gate, Piece::Header,
                   quillet::detail::kHeaderOrTrailer, header);
    return;
  }
  Append(file, fileName, Reach::Continue, quillet::detail::kHeaderOrTrailer,
         [&](std::pmr::memory_resource& memory) { return header(memory, LocalTime()); });
}

// How the level's entry is shown: every code but Normal and Warning as an
// error.
int ShownLevel(int level) {
  return level == LogLevel::Normal || level == LogLevel::Warning ? level : LogLevel::Error;
}

// Whether two names reach one file now, however each is spelt: a name
// spelt alike does, and other names are compared by the file each finds
// (its device and inode, on Windows its volume and file index). A name that
// finds no file is no other name's file. Making the paths may throw (no
// memory, a name the code page cannot convert), which is no reason to end
// the program in a move: the names count as other files then.
bool NameTheSameFile(const std::string& one, const std::string& other) noexcept {
  if (one == other) return true;
  try {
    boost::system::error_code unknown;
    return fs::equivalent(fs::path(one), fs::path(other), unknown);
  } catch (...) {
    return false;
  }
}

}  // namespace

CQuillet::Exception::Exception(const std::string& detail)
    : message("CQuillet Exception : " + detail) {}

CQuillet::Exception::Exception(const std::string& detail, std::error_code reason)
    : message("CQuillet Exception : " + detail), reason(reason) {}

std::string CQuillet::Exception::GetMessage() const { return message; }

const char* CQuillet::Exception::what() const noexcept { return message.c_str(); }

CQuillet::CQuillet(const std::string& name, int format) { Open(name, format); }

CQuillet::CQuillet(const std::string& name, int format, const Options& options) {
  Open(name, format, options);
}

CQuillet::CQuillet(CQuillet&& other) noexcept
    : format(other.format),
      options(other.options),
      fileName(std::exchange(other.fileName, {})),
      crashSlot(std::exchange(other.crashSlot, -1)),
      writersGate(std::move(other.writersGate)) {}

CQuillet& CQuillet::operator=(CQuillet&& other) noexcept {
  if (this == &other) return *this;
  // This object's log is closed as destruction would close it, but where the
  // other's log is the same file, which its start has made the other's: a
  // trailer there would end the other's page under its first entry.
  if (IsOpen() && !NameTheSameFile(fileName, other.fileName)) {
    const CQuillet finished(std::move(*this));
  } else {
    quillet::detail::ReleaseCrashEntry(std::exchange(crashSlot, -1));
  }
  format = other.format;
  options = other.options;
  fileName = std::exchange(other.fileName, {});
  crashSlot = std::exchange(other.crashSlot, -1);
  writersGate = std::move(other.writersGate);
  return *this;
}

CQuillet::~CQuillet() noexcept {
  if (fileName.empty()) return;
  try {
    Close();
  } catch (...) {
    // A destructor has no one to report to.
  }
  quillet::detail::ReleaseCrashEntry(crashSlot);
}

void CQuillet::Open(const std::string& name, int format) { Open(name, format, Options()); }

void CQuillet::Open(const std::string& name, int format, const Options& options) {
  if (!fileName.empty()) {
    throw Exception("There is currently another Quillet in use");
  }
  RefuseUnknownOptions(options);
  RefuseANul(name);
  const quillet::detail::Layout& layout = quillet::detail::LayoutFor(format);
  const bool synced = options.syncFrom != LogSync::Never;
  if (options.crashEntry) {
    crashSlot =
        quillet::detail::HoldCrashEntry(name + std::string(layout.Extension()), format, synced);
  }
  fileName = name;
  fileName += layout.Extension();
  this->format = format;
  this->options = options;
  writersGate = GateFor(fileName, options);
  ReadTheZoneOnce();

  const AppendFile file(fileName, options.syncFrom);
  if (options.start == LogStart::Append) {
    StartContinuing(file, fileName, layout, options, writersGate.get());
  } else {
    StartAfresh(file, fileName, layout);
  }
}

void CQuillet::Write(const std::string& text, int level) {
  if (fileName.empty()) throw Exception("There is currently no Quillet opened");
  const quillet::detail::Layout& layout = quillet::detail::LayoutFor(format);
  if (RuleOf(options).IsOn()) {
    AppendRotating(fileName, layout, options, writersGate.get(), Piece::Entry, ShownLevel(level),
                   [&](std::pmr::memory_resource& memory, const std::tm& now) {
                     if (options.stamp == LogStamp::DateTime) {
                       return layout.Entry(memory, PreciseLocalTime(), level, text);
                     }
                     return layout.Entry(memory, now, level, text);
                   });
    return;
  }
  const AppendFile file(fileName, options.syncFrom);
  // The DateTime stamp reads a clock of its own; the default's way stays
  // as short as it was.
  if (options.stamp == LogStamp::DateTime) {
    Append(file, fileName, Reach::Continue, ShownLevel(level),
           [&](std::pmr::memory_resource& memory) {
             return layout.Entry(memory, PreciseLocalTime(), level, text);
           });
    return;
  }
  Append(file, fileName, Reach::Continue, ShownLevel(level),
         [&](std::pmr::memory_resource& memory) {
           return layout.Entry(memory, LocalTime(), level, text);
         });
}

void CQuillet::Close() {
  if (fileName.empty()) throw Exception("There is currently no Quillet opened");
  const quillet::detail::Layout& layout = quillet::detail::LayoutFor(format);
  if (RuleOf(options).IsOn()) {
    AppendRotating(fileName, layout, options, writersGate.get(), Piece::Trailer,
                   quillet::detail::kHeaderOrTrailer,
                   [&](std::pmr::memory_resource&, const std::tm&) { return layout.Trailer(); });
  } else {
    Append(AppendFile(fileName, options.syncFrom), fileName, Reach::Continue,
           quillet::detail::kHeaderOrTrailer,
           [&](std::pmr::memory_resource&) { return layout.Trailer(); });
  }
  fileName.clear();
  writersGate.reset();
  quillet::detail::ReleaseCrashEntry(std::exchange(crashSlot, -1));
}
