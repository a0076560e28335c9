#pragma once

#include <ctime>
#include <string>

// The crash entry: while a log opened with Options::crashEntry is open, a
// death of the process by a fatal signal, an unhandled Windows exception or
// std::terminate appends one error entry to it, naming the cause, before the
// process dies as it would have.
namespace quillet::detail {

// How many logs can hold the option at once.
constexpr int kCrashEntryLogs = 8;

// Holds the option for the log at fileName, which Open has checked for a
// NUL, installing the handlers when it is the first; returns the slot to
// release. Throws CQuillet::Exception when every slot is taken, or when the
// name is too long to keep.
int HoldCrashEntry(const std::string& fileName, int format, bool synced);
// Releases a slot from HoldCrashEntry; the last one puts back the handlers
// found at the first, where no one replaced Quillet's meanwhile. -1 is no slot.
void ReleaseCrashEntry(int slot) noexcept;

// Called where the writer has converted a second to local time, so that a
// crash entry can tell the time without converting it.
void RecordLocalTime(std::time_t second, const std::tm& local) noexcept;

}  // namespace quillet::detail
