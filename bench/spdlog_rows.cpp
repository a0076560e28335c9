#include <benchmark/benchmark.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/basic_file_sink.h>

#include <memory>

#include "entry_bytes.h"
#include "side_by_side.h"
#include "support/temp_dir.h"
#include "thread_rows.h"

namespace {

// A logger that keeps its file open and flushes every entry: the price of
// opening and closing per entry shows beside it.
void SpdlogFlushEach(benchmark::State& state, const std::string& floorBytes) {
  const test_support::TempDir dir;
  spdlog::logger log("bench",
                     std::make_shared<spdlog::sinks::basic_file_sink_st>(dir / "spdlog.log"));
  log.set_pattern("%H:%M:%S -------> %v");
  log.flush_on(spdlog::level::trace);
  SideBySide measure(state, dir / "floor", floorBytes);
  for (auto _ : state) measure.Time([&] { log.info(kEntryText); });
  measure.ReportRatio();
}

// One logger shared by every thread: its sink writes under a lock of its own.
void SpdlogThreads(benchmark::State& state) {
  const test_support::TempDir dir;
  spdlog::logger log("bench",
                     std::make_shared<spdlog::sinks::basic_file_sink_mt>(dir / "spdlog.log"));
  log.set_pattern("%H:%M:%S -------> %v");
  log.flush_on(spdlog::level::trace);
  WorkersBesideTheFloor(state, dir / "floor", [&log] { log.info(kEntryText); });
}

}  // namespace

BENCHMARK_CAPTURE(SpdlogFlushEach, Text, kTextEntryBytes)->UseManualTime();
BENCHMARK(SpdlogThreads)
    ->Name("Threads/SpdlogFlushEach")
    ->UseManualTime()
    ->RangeMultiplier(2)
    ->Range(1, 8);
