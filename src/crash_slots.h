#pragma once

#include <cstddef>
#include <string>

// The logs that hold the crash entry, in a table of fixed size that a
// signal handler reads without a lock and without allocating.
namespace quillet::detail::crash_slots {

// Room for a file name and its NUL, the longest path the system opens.
constexpr std::size_t kNameRoom = 4096;

// One log as the handler reads it: a copy of its own.
struct HeldLog {
  char fileName[kNameRoom];
  int format;
  bool synced;
};

// Takes a free slot for the log, whose name is shorter than kNameRoom, and
// returns it, or -1 when every slot is taken. Holding and releasing are not safe against each
// other: the caller takes turns.
int Hold(const std::string& fileName, int format, bool synced);
void Release(int slot) noexcept;
// Copies the log held in the slot into log and returns true, or returns
// false when the slot holds none or changed while it was read. Safe in a
// signal handler.
bool Read(int slot, HeldLog& log) noexcept;

}  // namespace quillet::detail::crash_slots
