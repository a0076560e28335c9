// A malloc, preloaded into a crashing program, that serves every allocation
// under one lock; asked for kFaultingMallocSize bytes it faults while
// holding it, for kStuckMallocSize it never lets it go: whatever allocates
// after either hangs.
#include "crash_entry_malloc.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kArena = std::size_t{256} << 20;
constexpr std::size_t kAlignment = 16;

pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
char* arena = nullptr;
std::size_t used = 0;

// Each block is preceded by its size, so that realloc can copy it.
void* Take(std::size_t size) {
  pthread_mutex_lock(&lock);
  if (size == kFaultingMallocSize) {
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
  }
  while (size == kStuckMallocSize) pause();
  if (arena == nullptr) {
    void* const mapped =
        mmap(nullptr, kArena, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    arena = mapped == MAP_FAILED ? nullptr : static_cast<char*>(mapped);
  }
  const std::size_t needed = kAlignment + (size + kAlignment - 1) / kAlignment * kAlignment;
  void* block = nullptr;
  if (arena != nullptr && used + needed <= kArena) {
    char* const start = arena + used;
    std::memcpy(start, &size, sizeof size);
    used += needed;
    block = start + kAlignment;
  }
  pthread_mutex_unlock(&lock);
  return block;
}

std::size_t SizeOf(void* block) {
  std::size_t size;
  std::memcpy(&size, static_cast<char*>(block) - kAlignment, sizeof size);
  return size;
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) { return Take(size); }

void free(void* /*block*/) {}

void* calloc(std::size_t count, std::size_t size) {
  void* const block = Take(count * size);
  if (block != nullptr) std::memset(block, 0, count * size);
  return block;
}

void* realloc(void* block, std::size_t size) {
  void* const moved = Take(size);
  if (block != nullptr && moved != nullptr) {
    const std::size_t old = SizeOf(block);
    std::memcpy(moved, block, old < size ? old : size);
  }
  return moved;
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
  char* const block = static_cast<char*>(Take(size + alignment));
  if (block == nullptr || alignment <= kAlignment) return block;
  return block + (alignment - reinterpret_cast<std::uintptr_t>(block) % alignment) % alignment;
}

int posix_memalign(void** block, std::size_t alignment, std::size_t size) {
  *block = aligned_alloc(alignment, size);
  return *block == nullptr ? ENOMEM : 0;
}

}  // extern "C"
