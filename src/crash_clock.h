#pragma once

#include <ctime>

// The local time as a crash entry tells it: a signal handler may not convert
// a time, so the writer leaves the last second it converted here, and the
// handler adds the seconds gone since.
namespace quillet::detail::crash_clock {

void Record(std::time_t second, const std::tm& local) noexcept;
// The time of day now, from the last recorded second; only its hours,
// minutes and seconds are set. Safe in a signal handler.
std::tm Now() noexcept;

}  // namespace quillet::detail::crash_clock
