#pragma once

#include <cstddef>
#include <memory_resource>
#include <vector>

namespace quillet::detail {

// Memory for laying out one piece: room for a header or an entry of a few
// kilobytes on the stack, so that laying one out costs no heap allocation,
// and a longer piece taken from the heap and given back when the room goes.
// A piece is bytes, laid out in one allocation (two for a start after a cut
// line), so the room hands its block out once and aligns nothing.
class Room final : public std::pmr::memory_resource {
 public:
  Room() = default;
  Room(const Room&) = delete;
  Room& operator=(const Room&) = delete;
  ~Room() override = default;

 private:
  void* do_allocate(std::size_t size, std::size_t /*alignment*/) override {
    if (!used && size <= sizeof room) {
      used = true;
      return room;
    }
    heap.emplace_back(size);
    return heap.back().data();
  }
  void do_deallocate(void*, std::size_t, std::size_t) override {}
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }

  char room[4096];
  bool used = false;
  std::vector<std::vector<char>> heap;
};

}  // namespace quillet::detail
