#include "logwriter/quillet.h"

#include <algorithm>
#include <array>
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

#include "append_file.h"
#include "crash_entry.h"
#include "layouts.h"

namespace fs = boost::filesystem;

namespace {

using quillet::detail::AppendFile;

// Room for a header or an entry of a few kilobytes, so that laying one out
// costs no heap allocation; a longer entry takes one allocation of its size.
constexpr std::size_t kComposeRoom = 4096;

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
std::tm LocalTime() {
  thread_local std::time_t convertedSecond = -1;
  thread_local std::tm local{};
  const std::time_t now = std::time(nullptr);
  if (now == convertedSecond) return local;
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  quillet::detail::RecordLocalTime(now, local);
  convertedSecond = now;
  return local;
}

// A new log is made only where nothing stands, so whatever appears at the
// name between the removal and the making (a link, someone's file, a FIFO)
// is never opened, only removed in its turn.
AppendFile StartedFile(const std::string& fileName, bool synced) {
  RefuseANul(fileName);
  const fs::path path(fileName);
  ReadTheZoneOnce();
  std::error_code reason;
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    RemoveWhateverIsAt(path);
    AppendFile file(fileName, AppendFile::Mode::CreateNew, synced);
    if (file.IsOpen()) return file;
    reason = file.Error();
    if (!file.NameWasTaken()) break;
  }
  throw CannotOpen(fileName, reason);
}

AppendFile ContinuedFile(const std::string& fileName, bool synced) {
  RefuseANul(fileName);
  ReadTheZoneOnce();
  AppendFile file(fileName, AppendFile::Mode::CreateOrAppend, synced);
  if (!file.IsOpen()) throw CannotOpen(fileName, file.Error());
  return file;
}

// Lets layOut lay out the bytes of one piece in memory and appends them to
// the open file in one write (more only if the system takes fewer bytes),
// so a process killed meanwhile leaves no half piece behind; the file is
// closed on every way out. A synced piece is on the device, with all
// before it, when this returns, and so is the name of a file it made.
template <typename LayOut>
void AppendTo(AppendFile file, const std::string& fileName, bool synced, LayOut layOut) {
  std::array<std::byte, kComposeRoom> room;
  std::pmr::monotonic_buffer_resource memory(room.data(), room.size());
  const std::string_view piece = layOut(memory);
  const bool written = file.Append(piece) && (!synced || file.Sync());
  if (!file.Close() || !written) {
    if (file.RefusedAsNoFile()) throw CannotOpen(fileName, file.Error());
    throw CannotWrite(fileName, file.Error());
  }
  if (!synced || !file.WasMade()) return;
  if (const std::error_code reason = quillet::detail::SyncFolderOf(fileName)) {
    throw CannotWrite(fileName, reason);
  }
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
    : format(other.format),
      options(other.options),
      fileName(std::exchange(other.fileName, {})),
      crashSlot(std::exchange(other.crashSlot, -1)) {}

CQuillet& CQuillet::operator=(CQuillet&& other) noexcept {
  if (this == &other) return *this;
  // This object's log is closed as destruction would close it, but where the
  // other's log is the same file, which its start has made the other's: a
  // trailer there would end the other's page under its first entry.
  if (fileName != other.fileName) {
    const CQuillet finished(std::move(*this));
  } else {
    quillet::detail::ReleaseCrashEntry(std::exchange(crashSlot, -1));
  }
  format = other.format;
  options = other.options;
  fileName = std::exchange(other.fileName, {});
  crashSlot = std::exchange(other.crashSlot, -1);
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

  AppendTo(options.start == LogStart::Append ? ContinuedFile(fileName, synced)
                                             : StartedFile(fileName, synced),
           fileName, synced,
           [&](std::pmr::memory_resource& memory) { return layout.Header(memory, LocalTime()); });
}

void CQuillet::Write(const std::string& text, int level) {
  if (fileName.empty()) throw Exception("There is currently no Quillet opened");
  const quillet::detail::Layout& layout = quillet::detail::LayoutFor(format);
  const bool synced = options.syncFrom != LogSync::Never && ShownLevel(level) >= options.syncFrom;
  AppendTo(ContinuedFile(fileName, synced), fileName, synced,
           [&](std::pmr::memory_resource& memory) {
             return layout.Entry(memory, LocalTime(), level, text);
           });
}

void CQuillet::Close() {
  if (fileName.empty()) throw Exception("There is currently no Quillet opened");
  const quillet::detail::Layout& layout = quillet::detail::LayoutFor(format);
  const bool synced = options.syncFrom != LogSync::Never;
  AppendTo(ContinuedFile(fileName, synced), fileName, synced,
           [&](std::pmr::memory_resource&) { return layout.Trailer(); });
  fileName.clear();
  quillet::detail::ReleaseCrashEntry(std::exchange(crashSlot, -1));
}
