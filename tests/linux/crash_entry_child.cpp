// A program that opens logs and dies in the way its first argument names:
//   crash_entry_child WAY FORMAT FOLDER LOGS OPTION
// FOLDER/log0 ... are opened in FORMAT, with the crash entry when OPTION is
// 1, and each is given the entry "before the crash" first, by the thread
// that then crashes. It leaves no
// core file behind.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "crash_entry_malloc.h"
#include "logwriter/quillet.h"

namespace {

constexpr int kWritingThreads = 8;

void WriteToNowhere() {
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
}

void DivideByZero() {
  volatile int dividend = 7;
  volatile int zero = 0;
  volatile int quotient = dividend / zero;
  static_cast<void>(quotient);
}

// A page of a file that was cut off under its mapping.
void TouchAVanishedPage(const std::string& folder) {
  const std::string name = folder + "/mapped";
  const int file = open(name.c_str(), O_RDWR | O_CREAT, 0600);
  if (file < 0 || ftruncate(file, 4096) != 0) std::exit(2);
  auto* page =
      static_cast<volatile char*>(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0));
  if (page == MAP_FAILED || ftruncate(file, 0) != 0) std::exit(2);
  page[0] = 1;
}

void RunAnIllegalInstruction() {
#if defined(__x86_64__) || defined(__i386__)
  asm volatile("ud2");
#elif defined(__aarch64__)
  asm volatile(".inst 0x00000000");  // udf #0
#else
  __builtin_trap();
#endif
}

// Each call takes a kilobyte of the stack, and goes deeper as long as the
// flag, which the compiler cannot see through, says so.
volatile bool deeper = true;
int Recurse(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  return deeper ? Recurse(depth + 1) + frame[0] : 0;
}

void OverflowTheStack() { std::exit(Recurse(0)); }

// A thread that writes gets a stack for the handler at its first entry.
void WriteAndOverflowInAThread(std::vector<std::unique_ptr<CQuillet>>& logs) {
  std::thread([&] {
    for (auto& log : logs) log->Write("before the crash", LogLevel::Normal);
    OverflowTheStack();
  }).join();
}

void ThrowMarkup() { throw std::runtime_error("<b>bold</b> & \"quoted\" 'text'"); }

void ThrowAQuilletException() { throw CQuillet::Exception("<i>no log</i>"); }

// The preloaded malloc faults while it holds its lock; the block is kept
// where the compiler cannot drop the call.
void* volatile kept = nullptr;
void CrashInsideMalloc() { kept = std::malloc(kFaultingMallocSize); }

// Another thread holds the lock of the preloaded malloc when this one
// crashes.
void CrashWhileAnotherThreadHoldsMalloc() {
  std::thread([] { kept = std::malloc(kStuckMallocSize); }).detach();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  WriteToNowhere();
}

// Writer threads on every log, the crash in the middle of their entries.
void CrashWhileThreadsWrite(std::vector<std::unique_ptr<CQuillet>>& logs) {
  std::atomic<bool> started{false};
  std::vector<std::thread> writers;
  writers.reserve(kWritingThreads);
  for (int thread = 0; thread < kWritingThreads; ++thread) {
    writers.emplace_back([&, thread] {
      for (long entry = 0;; ++entry) {
        for (auto& log : logs) {
          log->Write("thread " + std::to_string(thread) + " entry " + std::to_string(entry),
                     LogLevel::Normal);
        }
        started = true;
      }
    });
  }
  while (!started) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(std::rand() % 20));
  WriteToNowhere();
}

extern "C" void AnEarlierHandler(int signal) {
  constexpr char kSaid[] = "the earlier handler ran\n";
  static_cast<void>(write(STDOUT_FILENO, kSaid, sizeof kSaid - 1));
  ::signal(signal, SIG_DFL);  // the fault comes back, and kills
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) return 2;
  const std::string way = argv[1];
  const int format = std::atoi(argv[2]);
  const std::string folder = argv[3];
  const int count = std::atoi(argv[4]);
  CQuillet::Options options;
  options.crashEntry = std::string(argv[5]) == "1";

  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  std::srand(static_cast<unsigned>(getpid()));
  if (way == "earlier-handler") signal(SIGSEGV, AnEarlierHandler);

  std::vector<std::unique_ptr<CQuillet>> logs;
  for (int index = 0; index < count; ++index) {
    logs.push_back(
        std::make_unique<CQuillet>(folder + "/log" + std::to_string(index), format, options));
    if (way != "overflow-in-thread") logs.back()->Write("before the crash", LogLevel::Normal);
  }

  const std::map<std::string, void (*)()> ways = {
      {"null-write", WriteToNowhere},
      {"earlier-handler", WriteToNowhere},
      {"abort", std::abort},
      {"divide", DivideByZero},
      {"illegal", RunAnIllegalInstruction},
      {"overflow", OverflowTheStack},
      {"exception", ThrowMarkup},
      {"quillet-exception", ThrowAQuilletException},
      {"malloc", CrashInsideMalloc},
      {"malloc-in-another-thread", CrashWhileAnotherThreadHoldsMalloc}};
  if (way == "bus") TouchAVanishedPage(folder);
  if (way == "threads") CrashWhileThreadsWrite(logs);
  if (way == "overflow-in-thread") WriteAndOverflowInAThread(logs);
  const auto found = ways.find(way);
  if (found != ways.end()) found->second();
  return 3;  // still alive
}
