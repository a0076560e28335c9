#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "entry_bytes.h"
#include "entry_texts.h"
#include "logwriter/quillet.h"
#include "side_by_side.h"
#include "stream_only.h"
#include "support/temp_dir.h"

namespace {

// Past this many bytes, the file appended to and the floor's file start
// afresh, untimed, so that rows of large entries do not fill the disk.
constexpr std::size_t kFileBudget = std::size_t{64} << 20;

// Times append, which adds bytes to file, call after call beside the floor
// of the same bytes.
template <typename Append>
void BesideTheFloor(benchmark::State& state, const test_support::TempDir& dir,
                    const std::string& file, const std::string& bytes, Append append) {
  const std::string floor = dir / "floor";
  SideBySide measure(state, floor, bytes);
  std::size_t written = 0;
  for (auto _ : state) {
    measure.Time(append);
    written += bytes.size();
    if (written > kFileBudget) {
      std::filesystem::resize_file(file, 0);
      std::filesystem::resize_file(floor, 0);
      written = 0;
    }
  }
  measure.ReportRatio();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// Entries of state.range(0) bytes of text, appended to one log.
void Size(benchmark::State& state, int format, std::string (*textOf)(std::size_t)) {
  const std::string text = textOf(static_cast<std::size_t>(state.range(0)));
  const test_support::TempDir dir;
  CQuillet log(dir / "log", format);
  const std::string file = test_support::LogFile(dir / "log", format);
  BesideTheFloor(state, dir, file, EntryBytes(format, text),
                 [&] { log.Write(text, LogLevel::Normal); });
}

// The bytes of the markup-dense HTML entries through the stream alone: the
// least that Quillet's stream allows at each size.
void SizeStreamOnly(benchmark::State& state) {
  const std::string bytes =
      EntryBytes(LogFormat::Html, MarkupDenseText(static_cast<std::size_t>(state.range(0))));
  const test_support::TempDir dir;
  const std::string file = dir / "stream";
  BesideTheFloor(state, dir, file, bytes, [&] { AppendThroughTheStream(file, bytes); });
}

void EntrySizes(benchmark::internal::Benchmark* row) {
  row->UseManualTime();
  for (const long size : {16L, 1L << 10, 64L << 10, 1L << 20, 16L << 20}) row->Arg(size);
}

}  // namespace

BENCHMARK_CAPTURE(Size, Text, LogFormat::Text, ProseText)->Apply(EntrySizes);
BENCHMARK_CAPTURE(Size, HtmlProse, LogFormat::Html, ProseText)->Apply(EntrySizes);
BENCHMARK_CAPTURE(Size, HtmlMarkup, LogFormat::Html, MarkupDenseText)->Apply(EntrySizes);
BENCHMARK(SizeStreamOnly)->Name("Size/StreamOnlyHtmlMarkup")->Apply(EntrySizes);
