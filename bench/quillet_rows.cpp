#include <benchmark/benchmark.h>

#include "entry_bytes.h"
#include "logwriter/quillet.h"
#include "side_by_side.h"
#include "support/temp_dir.h"

namespace {

// Entries appended to one log that grows as it would in use.
void Write(benchmark::State& state, int format, const std::string& floorBytes) {
  const test_support::TempDir dir;
  CQuillet log(dir / "log", format);
  SideBySide measure(state, dir / "floor", floorBytes);
  for (auto _ : state) measure.Time([&] { log.Write(kEntryText, LogLevel::Normal); });
  measure.ReportRatio();
}

// Each Open replaces the log that the untimed Close before it finished.
void Open(benchmark::State& state, int format, const std::string& floorBytes) {
  const test_support::TempDir dir;
  const std::string name = dir / "log";
  CQuillet log(name, format);
  SideBySide measure(state, dir / "floor", floorBytes);
  for (auto _ : state) {
    log.Close();
    measure.Time([&] { log.Open(name, format); });
  }
  measure.ReportRatio();
}

// Each Close finishes the log that the untimed Open before it started.
void Close(benchmark::State& state, int format, const std::string& floorBytes) {
  const test_support::TempDir dir;
  const std::string name = dir / "log";
  CQuillet log(name, format);
  SideBySide measure(state, dir / "floor", floorBytes);
  for (auto _ : state) {
    measure.Time([&] { log.Close(); });
    log.Open(name, format);
  }
  measure.ReportRatio();
}

}  // namespace

BENCHMARK_CAPTURE(Write, Text, LogFormat::Text, kTextEntryBytes)->UseManualTime();
BENCHMARK_CAPTURE(Write, Html, LogFormat::Html, kHtmlEntryBytes)->UseManualTime();
BENCHMARK_CAPTURE(Open, Text, LogFormat::Text, kTextEntryBytes)->UseManualTime();
BENCHMARK_CAPTURE(Open, Html, LogFormat::Html, kHtmlEntryBytes)->UseManualTime();
BENCHMARK_CAPTURE(Close, Text, LogFormat::Text, kTextEntryBytes)->UseManualTime();
BENCHMARK_CAPTURE(Close, Html, LogFormat::Html, kHtmlEntryBytes)->UseManualTime();
