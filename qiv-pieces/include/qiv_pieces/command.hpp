#pragma once
// Command: one user action described once (label, icon, shortcut, enabled and checked states)
// and shown as a button, a menu item or a toolbar item. It belongs to the scope it was made in:
// once that scope is disposed the command is disabled and its action never runs.
//
//   Command save(tr("save-trip"), [=] { store(trip.get()); });
//   save = std::move(save).shortcut(Shortcut::primary_of(ShortcutKey('s'))).enabled(dirty);
//   column(save.button(), ...)
//
// Copies share one state.

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "qiv_pieces/controls.hpp"
#include "qiv_pieces/option.hpp"
#include "qiv_reactive/scope.hpp"
#include "qiv_spec/menu.hpp"
#include "qiv_spec/shortcut.hpp"
#include "qiv_spec/symbol.hpp"

namespace qiv_pieces {

namespace toolbar {
class ToolbarEntry;
}

class Command {
 public:
  template <class L>
    requires IntoText<L>
  Command(L&& label, std::function<void()> action) : state_(std::make_shared<State>()) {
    state_->label = into_text(std::forward<L>(label));
    state_->action = std::move(action);
    state_->scope = qiv_reactive::Scope::current();
  }

  template <class L>
    requires IntoText<L>
  Command label(L&& l) && {
    state_->label = into_text(std::forward<L>(l));
    return std::move(*this);
  }
  Command icon(qiv_spec::Symbol symbol) && {
    state_->icon = symbol;
    return std::move(*this);
  }
  Command shortcut(qiv_spec::Shortcut s) && {
    state_->shortcut = std::move(s);
    return std::move(*this);
  }
  // A fixed flag, a predicate or a signal.
  template <class X>
    requires IntoValue<bool, X>
  Command enabled(X&& x) && {
    state_->enabled = into_value<bool>(std::forward<X>(x));
    return std::move(*this);
  }
  template <class X>
    requires IntoValue<bool, X>
  Command checked(X&& x) && {
    state_->checked = into_value<bool>(std::forward<X>(x));
    return std::move(*this);
  }

  // Tracked inside an effect; false once the owning scope is gone.
  bool is_enabled() const;
  // None when no checked state was given; none too once the scope is gone.
  std::optional<bool> is_checked() const;
  // Runs the action without tracking, only when enabled.
  void invoke() const;

  // A button titled with the label (and icon), enabled while the command is.
  Button button() const;
  // A menu entry as the command is now (label, icon, shortcut, enabled, checked) whose action,
  // registered for the current scope, invokes it; built again when those change.
  qiv_spec::MenuItem menu_item() const;
  // A toolbar button (a toggle when the command has a checked state) named by the label as
  // first shown; its title, enabled flag and checkmark follow the command (qiv_pieces/toolbar.hpp).
  toolbar::ToolbarEntry toolbar_item() const;

  // What menus and toolbars show.
  const TextSource& label_text() const { return state_->label; }
  std::optional<qiv_spec::Symbol> icon_symbol() const { return state_->icon; }
  const std::optional<qiv_spec::Shortcut>& shortcut_keys() const { return state_->shortcut; }
  bool has_checked_state() const { return state_->checked.has_value(); }

 private:
  struct State {
    TextSource label;
    std::optional<qiv_spec::Symbol> icon;
    std::optional<qiv_spec::Shortcut> shortcut;
    std::function<void()> action;
    Value<bool> enabled{true};
    std::optional<Value<bool>> checked;
    qiv_reactive::Scope scope = qiv_reactive::Scope::root();
  };
  std::shared_ptr<State> state_;
};

}  // namespace qiv_pieces
