#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "entry_bytes.h"
#include "logwriter/quillet.h"
#include "side_by_side.h"
#include "support/temp_dir.h"

namespace {

// Every entry synced, beside the synced floor: the sync costs alike in
// both, so the ratio shows what Quillet adds to it.
void SyncedWrite(benchmark::State& state) {
  const test_support::TempDir dir;
  CQuillet log(dir / "log", LogFormat::Text, {LogLevel::Normal, LogStart::Replace});
  SideBySide measure(state, dir / "floor", kTextEntryBytes, AppendSyncedAtTheFloor);
  for (auto _ : state) measure.Time([&] { log.Write(kEntryText, LogLevel::Normal); });
  measure.ReportRatio();
}

// Errors alone synced, one entry in 100 an error, beside the raw floor:
// what asking to keep the errors costs a log that is mostly normal entries.
void SyncedErrors(benchmark::State& state) {
  const test_support::TempDir dir;
  CQuillet log(dir / "log", LogFormat::Text, {LogLevel::Error, LogStart::Replace});
  SideBySide measure(state, dir / "floor", kTextEntryBytes);
  long entry = 0;
  for (auto _ : state) {
    const int level = ++entry % 100 == 0 ? LogLevel::Error : LogLevel::Normal;
    measure.Time([&] { log.Write(kEntryText, level); });
  }
  measure.ReportRatio();
}

// An Append start, continuing a log that grows by a header each time, and
// right after it a plain start replacing another log; the untimed Closes
// before them finish each log. Its replace_ratio is the one over the other.
void AppendStart(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const test_support::TempDir dir;
  const std::string appended = dir / "appended";
  const std::string replaced = dir / "replaced";
  const CQuillet::Options append{LogSync::Never, LogStart::Append};
  CQuillet appendedLog(appended, LogFormat::Text, append);
  CQuillet replacedLog(replaced, LogFormat::Text);
  SideBySide measure(state);
  for (auto _ : state) {
    appendedLog.Close();
    replacedLog.Close();
    const Clock::time_point start = Clock::now();
    appendedLog.Open(appended, LogFormat::Text, append);
    const Clock::time_point between = Clock::now();
    replacedLog.Open(replaced, LogFormat::Text);
    const Clock::time_point end = Clock::now();
    measure.Record(std::chrono::duration<double>(between - start).count(),
                   std::chrono::duration<double>(end - between).count());
  }
  measure.ReportRatio("replace_ratio");
}

// A Write to a log with the options, and right after it a Write to a log
// with the defaults; the ratio, named as given, is the one over the other.
void BesideTheDefault(benchmark::State& state, const CQuillet::Options& options,
                      const char* ratio) {
  using Clock = std::chrono::steady_clock;
  const test_support::TempDir dir;
  CQuillet tried(dir / "tried", LogFormat::Text, options);
  CQuillet plain(dir / "plain", LogFormat::Text);
  SideBySide measure(state);
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    tried.Write(kEntryText, LogLevel::Normal);
    const Clock::time_point between = Clock::now();
    plain.Write(kEntryText, LogLevel::Normal);
    const Clock::time_point end = Clock::now();
    measure.Record(std::chrono::duration<double>(between - start).count(),
                   std::chrono::duration<double>(end - between).count());
  }
  measure.ReportRatio(ratio);
}

// A log that holds the crash entry: the option's whole work is done at
// Open, so its default_ratio should stay at 1.
void CrashEntryWrite(benchmark::State& state) {
  CQuillet::Options crashEntry;
  crashEntry.crashEntry = true;
  BesideTheDefault(state, crashEntry, "default_ratio");
}

// An entry stamped with the date, the millisecond and the offset, beside
// one stamped with the time alone: its time_ratio.
void DateTimeStamp(benchmark::State& state) {
  CQuillet::Options dated;
  dated.stamp = LogStamp::DateTime;
  BesideTheDefault(state, dated, "time_ratio");
}

CQuillet::Options Rotating(std::uint64_t atBytes, bool daily, int keep) {
  CQuillet::Options options;
  options.rotateAtBytes = atBytes;
  options.rotateDaily = daily;
  options.keep = keep;
  return options;
}

// A log that rotates, beside the raw floor, while no entry rotates it: what
// the check before each entry costs (by size: a shared flock and an fstat;
// by day, one read of the header per thread and file besides).
void RotatingWrite(benchmark::State& state, bool daily) {
  const test_support::TempDir dir;
  CQuillet log(dir / "log", LogFormat::Text,
               Rotating(daily ? 0 : std::uint64_t{1} << 62, daily, 0));
  SideBySide measure(state, dir / "floor", kTextEntryBytes);
  for (auto _ : state) measure.Time([&] { log.Write(kEntryText, LogLevel::Normal); });
  measure.ReportRatio();
}

// Every entry rotates the file, which holds the header and one entry, and
// one rotated file is kept: one rotation's whole cost (a new file with its
// header, the folder listed, the oldest file removed, a link, the trailer
// and a rename) with the entry, beside the floor's one entry.
void RotatingEachEntry(benchmark::State& state) {
  const test_support::TempDir dir;
  CQuillet log(dir / "log", LogFormat::Text, Rotating(1, false, 1));
  SideBySide measure(state, dir / "floor", kTextEntryBytes);
  for (auto _ : state) measure.Time([&] { log.Write(kEntryText, LogLevel::Normal); });
  measure.ReportRatio();
}

}  // namespace

BENCHMARK_CAPTURE(RotatingWrite, Text, false)->UseManualTime();
BENCHMARK_CAPTURE(RotatingWrite, DailyText, true)->UseManualTime();
BENCHMARK(RotatingEachEntry)->Name("Rotation/Text")->UseManualTime();
BENCHMARK(SyncedWrite)->Name("SyncedWrite/Text")->UseManualTime();
BENCHMARK(SyncedErrors)->Name("SyncedErrors/Text")->UseManualTime();
BENCHMARK(AppendStart)->Name("AppendStart/Text")->UseManualTime();
BENCHMARK(CrashEntryWrite)->Name("CrashEntryWrite/Text")->UseManualTime();
BENCHMARK(DateTimeStamp)->Name("DateTimeStamp/Text")->UseManualTime();
