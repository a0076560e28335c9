#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace filesystems {

// The steps that undo what a test set up, run in the reverse order of
// their adding when the object goes: on every way out of a test, a failed
// assertion or an exception in the middle of setting up included.
class Teardown {
 public:
  Teardown() = default;
  ~Teardown() {
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) (*step)();
  }
  Teardown(const Teardown&) = delete;
  Teardown& operator=(const Teardown&) = delete;

  // `undo` must not throw: it runs from a destructor.
  void Add(std::function<void()> undo) { steps.push_back(std::move(undo)); }

 private:
  std::vector<std::function<void()>> steps;
};

}  // namespace filesystems
