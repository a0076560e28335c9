#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "bench/entry_bytes.h"
#include "bench/entry_texts.h"
#include "bench/side_by_side.h"
#include "logwriter/quillet.h"
#include "tests/temp_dir.h"

namespace {

// Past this many bytes, the log and the floor's file start afresh, untimed,
// so that rows of large entries do not fill the disk.
constexpr std::size_t kFileBudget = std::size_t{64} << 20;

// One entry of state.range(0) bytes of text after another, appended to one
// log beside the floor of the same bytes.
void Size(benchmark::State& state, int format, std::string (*textOf)(std::size_t)) {
  const std::string text = textOf(static_cast<std::size_t>(state.range(0)));
  const std::string floorBytes = EntryBytes(format, text);
  const test_support::TempDir dir;
  const std::string log = dir / "log";
  const std::string floor = dir / "floor";
  CQuillet quillet(log, format);
  SideBySide measure(state, floor, floorBytes);
  std::size_t written = 0;
  for (auto _ : state) {
    measure.Time([&] { quillet.Write(text, LogLevel::Normal); });
    written += floorBytes.size();
    if (written > kFileBudget) {
      std::filesystem::resize_file(log + (format == LogFormat::Html ? ".html" : ".log"), 0);
      std::filesystem::resize_file(floor, 0);
      written = 0;
    }
  }
  measure.ReportRatio();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * floorBytes.size()));
}

void EntrySizes(benchmark::internal::Benchmark* row) {
  row->UseManualTime();
  for (const long size : {16L, 1L << 10, 64L << 10, 1L << 20, 16L << 20}) row->Arg(size);
}

}  // namespace

BENCHMARK_CAPTURE(Size, Text, LogFormat::Text, ProseText)->Apply(EntrySizes);
BENCHMARK_CAPTURE(Size, HtmlProse, LogFormat::Html, ProseText)->Apply(EntrySizes);
BENCHMARK_CAPTURE(Size, HtmlMarkup, LogFormat::Html, MarkupDenseText)->Apply(EntrySizes);
