#include "append_lock_windows.h"

#include <cstdint>
#include <string>

#include "api_windows.h"

namespace quillet::detail {
namespace {

// Long enough for any other process to write one piece, short enough that a
// process stopped while holding the lock does not stop its log's writers.
constexpr DWORD kLongestWaitMilliseconds = 10'000;

// The full path that Windows forms from the name and the working directory,
// or the name itself where it cannot.
std::wstring FullPath(const std::wstring& given) {
  // Its size first, the terminator included.
  std::wstring path(GetFullPathNameW(given.c_str(), 0, nullptr, nullptr), L'\0');
  const DWORD length =
      GetFullPathNameW(given.c_str(), static_cast<DWORD>(path.size()), path.data(), nullptr);
  if (length == 0 || length >= path.size()) return given;
  path.resize(length);
  return path;
}

// One name for every spelling of the path that Windows takes for the same
// file: full, without "." or "..", and in capitals, as file names there
// ignore case. Hashed, since a mutex's name may not hold '\' nor exceed
// MAX_PATH.
std::wstring MutexNameFor(const boost::filesystem::path& file) {
  std::wstring path = FullPath(file.wstring());
  LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, path.data(), static_cast<int>(path.size()),
                path.data(), static_cast<int>(path.size()), nullptr, nullptr, 0);
  std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a
  for (const wchar_t c : path) {
    hash = (hash ^ static_cast<std::uint16_t>(c)) * 1099511628211ULL;
  }
  std::wstring name = L"Local\\quillet-append-";
  for (int shift = 60; shift >= 0; shift -= 4) name += L"0123456789abcdef"[(hash >> shift) & 0xF];
  return name;
}

}  // namespace

AppendLock::AppendLock(const boost::filesystem::path& file)
    : mutex(CreateMutexW(nullptr, FALSE, MutexNameFor(file).c_str())) {
  // A lock left by a process that died while writing is taken over: that
  // process's piece is as far as it got, and the log goes on.
  const DWORD waited =
      mutex == nullptr ? WAIT_FAILED : WaitForSingleObject(mutex, kLongestWaitMilliseconds);
  held = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
}

AppendLock::~AppendLock() {
  if (held) ReleaseMutex(mutex);
  if (mutex != nullptr) CloseHandle(mutex);
}

}  // namespace quillet::detail
