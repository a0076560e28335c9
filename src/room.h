#pragma once

#include <cstddef>
#include <memory_resource>
#include <new>
#include <utility>

namespace quillet::detail {

// Memory for laying out one piece: room for a header or an entry of a few
// kilobytes on the stack, so that laying one out costs no heap allocation,
// and a longer piece taken from the heap and given back when the room goes.
// A piece is bytes, laid out in one allocation (two for a start after a cut
// line), so the room hands its block out once and aligns nothing. The heap's
// blocks are chained through a link before each, which keeps the library
// free of a container's instantiations.
class Room final : public std::pmr::memory_resource {
 public:
  Room() = default;
  Room(const Room&) = delete;
  Room& operator=(const Room&) = delete;
  ~Room() override {
    while (heap != nullptr) ::operator delete(std::exchange(heap, heap->next));
  }

 private:
  struct Link {
    Link* next;
  };

  void* do_allocate(std::size_t size, std::size_t /*alignment*/) override {
    if (!used && size <= sizeof room) {
      used = true;
      return room;
    }
    heap = new (::operator new(sizeof(Link) + size)) Link{heap};
    return heap + 1;
  }
  void do_deallocate(void*, std::size_t, std::size_t) override {}
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }

  char room[4096];
  bool used = false;
  Link* heap = nullptr;
};

}  // namespace quillet::detail
