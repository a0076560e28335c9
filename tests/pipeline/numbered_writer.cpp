// A program that logs as a service would: it starts the log NAME, then
// PROCESSES forked workers (a pre-forking server's) each write ENTRIES
// entries "process P entry N", one every INTERVAL_US microseconds, at the
// levels normal, warning, error in turn; the log rotates itself at
// ROTATE_AT_BYTES when that is given. Exits 0 when no call was refused,
// 1 after printing each refusal, 2 on a bad command line.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "logwriter/quillet.h"

namespace {

bool WriteEntries(CQuillet& log, int process, long entries, std::chrono::microseconds interval) {
  bool refused = false;
  const auto start = std::chrono::steady_clock::now();
  for (long number = 0; number < entries; ++number) {
    // Deadlines from the start keep the pace whatever a sleep overshoots.
    std::this_thread::sleep_until(start + number * interval);
    try {
      log.Write("process " + std::to_string(process) + " entry " + std::to_string(number),
                static_cast<int>(number % 3));
    } catch (const CQuillet::Exception& error) {
      std::cerr << error.GetMessage() << '\n';
      refused = true;
    }
  }
  return !refused;
}

bool AllSucceeded(int processes) {
  bool succeeded = true;
  for (int process = 0; process < processes; ++process) {
    int status = 0;
    succeeded = wait(&status) > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 && succeeded;
  }
  return succeeded;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 6 && argc != 7) {
    std::cerr << "usage: quillet-numbered-writer NAME FORMAT ENTRIES INTERVAL_US PROCESSES "
                 "[ROTATE_AT_BYTES]\n";
    return 2;
  }
  CQuillet::Options options;
  if (argc == 7) options.rotateAtBytes = std::strtoull(argv[6], nullptr, 10);
  const long entries = std::atol(argv[3]);
  const std::chrono::microseconds interval(std::atol(argv[4]));
  const int processes = std::atoi(argv[5]);
  try {
    CQuillet log(argv[1], std::atoi(argv[2]), options);
    for (int process = 0; process < processes; ++process) {
      const pid_t worker = fork();
      if (worker < 0) return 1;
      if (worker == 0) _exit(WriteEntries(log, process, entries, interval) ? 0 : 1);
    }
    const bool succeeded = AllSucceeded(processes);
    log.Close();
    return succeeded ? 0 : 1;
  } catch (const CQuillet::Exception& error) {
    std::cerr << error.GetMessage() << '\n';
    return 1;
  }
}
