#include <algorithm>
#include <array>
#include <cstddef>
#include <memory_resource>
#include <string>
#include <utility>

#include "logwriter/append_file.h"
#include "logwriter/append_lock.h"
#include "logwriter/windows_api.h"

namespace quillet::detail {
namespace {

// Append access alone makes every write land at the end. Other programs may
// read and write the log meanwhile, as they may a file opened by the C
// run-time library; no security attributes means no inheritance.
HANDLE OpenForAppending(const boost::filesystem::path& path, CAppendFile::Mode mode) {
  return CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     mode == CAppendFile::Mode::kCreateNew ? CREATE_NEW : OPEN_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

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

bool WriteAll(HANDLE handle, std::string_view bytes) {
  constexpr std::size_t kLargestWrite = 1U << 30;
  while (!bytes.empty()) {
    const auto size = static_cast<DWORD>(std::min(bytes.size(), kLargestWrite));
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), size, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

}  // namespace

CAppendFile::CAppendFile(const std::string& fileName, Mode mode)
    : path(fileName), handle(OpenForAppending(path, mode)) {
  nameWasTaken = handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS;
}

CAppendFile::CAppendFile(CAppendFile&& other) noexcept
    : path(std::move(other.path)),
      handle(std::exchange(other.handle, INVALID_HANDLE_VALUE)),
      nameWasTaken(other.nameWasTaken) {}

CAppendFile::~CAppendFile() {
  if (IsOpen()) CloseHandle(handle);
}

bool CAppendFile::IsOpen() const { return handle != INVALID_HANDLE_VALUE; }

// The piece in one write, as the lock keeps other processes' pieces from
// landing inside it.
bool CAppendFile::Append(std::string_view bytes) {
  std::array<std::byte, 4096> room;
  std::pmr::monotonic_buffer_resource memory(room.data(), room.size());
  const std::pmr::string lines = InTextMode(bytes, memory);
  const CAppendLock appending(path);
  return appending.IsHeld() && WriteAll(handle, lines);
}

bool CAppendFile::Close() { return CloseHandle(std::exchange(handle, INVALID_HANDLE_VALUE)) != 0; }

}  // namespace quillet::detail
