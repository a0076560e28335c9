#include "bench/peak_memory.h"

#include <sys/resource.h>

#include <iostream>

#include "bench/entry_bytes.h"
#include "logwriter/quillet.h"
#include "tests/temp_dir.h"

namespace {

long PeakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

void ReportPeakMemory(long entries) {
  constexpr long kEarly = 10'000;
  const test_support::TempDir dir;
  CQuillet text(dir / "log", LogFormat::Text);
  CQuillet html(dir / "log", LogFormat::Html);
  for (long done = 1; done <= entries; ++done) {
    text.Write(kEntryText, LogLevel::Normal);
    html.Write(kEntryText, LogLevel::Normal);
    if (done == kEarly || done == entries) {
      std::cout << "peak resident memory after " << done
                << " entries of each layout: " << PeakResidentKiB() << " KiB\n";
    }
  }
}
