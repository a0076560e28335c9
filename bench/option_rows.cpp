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

// A Write to a log that holds the crash entry, and right after it a Write to
// a log without it; the option's whole work is done at Open, so its
// default_ratio, the one over the other, should stay at 1.
void CrashEntryWrite(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const test_support::TempDir dir;
  CQuillet::Options crashEntry;
  crashEntry.crashEntry = true;
  CQuillet held(dir / "held", LogFormat::Text, crashEntry);
  CQuillet plain(dir / "plain", LogFormat::Text);
  SideBySide measure(state);
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    held.Write(kEntryText, LogLevel::Normal);
    const Clock::time_point between = Clock::now();
    plain.Write(kEntryText, LogLevel::Normal);
    const Clock::time_point end = Clock::now();
    measure.Record(std::chrono::duration<double>(between - start).count(),
                   std::chrono::duration<double>(end - between).count());
  }
  measure.ReportRatio("default_ratio");
}

// An entry stamped with the date, the millisecond and the offset, and right
// after it one stamped with the time alone in a log of its own. Its
// time_ratio is the one over the other.
void DateTimeStamp(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const test_support::TempDir dir;
  CQuillet dated(dir / "dated", LogFormat::Text,
                 {LogSync::Never, LogStart::Replace, LogStamp::DateTime});
  CQuillet timed(dir / "timed", LogFormat::Text);
  SideBySide measure(state);
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    dated.Write(kEntryText, LogLevel::Normal);
    const Clock::time_point between = Clock::now();
    timed.Write(kEntryText, LogLevel::Normal);
    const Clock::time_point end = Clock::now();
    measure.Record(std::chrono::duration<double>(between - start).count(),
                   std::chrono::duration<double>(end - between).count());
  }
  measure.ReportRatio("time_ratio");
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
