#pragma once

#include <ctime>

#include "replaced_import.h"

// A clock of the test program's own on Windows. The library reads the local
// time by the C run-time library's time, which MinGW-w64 compiles to a call
// of msvcrt.dll's _time64 through the program's import table. While a
// ShownTime lives, that call goes to a clock that, while a second is set,
// shows that second, and else the system's.
namespace test_support {

inline std::time_t shownSecond = -1;  // the second the clock shows, or -1 for the system's

class ShownTime {
 public:
  ShownTime() : replaced("msvcrt.dll", "_time64", reinterpret_cast<void*>(&Shown)) {
    real = reinterpret_cast<Time>(replaced.Real());
  }
  ~ShownTime() { shownSecond = -1; }
  ShownTime(const ShownTime&) = delete;
  ShownTime& operator=(const ShownTime&) = delete;

 private:
  using Time = __time64_t(__cdecl*)(__time64_t*);

  static __time64_t __cdecl Shown(__time64_t* result) {
    if (shownSecond < 0) return real(result);
    if (result != nullptr) *result = shownSecond;
    return shownSecond;
  }

  static inline Time real = nullptr;
  ReplacedImport replaced;
};

}  // namespace test_support
