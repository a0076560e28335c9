#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "bench/peak_memory.h"

// quillet-bench [benchmark flags]: every row, each beside the floor.
// quillet-bench --entries=N: peak resident memory while writing N entries.
int main(int argc, char** argv) {
  constexpr char kEntries[] = "--entries=";
  if (argc == 2 && std::strncmp(argv[1], kEntries, sizeof kEntries - 1) == 0) {
    ReportPeakMemory(std::stol(argv[1] + sizeof kEntries - 1));
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
