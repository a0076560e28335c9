#include "console.h"

#ifdef _WIN32

// A failed write only fails here.
void IgnoreSignalsOfFailedWrites() {}

#else

#include <csignal>

// A write to a pipe without a reader raises SIGPIPE, and one past the
// file-size limit SIGXFSZ; either ends the program unless it is ignored.
// Ignored, the write just fails, and the log reports "Cannot write file".
void IgnoreSignalsOfFailedWrites() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

#endif
