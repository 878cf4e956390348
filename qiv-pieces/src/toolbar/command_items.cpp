// Command entries: the menu side registers the action for the current scope, so a page's
// commands leave the action table with the page.
#include "qiv_pieces/command_items.hpp"

#include "qiv_core/menu/actions.hpp"
#include "qiv_pieces/command.hpp"
#include "qiv_reactive/effect.hpp"
#include "qiv_reactive/runtime.hpp"

namespace qiv_pieces {

// Turns a face into a menu entry. The callback is registered when this runs, so call it inside the
// scope that should own the action; the entry carries what registration returned, not the
// function.
qiv_spec::MenuItem command_menu_item(const CommandFace& face, std::function<void()> invoke) {
  qiv_spec::MenuEntry e;
  e.title = face.label;
  e.icon = face.icon;
  e.shortcut = face.shortcut;
  e.enabled = face.enabled;
  e.checked = face.checked;
  e.action = qiv_core::menu::register_scoped_menu_action(std::move(invoke));
  return e;
}

// Resolves label, enabled and checked state at the time of the call; the returned item is a
// snapshot and does not follow the command by itself.
qiv_spec::MenuItem Command::menu_item() const {
  CommandFace face;
  face.label = state_->label.resolve();
  if (state_->icon) face.icon = qiv_spec::Icon::symbol(*state_->icon);
  face.shortcut = state_->shortcut;
  face.enabled = is_enabled();
  face.checked = is_checked();
  // The action may run after this object is gone, so it captures a copy instead of this.
  Command self = *this;
  return command_menu_item(face, [self] { self.invoke(); });
}

toolbar::ToolbarEntry Command::toolbar_item() const {
  Command self = *this;
  std::string id = state_->label.initial();
  auto enabled = [self] { return self.is_enabled(); };
  std::optional<qiv_spec::Icon> icon;
  if (state_->icon) icon = qiv_spec::Icon::symbol(*state_->icon);
  if (!has_checked_state()) return command_toolbar_item(std::move(id), state_->label, enabled, [self] { self.invoke(); }, icon);
  // The toggle shows the command's checked state; a click invokes the command, whose state
  // then decides the checkmark.
  qiv_reactive::Signal<bool> on(qiv_reactive::untrack([&] { return is_checked().value_or(false); }));
  // Carries later changes of the command's state into the toggle. The state is read tracked, the
  // toggle's own signal is not, so writing it does not run this effect again.
  qiv_reactive::Effect follow([self, on] {
    bool now = self.is_checked().value_or(false);
    qiv_reactive::untrack([&] {
      if (on.get() != now) on.set(now);
    });
  });
  auto entry = toolbar::ToolbarEntry::toggle(std::move(id), state_->label, on,
                                             [self, on](bool) {
                                               self.invoke();
                                               // Lowering writes the clicked value to the signal
                                               // before this callback. If the command stays
                                               // unchecked, its state has not changed and the
                                               // effect has nothing to react to, so the true set by
                                               // the click is put back to false here.
                                               bool now = qiv_reactive::untrack([&] { return self.is_checked().value_or(false); });
                                               if (on.get() != now) on.set(now);
                                             })
                   .enabled(enabled);
  if (icon) entry = std::move(entry).icon(std::move(*icon));
  return entry;
}

}  // namespace qiv_pieces
