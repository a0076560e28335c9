#include "crew.h"

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMostWorkers = 64;

// Where the workers meet before they start and leave the times they ran. It
// lies in memory shared with forked processes; an atomic int without a lock
// works across them, and the steady clock is the same in every process.
struct StartLine {
  std::atomic<int> arrived{0};
  std::int64_t starts[kMostWorkers];
  std::int64_t ends[kMostWorkers];

  void Run(int worker, int count, const std::function<void()>& job) {
    arrived.fetch_add(1);
    while (arrived.load() < count) std::this_thread::yield();
    starts[worker] = Clock::now().time_since_epoch().count();
    job();
    ends[worker] = Clock::now().time_since_epoch().count();
  }

  double Span(int count) const {
    const std::int64_t first = *std::min_element(starts, starts + count);
    const std::int64_t last = *std::max_element(ends, ends + count);
    return std::chrono::duration<double>(Clock::duration(last - first)).count();
  }
};

void CheckCount(int count) {
  if (count < 1 || count > kMostWorkers) throw std::invalid_argument("count of workers");
}

}  // namespace

double SecondsOnThreads(int count, const std::function<void()>& job) {
  CheckCount(count);
  StartLine line;
  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(count));
  for (int worker = 0; worker < count; ++worker) {
    threads.emplace_back([&line, worker, count, &job] { line.Run(worker, count, job); });
  }
  for (std::thread& thread : threads) thread.join();
  return line.Span(count);
}

// Each child leaves through _exit, so that nothing the parent owns, such as
// an open log, is finished twice.
double SecondsInProcesses(int count, const std::function<void()>& job) {
  CheckCount(count);
  void* shared =
      mmap(nullptr, sizeof(StartLine), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) throw std::runtime_error("no shared memory for the processes");
  auto* line = new (shared) StartLine;
  std::vector<pid_t> children;
  for (int worker = 0; worker < count; ++worker) {
    const pid_t child = fork();
    if (child == 0) {
      try {
        line->Run(worker, count, job);
      } catch (...) {
        _exit(EXIT_FAILURE);
      }
      _exit(EXIT_SUCCESS);
    }
    if (child > 0) children.push_back(child);
  }
  bool allRan = static_cast<int>(children.size()) == count;
  if (!allRan) line->arrived.fetch_add(count);  // lets the children forked go
  for (const pid_t child : children) {
    int status = 0;
    allRan = waitpid(child, &status, 0) == child && WIFEXITED(status) &&
             WEXITSTATUS(status) == EXIT_SUCCESS && allRan;
  }
  const double seconds = allRan ? line->Span(count) : 0;
  munmap(shared, sizeof(StartLine));
  if (!allRan) throw std::runtime_error("a process of the round failed");
  return seconds;
}
