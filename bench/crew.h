#pragma once

#include <functional>

// Runs job once on each of the given number of threads, or of processes
// forked for it, started together once all are ready, and returns the
// seconds from the first start to the last finish: the time that making
// the threads or processes took is not counted.
double SecondsOnThreads(int count, const std::function<void()>& job);
double SecondsInProcesses(int count, const std::function<void()>& job);
