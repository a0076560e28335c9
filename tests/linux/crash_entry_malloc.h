#pragma once

#include <cstddef>

// The size at which the preloaded malloc of crash_entry_malloc.cpp faults,
// holding its lock.
constexpr std::size_t kFaultingMallocSize = 0x5eed1;
