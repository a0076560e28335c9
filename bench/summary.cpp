#include "summary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <optional>

#include "instruction_count.h"

namespace {

using Rows = std::map<std::string, SummaryReporter::Row>;
using Failures = std::map<std::string, std::string>;

std::optional<SummaryReporter::Row> Find(const Rows& rows, const std::string& name) {
  const auto found = rows.find(name);
  if (found == rows.end()) return std::nullopt;
  return found->second;
}

std::optional<double> Counter(const Rows& rows, const std::string& name,
                              const std::string& counter) {
  const auto row = Find(rows, name);
  if (!row) return std::nullopt;
  const auto found = row->counters.find(counter);
  if (found == row->counters.end()) return std::nullopt;
  return found->second;
}

std::string Format(const char* format, double value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Microseconds to two or three significant digits: 7.6, 54, 166.
std::string Micros(double nanoseconds) {
  const double micros = nanoseconds / 1000;
  return Format(micros < 10 ? "%.1f" : "%.0f", micros);
}

// A whole number with separators: 1,180.
std::string Whole(double value) {
  std::string digits = Format("%.0f", value);
  for (auto at = static_cast<long>(digits.size()) - 3; at > 0; at -= 3) {
    digits.insert(static_cast<std::size_t>(at), ",");
  }
  return digits;
}

// A rate to the thousand: 371,000.
std::string Rate(double perSecond) { return Whole(std::round(perSecond / 1000) * 1000); }

std::string Cell(const std::optional<double>& value, std::string (*format)(double)) {
  return value ? format(*value) : "-";
}

std::string Ratio(double ratio) { return Format("%.2f", ratio); }

void EntryLine(const Rows& rows, const char* what, const std::string& name, const char* why,
               const char* counter = "floor_ratio") {
  const auto row = Find(rows, name);
  if (!row) return;
  std::printf("  %-28s %9s %8s  %s\n", what, Micros(row->nanoseconds).c_str(),
              Cell(Counter(rows, name, counter), Ratio).c_str(), why);
}

// The two Write ratios to three places, so that one just over its goal does
// not read as meeting it.
void GoalLine(const Rows& rows) {
  const auto text = Counter(rows, "Write/Text", "floor_ratio");
  const auto html = Counter(rows, "Write/Html", "floor_ratio");
  if (!text || !html) return;
  std::printf("  %47s  %.3f and %.3f: goal at most 1.05, bound 1.10\n", "", *text, *html);
}

void Entries(const Rows& rows) {
  if (!Find(rows, "Write/Text")) return;
  std::printf("One entry of 20 bytes           time, µs  x floor\n");
  EntryLine(rows, "Write, plain text", "Write/Text", "opens, appends and closes the log each time");
  EntryLine(rows, "Write, HTML", "Write/Html", "the same calls: the layout costs next to nothing");
  GoalLine(rows);
  EntryLine(rows, "Open, plain text", "Open/Text",
            "once a log: replaces the file, writes the header");
  EntryLine(rows, "Open, HTML", "Open/Html", "the same, with a longer header");
  EntryLine(rows, "Close, plain text", "Close/Text", "no trailer: open, a write of nothing, close");
  EntryLine(rows, "Close, HTML", "Close/Html", "appends the trailer, as an entry does");
  EntryLine(rows, "Boost stream alone", "StreamOnly/Text",
            "a peer: its open seeks twice and sets up a FILE");
  EntryLine(rows, "naive std::ofstream", "NaiveOfstream/Text",
            "buffer, std::localtime, std::endl each time");
  EntryLine(rows, "spdlog, flushed each entry", "SpdlogFlushEach/Text",
            "keeps its file open: faster, and not Quillet's");
  if (Find(rows, "SpdlogFlushEach/Text")) {
    std::printf("  %47s  promise of a file complete and free between calls\n", "");
  }
  EntryLine(rows, "the floor, synced to disk", "SyncedFloor/Text",
            "fsync each time: to outlive a power loss");
  EntryLine(rows, "the floor beside itself", "Floor/Text",
            "how far two measures of one thing stray apart");
}

void InstructionLine(const Rows& rows, const Failures& failures, const char* what,
                     const std::string& name, double goal) {
  const auto failed = failures.find(name);
  if (failed != failures.end()) {
    std::printf("  %-32s %s\n", what, failed->second.c_str());
    return;
  }
  std::printf("  %-32s %7s %7s %15s %6s\n", what,
              Cell(Counter(rows, name, "write_instructions"), Whole).c_str(),
              Cell(Counter(rows, name, "floor_instructions"), Whole).c_str(),
              Cell(Counter(rows, name, "own_instructions"), Whole).c_str(), Whole(goal).c_str());
}

void Instructions(const Rows& rows, const Failures& failures) {
  const char* const text = "Instructions/Write/Text";
  const char* const html = "Instructions/Write/Html";
  if (!Find(rows, text) && failures.count(text) == 0) return;
  std::printf("\n%-34s %7s %7s %15s %6s\n", "Instructions per entry of 20 bytes", "Write", "floor",
              "Quillet's own", "goal");
  InstructionLine(rows, failures, "plain text", text, 300);
  InstructionLine(rows, failures, "HTML", html, 450);
  std::printf(
      "  User-space instructions per call, counted by callgrind over %s calls: the same\n"
      "  from run to run. Quillet's own is the Write's count less the floor's (open, write,\n"
      "  close of the same bytes); the goal is the most it should be.\n",
      Whole(kCountedCalls).c_str());
}

void Options(const Rows& rows) {
  if (!Find(rows, "SyncedWrite/Text")) return;
  std::printf("\nOne entry, with options          time, µs  x beside\n");
  EntryLine(rows, "Write, every entry synced", "SyncedWrite/Text",
            "x the synced floor: open, write, fdatasync, close");
  EntryLine(rows, "Write, errors synced", "SyncedErrors/Text",
            "x the floor: 1 entry in 100 an error, which waits for the device");
  EntryLine(rows, "Open with Append", "AppendStart/Text",
            "x the plain Open beside it: continues the log, removes nothing", "replace_ratio");
  EntryLine(rows, "Write, DateTime stamp", "DateTimeStamp/Text",
            "x the Time stamp beside it: date, milliseconds, offset", "time_ratio");
  EntryLine(rows, "Write, rotating by size", "RotatingWrite/Text",
            "x the floor, not rotating: a shared flock and a statx more");
  EntryLine(rows, "Write, rotating daily", "RotatingWrite/DailyText",
            "x the floor, not rotating: the same, the day kept per thread");
  EntryLine(rows, "Write that rotates", "Rotation/Text",
            "x the floor: one rotation and its entry, keep 1");
}

void Sizes(const Rows& rows) {
  const char* const sizes[] = {"16", "1024", "65536", "1048576", "16777216"};
  struct Line {
    const char* what;
    const char* name;
    const char* why;
  };
  const Line lines[] = {
      {"plain text", "Size/Text/", "one copy of the text into the entry"},
      {"HTML of prose", "Size/HtmlProse/", "no markup found: copied as it is"},
      {"HTML, 1 byte in 7 markup", "Size/HtmlMarkup/", "counted, then escaped: two passes"},
      {"the Boost stream alone", "Size/StreamOnlyHtmlMarkup/", "those bytes, nothing of Quillet's"},
  };
  if (!Find(rows, "Size/Text/16")) return;
  std::printf("\n%-28s", "Large entries, x floor");
  for (const char* size : {"16 B", "1 KiB", "64 KiB", "1 MiB", "16 MiB"}) std::printf(" %7s", size);
  std::printf("\n");
  for (const Line& line : lines) {
    std::printf("  %-26s", line.what);
    for (const char* size : sizes) {
      std::printf(" %7s",
                  Cell(Counter(rows, line.name + std::string(size), "floor_ratio"), Ratio).c_str());
    }
    std::printf("  %s\n", line.why);
  }
}

void ThreadLine(const Rows& rows, const char* what, const std::string& name, const char* counter,
                std::string (*format)(double)) {
  std::printf("  %-26s", what);
  for (const char* count : {"1", "2", "4", "8"}) {
    std::printf(" %9s", Cell(Counter(rows, name + count, counter), format).c_str());
  }
  std::printf("\n");
}

void Threads(const Rows& rows) {
  if (!Find(rows, "Threads/Write/1")) return;
  std::printf("\n%-28s", "Entries/s, writers at once");
  for (const char* count : {"1", "2", "4", "8"}) std::printf(" %9s", count);
  std::printf("\n");
  ThreadLine(rows, "Quillet, threads", "Threads/Write/", "entries_per_s", Rate);
  ThreadLine(rows, "  the floor beside it", "Threads/Write/", "floor_per_s", Rate);
  ThreadLine(rows, "  x floor", "Threads/Write/", "floor_ratio", Ratio);
  if (Find(rows, "Processes/Write/1")) {
    ThreadLine(rows, "Quillet, processes", "Processes/Write/", "entries_per_s", Rate);
    ThreadLine(rows, "  the floor beside it", "Processes/Write/", "floor_per_s", Rate);
    ThreadLine(rows, "  x floor", "Processes/Write/", "floor_ratio", Ratio);
  }
  if (Find(rows, "Threads/SpdlogFlushEach/1")) {
    ThreadLine(rows, "spdlog, flushed each entry", "Threads/SpdlogFlushEach/", "entries_per_s",
               Rate);
    ThreadLine(rows, "  x floor", "Threads/SpdlogFlushEach/", "floor_ratio", Ratio);
  }
  std::printf(
      "  All of them append to one file, whose writes the kernel takes one at a time, so even\n"
      "  the floor gains less than the writers added. Quillet's writers share no lock of their\n"
      "  own; spdlog's threads take turns at the lock of its sink, and one alone is fast for\n"
      "  keeping its file open.\n");
}

void Memory(const Rows& rows) {
  const auto early = Counter(rows, "Memory/Entries/1000000", "early_KiB");
  const auto all = Counter(rows, "Memory/Entries/1000000", "all_KiB");
  if (early && all) {
    std::printf(
        "\nMemory: the peak resident memory rose by %.0f KiB over the first 10,000 entries of\n"
        "  each layout and by %.0f KiB over 1,000,000: nothing is kept from one entry to the "
        "next.\n",
        *early, *all);
  }
  const auto text = Counter(rows, "Memory/Entry/Text/67108864", "x_written");
  const auto prose = Counter(rows, "Memory/Entry/HtmlProse/67108864", "x_written");
  const auto markup = Counter(rows, "Memory/Entry/HtmlMarkup/67108864", "x_written");
  if (text && prose && markup) {
    std::printf(
        "  One entry of 64 MiB raised it by %.2f x the bytes written in plain text, %.2f x in\n"
        "  HTML of prose, %.2f x in markup-dense HTML: the entry laid out once, in one block.\n",
        *text, *prose, *markup);
  }
}

}  // namespace

SummaryReporter::SummaryReporter() : ConsoleReporter(OO_None) {
  SetOutputStream(&table);
  SetErrorStream(&table);
}

// Keeps the median of each row's repetitions, or its one run, and why a
// row failed.
void SummaryReporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run& run : runs) {
    const std::string rowName =
        run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
    if (run.error_occurred) {
      failures[rowName] = run.error_message;
      continue;
    }
    if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
    if (run.run_type == Run::RT_Iteration && run.repetitions > 1) continue;
    repetitions = std::max(repetitions, static_cast<long>(run.repetitions));
    Row& row = rows[rowName];
    row.nanoseconds =
        run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
    for (const auto& [name, counter] : run.counters) row.counters[name] = counter.value;
  }
}

void SummaryReporter::Finalize() {
  std::printf(
      "Summary. Each row is timed beside the floor, a raw append of the same bytes (open, one\n"
      "write, close), and given as a multiple of it; %s.\n\n",
      repetitions > 1
          ? ("each figure is the median of " + std::to_string(repetitions) + " runs").c_str()
          : "each figure is from one run");
  Entries(rows);
  Instructions(rows, failures);
  Options(rows);
  Sizes(rows);
  Threads(rows);
  Memory(rows);
  std::printf("\nThe table of every row\n\n");
  std::fflush(stdout);
  std::cout << table.str() << std::flush;
}
