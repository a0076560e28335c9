#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <utility>

#include "floor.h"

// Times each call of a row and, right after it, the floor (or the synced
// floor) appending the same layout's entry bytes to a file of its own, so
// that the two are measured side by side however the speed of the machine
// drifts. The row's time is the calls alone; its counter floor_ratio is
// their total time over that of the floor beside them.
class SideBySide {
 public:
  using Floor = void (*)(const std::string& file, const std::string& bytes);

  SideBySide(benchmark::State& state, std::string floorFile, const std::string& floorBytes,
             Floor floor = AppendAtTheFloor)
      : state(state), floorFile(std::move(floorFile)), floorBytes(&floorBytes), floor(floor) {}
  // For a row that times its rounds and the floor's beside them itself.
  explicit SideBySide(benchmark::State& state) : state(state) {}
  SideBySide(const SideBySide&) = delete;
  SideBySide& operator=(const SideBySide&) = delete;

  template <typename Call>
  void Time(Call call) {
    const Clock::time_point start = Clock::now();
    call();
    const Clock::time_point between = Clock::now();
    floor(floorFile, *floorBytes);
    const Clock::time_point end = Clock::now();
    Record(Seconds(between - start), Seconds(end - between));
  }

  // One round of the row, and the floor's round right after it.
  void Record(double rowRound, double floorRound) {
    state.SetIterationTime(rowRound);
    rowSeconds += rowRound;
    floorSeconds += floorRound;
  }

  // Under another name for a row timed beside something else than a floor.
  void ReportRatio(const std::string& counter = "floor_ratio") {
    state.counters[counter] = rowSeconds / floorSeconds;
  }

  double FloorSeconds() const { return floorSeconds; }

 private:
  using Clock = std::chrono::steady_clock;
  static double Seconds(Clock::duration span) {
    return std::chrono::duration<double>(span).count();
  }

  benchmark::State& state;
  const std::string floorFile;
  const std::string* floorBytes = nullptr;
  Floor floor = AppendAtTheFloor;
  double rowSeconds = 0;
  double floorSeconds = 0;
};
