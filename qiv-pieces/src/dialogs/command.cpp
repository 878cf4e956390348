// Command: enabled and checked states bounded by the owning scope, invocation, the button.
#include "qiv_pieces/command.hpp"

#include "qiv_reactive/runtime.hpp"

namespace qiv_pieces {

bool Command::is_enabled() const { return state_->scope.is_alive() && state_->enabled.resolve(); }

std::optional<bool> Command::is_checked() const {
  if (!state_->checked || !state_->scope.is_alive()) return std::nullopt;
  return state_->checked->resolve();
}

void Command::invoke() const {
  qiv_reactive::untrack([&] {
    if (!is_enabled() || !state_->action) return;
    // A copy: the action may replace the command's state.
    auto action = state_->action;
    action();
  });
}

Button Command::button() const {
  Button b(state_->label);
  Command self = *this;
  Button out = std::move(b).action([self] { self.invoke(); }).enabled([self] { return self.is_enabled(); });
  if (state_->icon) out = std::move(out).icon(*state_->icon);
  return out;
}

}  // namespace qiv_pieces
