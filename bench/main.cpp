#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "instruction_count.h"
#include "peak_memory.h"
#include "summary.h"

namespace {

// The number after the flag when argument is "flag=number", or nothing.
const char* ValueOf(const char* argument, const char* flag) {
  const std::size_t length = std::strlen(flag);
  if (std::strncmp(argument, flag, length) != 0 || argument[length] != '=') return nullptr;
  return argument + length + 1;
}

}  // namespace

// quillet-bench [benchmark flags]: every row, each beside the floor, the
// summary of them first and then the table.
// quillet-bench --entries=N: peak resident memory while writing N entries.
// quillet-bench --large-entry=N: how far one entry of N bytes raises it.
// quillet-bench --counted=CALL: the calls that callgrind counts for a row.
int main(int argc, char** argv) {
  if (argc == 2) {
    if (const char* entries = ValueOf(argv[1], "--entries")) {
      ReportPeakMemory(std::stol(entries));
      return 0;
    }
    if (const char* size = ValueOf(argv[1], "--large-entry")) {
      ReportLargeEntryMemory(std::stoul(size));
      return 0;
    }
    if (const char* call = ValueOf(argv[1], "--counted")) return MakeCountedCalls(call) ? 0 : 2;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
