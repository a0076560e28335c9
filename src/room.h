#pragma once

#include <cstddef>
#include <cstring>
#include <memory_resource>
#include <utility>

namespace quillet::detail {

// Memory for laying out one piece: room for a header or an entry of a few
// kilobytes on the stack, so that laying one out costs no heap allocation,
// and a longer piece taken from the heap and given back when the room goes.
// A piece is bytes, laid out in one allocation (two for a start after a cut
// line), so the room hands its block out once and aligns nothing. The heap's
// blocks are chained, each through the address of the one before it stored
// in its first bytes, which keeps the library free of a container's names.
class Room final : public std::pmr::memory_resource {
 public:
  Room() = default;
  Room(const Room&) = delete;
  Room& operator=(const Room&) = delete;
  ~Room() override {
    while (heap != nullptr) {
      char* before = nullptr;
      std::memcpy(&before, heap, sizeof before);
      delete[] std::exchange(heap, before);
    }
  }

 private:
  void* do_allocate(std::size_t size, std::size_t /*alignment*/) override {
    if (!used && size <= sizeof room) {
      used = true;
      return room;
    }
    char* const block = new char[sizeof heap + size];
    std::memcpy(block, &heap, sizeof heap);
    heap = block;
    return block + sizeof heap;
  }
  void do_deallocate(void*, std::size_t, std::size_t) override {}
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }

  char room[4096];
  bool used = false;
  char* heap = nullptr;
};

}  // namespace quillet::detail
