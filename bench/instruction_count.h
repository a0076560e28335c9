#pragma once

#include <optional>
#include <string>

// User-space instructions per call, counted by valgrind's callgrind: this
// program runs again under it, makes the call kWarmUpCalls times uncounted
// and then kCountedCalls times counted. A count, unlike a time, is the same
// from run to run, whatever else the machine does. The processor's own
// counter (perf_event_open) is not used: a virtual machine offers none.
inline constexpr long kWarmUpCalls = 1'000;
inline constexpr long kCountedCalls = 20'000;

// The calls counted, by name: "Write/Text" and "Write/Html", a Write of the
// fixed entry text to a log of the layout, and "Floor/Text" and
// "Floor/Html", the floor appending that entry's bytes.
struct InstructionCount {
  std::optional<double> perCall;  // none when nothing could be counted
  std::string whyNot;             // then why, as a person reads it
};
InstructionCount CountInstructions(const std::string& call);

// The mode that callgrind runs: makes the named calls; false for a name
// that is none of them.
bool MakeCountedCalls(const std::string& call);
