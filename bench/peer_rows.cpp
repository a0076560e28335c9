#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <iomanip>

#include "entry_bytes.h"
#include "floor.h"
#include "side_by_side.h"
#include "stream_only.h"
#include "support/temp_dir.h"

namespace {

// The floor beside itself: its floor_ratio shows how far two measures of
// the same thing stray apart on this machine.
void Floor(benchmark::State& state, const std::string& bytes) {
  const test_support::TempDir dir;
  const std::string file = dir / "row";
  SideBySide measure(state, dir / "floor", bytes);
  for (auto _ : state) measure.Time([&] { AppendAtTheFloor(file, bytes); });
  measure.ReportRatio();
}

void StreamOnly(benchmark::State& state, const std::string& bytes) {
  const test_support::TempDir dir;
  const boost::filesystem::path file = dir / "stream";
  SideBySide measure(state, dir / "floor", bytes);
  for (auto _ : state) measure.Time([&] { AppendThroughTheStream(file, bytes); });
  measure.ReportRatio();
}

// The floor with each entry synced to the disk before the close: what
// keeping entries through a power loss would cost.
void SyncedFloor(benchmark::State& state, const std::string& bytes) {
  const test_support::TempDir dir;
  const std::string file = dir / "synced";
  SideBySide measure(state, dir / "floor", bytes);
  for (auto _ : state) {
    measure.Time([&] {
      const int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
      const bool synced = write(fd, bytes.data(), bytes.size()) >= 0 && fsync(fd) == 0;
      close(fd);
      if (!synced) state.SkipWithError("cannot append and sync");
    });
  }
  measure.ReportRatio();
}

// What a first attempt at an open-per-entry writer looks like.
void NaiveOfstream(benchmark::State& state, const std::string& floorBytes) {
  const test_support::TempDir dir;
  const std::string file = dir / "naive.log";
  SideBySide measure(state, dir / "floor", floorBytes);
  for (auto _ : state) {
    measure.Time([&] {
      std::ofstream out(file, std::ios::app);
      const std::time_t now = std::time(nullptr);
      out << std::put_time(std::localtime(&now), "%H:%M:%S") << " -------> " << kEntryText
          << std::endl;
    });
  }
  measure.ReportRatio();
}

}  // namespace

BENCHMARK_CAPTURE(Floor, Text, kTextEntryBytes)->UseManualTime();
BENCHMARK_CAPTURE(Floor, Html, kHtmlEntryBytes)->UseManualTime();
BENCHMARK_CAPTURE(StreamOnly, Text, kTextEntryBytes)->UseManualTime();
BENCHMARK_CAPTURE(SyncedFloor, Text, kTextEntryBytes)->UseManualTime();
BENCHMARK_CAPTURE(NaiveOfstream, Text, kTextEntryBytes)->UseManualTime();
