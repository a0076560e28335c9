#include "crash_entry.h"

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <mutex>
#include <string>

#include "crash_clock.h"
#include "crash_platform.h"
#include "crash_slots.h"
#include "crash_writing.h"
#include "logwriter/quillet.h"

namespace quillet::detail {
namespace {

std::mutex holding;  // Hold and Release take turns, never the handlers
int holders = 0;
std::atomic<bool> installed{false};
std::terminate_handler previousTerminate = nullptr;

// The exception's own text, as the program would have shown it.
void PutTheException(CrashText& text) {
  const std::exception_ptr current = std::current_exception();
  if (!current) {
    text.Put("std::terminate called without an exception");
    return;
  }
  try {
    std::rethrow_exception(current);
  } catch (const CQuillet::Exception& error) {
    text.Put(error.GetMessage());
  } catch (const std::exception& error) {
    text.Put(error.what());
  } catch (...) {
    text.Put("an exception of unknown type");
  }
}

// The SIGABRT of the abort that follows finds the entry written.
[[noreturn]] void OnTerminate() {
  if (crash_writing::Claim()) {
    CrashText& text = crash_writing::Text();
    text.Clear();
    text.Put("PROGRAM TERMINATED: ");
    PutTheException(text);
    crash_platform::PutStack(text, 0);
    crash_writing::Write();
  }
  if (previousTerminate != nullptr) previousTerminate();
  std::abort();
}

void Install() {
  crash_platform::Install();
  previousTerminate = std::set_terminate(OnTerminate);
  installed.store(true, std::memory_order_relaxed);
}

void Uninstall() {
  installed.store(false, std::memory_order_relaxed);
  crash_platform::Uninstall();
  if (std::get_terminate() == OnTerminate) std::set_terminate(previousTerminate);
}

std::tm LocalTimeOf(std::time_t second) {
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &second);
#else
  localtime_r(&second, &local);
#endif
  return local;
}

}  // namespace

int HoldCrashEntry(const std::string& fileName, int format, bool synced) {
  if (fileName.size() >= crash_slots::kNameRoom) {
    throw CQuillet::Exception("The option crashEntry cannot keep a file name of " +
                              std::to_string(fileName.size()) + " bytes");
  }
  const std::lock_guard<std::mutex> turn(holding);
  const int slot = crash_slots::Hold(fileName, format, synced);
  if (slot < 0) {
    throw CQuillet::Exception("The option crashEntry is held by " +
                              std::to_string(kCrashEntryLogs) + " open logs already");
  }
  if (holders++ == 0) Install();
  // The entry's time starts from now, until the log's first stamp.
  const std::time_t now = std::time(nullptr);
  crash_clock::Record(now, LocalTimeOf(now));
  return slot;
}

void ReleaseCrashEntry(int slot) noexcept {
  if (slot < 0) return;
  const std::lock_guard<std::mutex> turn(holding);
  crash_slots::Release(slot);
  if (--holders == 0) Uninstall();
}

void RecordLocalTime(std::time_t second, const std::tm& local) noexcept {
  crash_clock::Record(second, local);
  if (installed.load(std::memory_order_relaxed)) crash_platform::PrepareThisThread();
}

}  // namespace quillet::detail
