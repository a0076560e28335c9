#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "entry_texts.h"
#include "logwriter/quillet.h"
#include "peak_memory.h"

namespace {

// Counters early_KiB and all_KiB: how far the peak resident memory rose
// over the first 10,000 entries of each layout and over all.
void Entries(benchmark::State& state) {
  for (auto _ : state) {
    const PeakOverEntries rise = MeasurePeakOverEntries(state.range(0));
    state.counters["early_KiB"] = static_cast<double>(rise.early);
    state.counters["all_KiB"] = static_cast<double>(rise.all);
  }
}

// Counter x_written: how far one entry of state.range(0) bytes of text
// raised the peak resident memory, as a multiple of the bytes it wrote.
void OneEntry(benchmark::State& state, int format, std::string (*textOf)(std::size_t)) {
  const std::string text = textOf(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    const PeakOfEntry peak = MeasurePeakOfEntry(format, text);
    state.counters["x_written"] =
        static_cast<double>(peak.riseKiB) * 1024 / static_cast<double>(peak.written);
  }
}

void Once(benchmark::internal::Benchmark* row) {
  row->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(Entries)->Name("Memory/Entries")->Arg(1'000'000)->Apply(Once);
BENCHMARK_CAPTURE(OneEntry, Text, LogFormat::Text, ProseText)
    ->Name("Memory/Entry/Text")
    ->Arg(64L << 20)
    ->Apply(Once);
BENCHMARK_CAPTURE(OneEntry, HtmlProse, LogFormat::Html, ProseText)
    ->Name("Memory/Entry/HtmlProse")
    ->Arg(64L << 20)
    ->Apply(Once);
BENCHMARK_CAPTURE(OneEntry, HtmlMarkup, LogFormat::Html, MarkupDenseText)
    ->Name("Memory/Entry/HtmlMarkup")
    ->Arg(64L << 20)
    ->Apply(Once);
