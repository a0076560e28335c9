#include "bench/peak_memory.h"

#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>

#include "bench/entry_bytes.h"
#include "bench/entry_texts.h"
#include "logwriter/quillet.h"
#include "tests/support/files.h"

namespace {

long PeakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Linux starts the peak afresh from the memory resident now.
void RestartPeak() {
  std::ofstream clearRefs("/proc/self/clear_refs");
  if (!(clearRefs << "5" << std::flush)) throw std::runtime_error("cannot reset the peak memory");
}

long PeakSinceRestartKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  throw std::runtime_error("no VmHWM in /proc/self/status");
}

void ReportOneEntry(const char* what, int format, const std::string& text) {
  const test_support::TempDir dir;
  CQuillet log(dir / "log", format);
  const std::string file = dir / (format == LogFormat::Html ? "log.html" : "log.log");
  const auto before = std::filesystem::file_size(file);
  RestartPeak();
  const long start = PeakSinceRestartKiB();
  log.Write(text, LogLevel::Normal);
  const long rise = PeakSinceRestartKiB() - start;
  const auto written = std::filesystem::file_size(file) - before;
  std::cout << "one entry of " << text.size() << " bytes, " << what << ": wrote " << written
            << " bytes, peak resident memory rose by " << rise << " KiB ("
            << static_cast<double>(rise) * 1024 / static_cast<double>(written)
            << " x the bytes written)\n";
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

void ReportLargeEntryMemory(std::size_t size) {
  ReportOneEntry("plain text", LogFormat::Text, ProseText(size));
  ReportOneEntry("HTML of prose", LogFormat::Html, ProseText(size));
  ReportOneEntry("HTML, one byte in 7 markup", LogFormat::Html, MarkupDenseText(size));
}
