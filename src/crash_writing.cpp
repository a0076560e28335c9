#include "crash_writing.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <ctime>
#include <memory_resource>
#include <thread>

#include "crash_clock.h"
#include "crash_entry.h"
#include "crash_platform.h"
#include "crash_slots.h"
#include "layouts.h"
#include "logwriter/quillet.h"

namespace quillet::detail::crash_writing {
namespace {

// The escaped text takes at most six bytes for each of its own; the rest of
// an entry is its stamp and markup.
constexpr std::size_t kPieceRoom = 6 * CrashText::kRoom + 512;
// How long a thread that crashes while another writes the entry waits for
// it before the process dies all the same.
constexpr auto kLongestWait = std::chrono::seconds(10);

enum class State { None, Writing, Written };
std::atomic<State> state{State::None};
static_assert(std::atomic<State>::is_always_lock_free, "the handlers share the state");
CrashText text;
alignas(std::max_align_t) std::byte pieceRoom[kPieceRoom];

}  // namespace

bool Claim() noexcept {
  State expected = State::None;
  return state.compare_exchange_strong(expected, State::Writing);
}

void WaitForIt() noexcept {
  const auto deadline = std::chrono::steady_clock::now() + kLongestWait;
  while (state.load() != State::Written && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

CrashText& Text() noexcept { return text; }

void Write() noexcept {
  const std::tm now = crash_clock::Now();
  crash_slots::HeldLog log;
  for (int slot = 0; slot < kCrashEntryLogs; ++slot) {
    if (!crash_slots::Read(slot, log)) continue;
    std::pmr::monotonic_buffer_resource memory(pieceRoom, sizeof pieceRoom,
                                               std::pmr::null_memory_resource());
    crash_platform::Append(log,
                           LayoutFor(log.format).Entry(memory, now, LogLevel::Error, text.Text()));
  }
  state.store(State::Written);
}

}  // namespace quillet::detail::crash_writing
