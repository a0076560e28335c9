#include "logwriter/append_lock.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define NOUSER
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <boost/filesystem.hpp>
#include <cstdint>
#include <cwchar>
#include <iterator>
#include <string>

#include "logwriter/quillet.h"

namespace {

// Long enough for any other process to write one piece, short enough that a
// process stopped while holding the lock does not stop its log's writers.
constexpr DWORD kLongestWaitMilliseconds = 10'000;

// One name for every spelling of the path that Windows takes for the same
// file: full, without "." or "..", and in capitals, as file names there
// ignore case. Hashed, since a mutex's name may not hold '\' nor exceed
// MAX_PATH.
std::wstring MutexNameFor(const std::string& fileName) {
  const std::wstring given = boost::filesystem::path(fileName).wstring();
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFullPathNameW(given.c_str(), static_cast<DWORD>(path.size()), path.data(), nullptr);
    if (length == 0) path = given;
    if (length == 0 || length < path.size()) {
      path.resize(length == 0 ? path.size() : length);
      break;
    }
    path.resize(length);  // the size it needs, its terminator included
  }
  LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, path.data(), static_cast<int>(path.size()),
                path.data(), static_cast<int>(path.size()), nullptr, nullptr, 0);
  std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a
  for (const wchar_t c : path) {
    hash = (hash ^ static_cast<std::uint16_t>(c)) * 1099511628211ULL;
  }
  wchar_t name[64];
  std::swprintf(name, std::size(name), L"Local\\quillet-append-%016llx",
                static_cast<unsigned long long>(hash));
  return name;
}

}  // namespace

CAppendLock::CAppendLock(const std::string& fileName)
    : mutex(CreateMutexW(nullptr, FALSE, MutexNameFor(fileName).c_str())) {
  // A lock left by a process that died while writing is taken over: that
  // process's piece is as far as it got, and the log goes on.
  const DWORD waited =
      mutex == nullptr ? WAIT_FAILED : WaitForSingleObject(mutex, kLongestWaitMilliseconds);
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) return;
  if (mutex != nullptr) CloseHandle(mutex);
  throw CQuillet::Exception("Cannot write file \"" + fileName + "\"");
}

CAppendLock::~CAppendLock() {
  ReleaseMutex(mutex);
  CloseHandle(mutex);
}
