// Effects: reactions of priority 1, run once at creation and again after their sources change.
#pragma once

#include <source_location>
#include <type_traits>

#include "qiv_reactive/detail.hpp"

namespace qiv_reactive {

class Effect {
 public:
  template <class F>
    requires std::is_invocable_v<F&>
  explicit Effect(F f, std::source_location loc = std::source_location::current())
      : key_(detail::create_reaction(new detail::FnRun<std::decay_t<F>>(std::move(f)), 1, loc)) {}

  NodeKey key() const { return key_; }

 private:
  NodeKey key_;
};

// A reaction with an explicit priority (bindings use 0, effects 1).
template <class F>
NodeKey create_reaction(F f, std::uint8_t priority,
                        std::source_location loc = std::source_location::current()) {
  return detail::create_reaction(new detail::FnRun<std::decay_t<F>>(std::move(f)), priority, loc);
}

}  // namespace qiv_reactive
