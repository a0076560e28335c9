#include "peak_memory.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include "entry_bytes.h"
#include "entry_texts.h"
#include "logwriter/quillet.h"
#include "support/temp_dir.h"

namespace {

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

std::string FileOf(const test_support::TempDir& dir, int format) {
  return test_support::LogFile(dir / "log", format);
}

}  // namespace

PeakOverEntries MeasurePeakOverEntries(long entries) {
  const test_support::TempDir dir;
  CQuillet text(dir / "log", LogFormat::Text);
  CQuillet html(dir / "log", LogFormat::Html);
  RestartPeak();
  const long start = PeakSinceRestartKiB();
  PeakOverEntries rise{0, 0};
  for (long done = 1; done <= entries; ++done) {
    text.Write(kEntryText, LogLevel::Normal);
    html.Write(kEntryText, LogLevel::Normal);
    if (done == std::min(kEarlyEntries, entries)) rise.early = PeakSinceRestartKiB() - start;
  }
  rise.all = PeakSinceRestartKiB() - start;
  return rise;
}

PeakOfEntry MeasurePeakOfEntry(int format, const std::string& text) {
  const test_support::TempDir dir;
  CQuillet log(dir / "log", format);
  const std::string file = FileOf(dir, format);
  const auto before = std::filesystem::file_size(file);
  RestartPeak();
  const long start = PeakSinceRestartKiB();
  log.Write(text, LogLevel::Normal);
  return {PeakSinceRestartKiB() - start, std::filesystem::file_size(file) - before};
}

void ReportPeakMemory(long entries) {
  const PeakOverEntries rise = MeasurePeakOverEntries(entries);
  std::cout << "peak resident memory rose by " << rise.early << " KiB over the first "
            << std::min(kEarlyEntries, entries) << " entries of each layout, by " << rise.all
            << " KiB over all " << entries << "\n";
}

void ReportLargeEntryMemory(std::size_t size) {
  const auto report = [size](const char* what, int format, const std::string& text) {
    const PeakOfEntry peak = MeasurePeakOfEntry(format, text);
    std::cout << "one entry of " << size << " bytes, " << what << ": wrote " << peak.written
              << " bytes, peak resident memory rose by " << peak.riseKiB << " KiB ("
              << static_cast<double>(peak.riseKiB) * 1024 / static_cast<double>(peak.written)
              << " x the bytes written)\n";
  };
  report("plain text", LogFormat::Text, ProseText(size));
  report("HTML of prose", LogFormat::Html, ProseText(size));
  report("HTML, one byte in 7 markup", LogFormat::Html, MarkupDenseText(size));
}
