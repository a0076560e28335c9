#pragma once

#include <cstdint>
#include <string_view>

#include "crash_slots.h"
#include "crash_text.h"

// What the crash entry asks of the system, one source for each: the
// handlers of its faults, a thread's stack for them, the stack's frames and
// the append of the entry, all but Install and Uninstall safe where a fault
// is handled.
namespace quillet::detail::crash_platform {

// Puts the fault handlers in place, keeping what stood before; Uninstall
// puts that back where Quillet's handlers still stand.
void Install();
void Uninstall();
// Readies the calling thread for a fault on its stack, once.
void PrepareThisThread() noexcept;
// Adds the stack's frames to the text, from the frame at the instruction
// from on where it is found, else from the caller's.
void PutStack(CrashText& text, std::uintptr_t from) noexcept;
// Appends the piece to the log's file as a Write would, every failure
// dropped.
void Append(const crash_slots::HeldLog& log, std::string_view piece) noexcept;

}  // namespace quillet::detail::crash_platform
