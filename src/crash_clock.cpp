#include "crash_clock.h"

#include <atomic>
#include <chrono>
#include <cstdint>

namespace quillet::detail::crash_clock {
namespace {

constexpr std::int64_t kSecondsPerDay = std::int64_t{24} * 60 * 60;
// The second of the day takes the low 17 bits, the time_t the rest, so that
// one atomic store keeps the two together.
constexpr int kSecondOfDayBits = 17;

std::atomic<std::int64_t> recorded{0};
static_assert(std::atomic<std::int64_t>::is_always_lock_free,
              "a signal handler reads the recorded time");

}  // namespace

void Record(std::time_t second, const std::tm& local) noexcept {
  const std::int64_t secondOfDay = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  recorded.store((static_cast<std::int64_t>(second) << kSecondOfDayBits) | secondOfDay,
                 std::memory_order_relaxed);
}

// The system clock is read by clock_gettime, which a signal handler may
// call. A change of the zone's offset since the last entry (summer time)
// is not seen; a day's end wraps to 00:00:00.
std::tm Now() noexcept {
  const std::int64_t packed = recorded.load(std::memory_order_relaxed);
  const std::int64_t second = packed >> kSecondOfDayBits;
  const std::int64_t secondOfDay = packed & ((std::int64_t{1} << kSecondOfDayBits) - 1);
  const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  const std::int64_t since = now > second ? now - second : 0;
  const std::int64_t shown = (secondOfDay + since) % kSecondsPerDay;
  std::tm time{};
  time.tm_hour = static_cast<int>(shown / 3600);
  time.tm_min = static_cast<int>(shown / 60 % 60);
  time.tm_sec = static_cast<int>(shown % 60);
  return time;
}

}  // namespace quillet::detail::crash_clock
