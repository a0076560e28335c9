#include "thread_rows.h"

#include <utility>

#include "crew.h"
#include "entry_bytes.h"
#include "logwriter/quillet.h"
#include "side_by_side.h"
#include "support/temp_dir.h"

namespace {

// What one worker does in a round.
std::function<void()> Round(std::function<void()> entry) {
  return [entry = std::move(entry)] {
    for (int done = 0; done < kEntriesPerRound; ++done) entry();
  };
}

}  // namespace

void WorkersBesideTheFloor(benchmark::State& state, const std::string& floorFile,
                           const std::function<void()>& write, bool inProcesses) {
  const int workers = static_cast<int>(state.range(0));
  const auto run = inProcesses ? SecondsInProcesses : SecondsOnThreads;
  const std::function<void()> rowRound = Round(write);
  const std::function<void()> floorRound =
      Round([&floorFile] { AppendAtTheFloor(floorFile, kTextEntryBytes); });
  SideBySide measure(state);
  for (auto _ : state) {
    const double row = run(workers, rowRound);
    measure.Record(row, run(workers, floorRound));
  }
  const double entries = static_cast<double>(state.iterations()) * workers * kEntriesPerRound;
  state.counters["entries_per_s"] = benchmark::Counter(entries, benchmark::Counter::kIsRate);
  state.counters["floor_per_s"] = entries / measure.FloorSeconds();
  measure.ReportRatio();
}

namespace {

// One object shared by every thread, or copied into every process.
void Writers(benchmark::State& state, bool inProcesses) {
  const test_support::TempDir dir;
  CQuillet log(dir / "log", LogFormat::Text);
  WorkersBesideTheFloor(
      state, dir / "floor", [&log] { log.Write(kEntryText, LogLevel::Normal); }, inProcesses);
}

void Counts(benchmark::internal::Benchmark* row) {
  row->UseManualTime()->RangeMultiplier(2)->Range(1, 8);
}

}  // namespace

BENCHMARK_CAPTURE(Writers, Threads, false)->Name("Threads/Write")->Apply(Counts);
BENCHMARK_CAPTURE(Writers, Processes, true)->Name("Processes/Write")->Apply(Counts);
