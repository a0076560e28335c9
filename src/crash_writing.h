#pragma once

#include "crash_text.h"

// The process's one crash entry: the first fault or termination writes it,
// for every log that holds the option, in memory reserved beforehand.
namespace quillet::detail::crash_writing {

// True for the first caller, who fills Text() and calls Write(); the others
// wait for it, ten seconds at most, so that the process dies once it is
// written.
bool Claim() noexcept;
void WaitForIt() noexcept;
CrashText& Text() noexcept;
// Lays the text out as an error entry in each log's layout and appends it.
void Write() noexcept;

}  // namespace quillet::detail::crash_writing
