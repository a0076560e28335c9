#include "demo/console.h"

#ifdef _WIN32

// A write to a pipe without a reader only fails here.
void IgnoreALostConsole() {}

#else

#include <csignal>

// A write to a pipe without a reader raises SIGPIPE, which ends the program
// unless it is ignored; ignored, the write just fails.
void IgnoreALostConsole() { std::signal(SIGPIPE, SIG_IGN); }

#endif
