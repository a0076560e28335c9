#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <string>

// The entries that each worker writes in a round.
inline constexpr int kEntriesPerRound = 100;

// A row of workers that write at once, as many as state.range(0): in each
// round every worker calls write kEntriesPerRound times, and then, timed
// apart, appends as many entries at the floor, all to floorFile; on
// threads, or with inProcesses on processes forked for the round. Counters:
// entries_per_s and floor_per_s, the entries all the workers wrote a second
// in the row's rounds and in the floor's, and floor_ratio.
void WorkersBesideTheFloor(benchmark::State& state, const std::string& floorFile,
                           const std::function<void()>& write, bool inProcesses = false);
