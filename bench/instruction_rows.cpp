#include <benchmark/benchmark.h>

#include <string>

#include "instruction_count.h"

namespace {

// Counters write_instructions and floor_instructions: the user-space
// instructions of a Write of the fixed entry text and of the floor
// appending its bytes; own_instructions, the one less the other, is
// Quillet's own. Where none can be counted the row fails, saying why.
void Instructions(benchmark::State& state, const std::string& layout) {
  for (auto _ : state) {
    const InstructionCount write = CountInstructions("Write/" + layout);
    const InstructionCount floor = CountInstructions("Floor/" + layout);
    if (!write.perCall || !floor.perCall) {
      const std::string& why = write.perCall ? floor.whyNot : write.whyNot;
      state.SkipWithError(("cannot count: " + why).c_str());
      break;
    }
    state.counters["write_instructions"] = *write.perCall;
    state.counters["floor_instructions"] = *floor.perCall;
    state.counters["own_instructions"] = *write.perCall - *floor.perCall;
  }
}

}  // namespace

BENCHMARK_CAPTURE(Instructions, Text, std::string("Text"))
    ->Name("Instructions/Write/Text")
    ->Iterations(1)
    ->Repetitions(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Instructions, Html, std::string("Html"))
    ->Name("Instructions/Write/Html")
    ->Iterations(1)
    ->Repetitions(1)
    ->Unit(benchmark::kMillisecond);
