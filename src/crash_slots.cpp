#include "crash_slots.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "crash_entry.h"

namespace quillet::detail::crash_slots {
namespace {

// A slot's version is odd while it holds a log, and goes up by one with
// every change, so that a reader sees whether the slot changed under it.
struct Slot {
  std::atomic<std::uint32_t> version{0};
  HeldLog log{};
};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free, "a signal handler reads the slots");

Slot slots[kCrashEntryLogs];

bool Holds(std::uint32_t version) { return version % 2 == 1; }

}  // namespace

int Hold(const std::string& fileName, int format, bool synced) {
  for (int index = 0; index < kCrashEntryLogs; ++index) {
    Slot& slot = slots[index];
    const std::uint32_t version = slot.version.load(std::memory_order_relaxed);
    if (Holds(version)) continue;
    std::copy(fileName.begin(), fileName.end(), slot.log.fileName);
    slot.log.fileName[fileName.size()] = '\0';
    slot.log.format = format;
    slot.log.synced = synced;
    slot.version.store(version + 1, std::memory_order_release);
    return index;
  }
  return -1;
}

void Release(int slot) noexcept {
  std::atomic<std::uint32_t>& version = slots[slot].version;
  version.store(version.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

bool Read(int slot, HeldLog& log) noexcept {
  const std::uint32_t before = slots[slot].version.load(std::memory_order_acquire);
  if (!Holds(before)) return false;
  log = slots[slot].log;
  std::atomic_thread_fence(std::memory_order_acquire);
  return slots[slot].version.load(std::memory_order_relaxed) == before;
}

}  // namespace quillet::detail::crash_slots
