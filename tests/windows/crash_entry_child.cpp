// A Windows program that opens a log with the crash entry, writes "before
// the crash" and dies in the way its first argument names:
//   quillet-crash-entry-child WAY FORMAT NAME
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "api_windows.h"
#include "logwriter/quillet.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::string way = argv[1];
  // The death is reported by its exit code alone, with no window.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  CQuillet::Options options;
  options.crashEntry = true;
  CQuillet log(argv[3], std::atoi(argv[2]), options);
  log.Write("before the crash", LogLevel::Normal);
  if (way == "access-violation") {
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
  }
  if (way == "abort") std::abort();
  if (way == "exception") throw std::runtime_error("<b>bold</b> & \"quoted\" 'text'");
  return 3;  // still alive
}
