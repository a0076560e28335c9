#pragma once

// A clock of the test program's own: it replaces the C library's time by one
// that, while a second is set, shows that second. One source of a program
// includes it, and the library's calls reach it in place of the C library's.
#include <dlfcn.h>

#include <ctime>

namespace test_support {

inline std::time_t shownSecond = -1;  // the second the clock shows, or -1 for the system's

}  // namespace test_support

extern "C" std::time_t time(std::time_t* result) noexcept {
  using Time = std::time_t (*)(std::time_t*);
  static const auto realTime = reinterpret_cast<Time>(dlsym(RTLD_NEXT, "time"));
  if (test_support::shownSecond < 0) return realTime(result);
  if (result != nullptr) *result = test_support::shownSecond;
  return test_support::shownSecond;
}
