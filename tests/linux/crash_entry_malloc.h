#pragma once

#include <cstddef>

// The sizes at which the preloaded malloc of crash_entry_malloc.cpp faults
// while it holds its lock, and keeps its lock for ever.
constexpr std::size_t kFaultingMallocSize = 0x5eed1;
constexpr std::size_t kStuckMallocSize = 0x5eed2;
