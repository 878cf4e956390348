#pragma once
// Touch help: on backends that show help bubbles instead of hover tooltips, a request shows
// the bubble and a delayed task hides it 3000 ms later; a new request restarts the wait.

#include <cstdint>
#include <memory>

#include "qiv_reactive/signal.hpp"

namespace qiv_pieces {

class TouchHelp {
 public:
  static constexpr std::uint32_t kVisibleMs = 3000;

  TouchHelp();
  // Shows the bubble and (re)starts the hide timer (through the main thread's delayed poster).
  void show() const;
  void hide() const;
  qiv_reactive::Signal<bool> visible() const { return visible_; }

 private:
  qiv_reactive::Signal<bool> visible_;
  std::shared_ptr<std::uint64_t> generation_;
};

}  // namespace qiv_pieces
