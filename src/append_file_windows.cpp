#include <algorithm>
#include <array>
#include <boost/filesystem/path.hpp>
#include <cstddef>
#include <memory_resource>
#include <string>
#include <utility>

#include "api_windows.h"
#include "append_file.h"
#include "append_lock_windows.h"

namespace quillet::detail {
namespace {

// Append access alone makes every write land at the end. FlushFileBuffers
// asks for write access, which a synced piece takes instead, its writes sent
// to the end by their offset. Other programs may read and write the log
// meanwhile, as they may a file opened by the C run-time library; no
// security attributes means no inheritance.
HANDLE OpenForAppending(const boost::filesystem::path& path, Reach reach, bool writeAccess) {
  return CreateFileW(path.c_str(), writeAccess ? GENERIC_WRITE : FILE_APPEND_DATA,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     reach == Reach::New ? CREATE_NEW : OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

// A handle closed on every way out, unless Close closed it first.
class Handle {
 public:
  explicit Handle(HANDLE value) : value(value) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (IsOpen()) CloseHandle(value);
  }

  bool IsOpen() const { return value != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return value; }
  bool Close() { return CloseHandle(std::exchange(value, INVALID_HANDLE_VALUE)) != 0; }

 private:
  HANDLE value;
};

std::error_code LastError() { return {static_cast<int>(GetLastError()), std::system_category()}; }

// Text files on Windows end their lines in CR LF: every LF of the piece,
// those of the entry's text included, is written as CR LF.
std::pmr::string InTextMode(std::string_view bytes, std::pmr::memory_resource& memory) {
  std::pmr::string lines(&memory);
  lines.reserve(bytes.size() +
                static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')));
  for (const char c : bytes) {
    if (c == '\n') lines += '\r';
    lines += c;
  }
  return lines;
}

// A handle with write access writes at the end when both halves of the
// offset are all ones.
bool WriteAll(HANDLE handle, std::string_view bytes, bool writeAccess) {
  constexpr std::size_t kLargestWrite = 1U << 30;
  while (!bytes.empty()) {
    const auto size = static_cast<DWORD>(std::min(bytes.size(), kLargestWrite));
    OVERLAPPED atTheEnd{};
    atTheEnd.Offset = atTheEnd.OffsetHigh = 0xFFFFFFFF;
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), size, &written, writeAccess ? &atTheEnd : nullptr) ||
        written == 0) {
      return false;
    }
    bytes.remove_prefix(written);
  }
  return true;
}

AppendFailure Failed(AppendFailure::Stage stage) { return {stage, LastError()}; }

}  // namespace

// The piece goes in one write, as the lock keeps other processes' pieces
// from landing inside it. NTFS journals the names of a folder with its own
// metadata, and Windows offers no call that syncs a folder alone, so a made
// file's folder takes no sync of its own.
std::optional<AppendFailure> AppendFile::Append(std::string_view piece, Reach reach,
                                                int level) const {
  const boost::filesystem::path path(fileName);
  const bool synced = Syncs(level);
  Handle file(OpenForAppending(path, reach, synced));
  if (!file.IsOpen()) {
    return Failed(reach == Reach::New && GetLastError() == ERROR_FILE_EXISTS
                      ? AppendFailure::Stage::NameTaken
                      : AppendFailure::Stage::Open);
  }
  if (!piece.empty()) {
    std::array<std::byte, 4096> room;
    std::pmr::monotonic_buffer_resource memory(room.data(), room.size());
    const std::pmr::string lines = InTextMode(piece, memory);
    const AppendLock appending(path);
    if (!appending.IsHeld()) {
      return AppendFailure{AppendFailure::Stage::Write, std::make_error_code(std::errc::timed_out)};
    }
    if (!WriteAll(file.Get(), lines, synced)) return Failed(AppendFailure::Stage::Write);
  }
  if (synced && !FlushFileBuffers(file.Get())) return Failed(AppendFailure::Stage::Write);
  if (!file.Close()) return Failed(AppendFailure::Stage::Write);
  return std::nullopt;
}

// Read under the lock that appends take, so that no piece is seen half
// written.
bool EndsInsideALine(const std::string& fileName) {
  const boost::filesystem::path path(fileName);
  const AppendLock appending(path);
  const Handle file(CreateFileW(path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER size{};
  if (!file.IsOpen() || GetFileType(file.Get()) != FILE_TYPE_DISK ||
      !GetFileSizeEx(file.Get(), &size) || size.QuadPart == 0) {
    return false;
  }
  OVERLAPPED lastByte{};
  lastByte.Offset = static_cast<DWORD>(size.QuadPart - 1);
  lastByte.OffsetHigh = static_cast<DWORD>((size.QuadPart - 1) >> 32);
  char last = '\n';
  DWORD read = 0;
  return ReadFile(file.Get(), &last, 1, &read, &lastByte) && read == 1 && last != '\n';
}

}  // namespace quillet::detail
