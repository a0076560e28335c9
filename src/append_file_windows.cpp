#include <algorithm>
#include <array>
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
// asks for write access, which a synced file takes instead, its writes sent
// to the end by their offset. Other programs may read and write the log
// meanwhile, as they may a file opened by the C run-time library; no
// security attributes means no inheritance.
HANDLE OpenForAppending(const boost::filesystem::path& path, AppendFile::Mode mode,
                        bool writeAccess) {
  return CreateFileW(path.c_str(), writeAccess ? GENERIC_WRITE : FILE_APPEND_DATA,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     mode == AppendFile::Mode::CreateNew ? CREATE_NEW : OPEN_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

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

}  // namespace

AppendFile::AppendFile(const std::string& fileName, Mode mode, bool synced)
    : path(fileName), handle(OpenForAppending(path, mode, synced)), writeAccess(synced) {
  const DWORD opened = GetLastError();
  if (handle == INVALID_HANDLE_VALUE) {
    error = {static_cast<int>(opened), std::system_category()};
    nameWasTaken = opened == ERROR_FILE_EXISTS;
  } else {
    made = mode == Mode::CreateNew || opened != ERROR_ALREADY_EXISTS;
  }
}

AppendFile::AppendFile(AppendFile&& other) noexcept
    : path(std::move(other.path)),
      handle(std::exchange(other.handle, INVALID_HANDLE_VALUE)),
      writeAccess(other.writeAccess),
      made(other.made),
      nameWasTaken(other.nameWasTaken),
      error(other.error) {}

AppendFile::~AppendFile() {
  if (IsOpen()) CloseHandle(handle);
}

bool AppendFile::IsOpen() const { return handle != INVALID_HANDLE_VALUE; }

// The piece in one write, as the lock keeps other processes' pieces from
// landing inside it.
bool AppendFile::Append(std::string_view bytes) {
  if (bytes.empty()) return true;
  std::array<std::byte, 4096> room;
  std::pmr::monotonic_buffer_resource memory(room.data(), room.size());
  const std::pmr::string lines = InTextMode(bytes, memory);
  const AppendLock appending(path);
  if (!appending.IsHeld()) {
    error = std::make_error_code(std::errc::timed_out);
    return false;
  }
  if (WriteAll(handle, lines, writeAccess)) return true;
  error = LastError();
  return false;
}

// A name on Windows opens only a file, or a device the caller named.
bool AppendFile::RefusedAsNoFile() const { return false; }

bool AppendFile::Sync() {
  if (FlushFileBuffers(handle)) return true;
  error = LastError();
  return false;
}

bool AppendFile::Close() {
  if (CloseHandle(std::exchange(handle, INVALID_HANDLE_VALUE))) return true;
  error = LastError();
  return false;
}

// NTFS journals the names of a folder with its own metadata, and Windows
// offers no call that syncs a folder alone.
std::error_code SyncFolderOf(const std::string&) { return {}; }

}  // namespace quillet::detail
