#pragma once
// The entries a command shows itself as: a menu entry and a toolbar button whose action runs
// the command's invoke, with its label, icon, shortcut, enabled and checked state.
//
//   auto item = qiv_pieces::command_menu_item({.label = "Save", .shortcut = save_key}, [] { save(); });
//   auto button = qiv_pieces::command_toolbar_item("save", "Save", [] { return dirty.get(); }, [] { save(); });
//
// Main thread; the menu entry's action lives as long as the current scope.

#include <functional>
#include <optional>
#include <string>

#include "qiv_pieces/toolbar.hpp"
#include "qiv_spec/icon.hpp"
#include "qiv_spec/menu.hpp"
#include "qiv_spec/shortcut.hpp"

namespace qiv_pieces {

struct CommandFace {
  std::string label;
  std::optional<qiv_spec::Icon> icon;
  std::optional<qiv_spec::Shortcut> shortcut;
  bool enabled = true;
  std::optional<bool> checked;  // none: not checkable
};

// A menu entry running `invoke` through an action registered for the current scope.
qiv_spec::MenuItem command_menu_item(const CommandFace& face, std::function<void()> invoke);

// A toolbar button running `invoke`; its enabled flag follows `enabled` reactively.
template <class X, class E>
  requires IntoText<X>
toolbar::ToolbarEntry command_toolbar_item(std::string id, X&& label, E&& enabled, std::function<void()> invoke,
                                           std::optional<qiv_spec::Icon> icon = std::nullopt) {
  auto entry = toolbar::ToolbarEntry::button(std::move(id), std::forward<X>(label), std::move(invoke))
                   .enabled(std::forward<E>(enabled));
  if (icon) entry = std::move(entry).icon(std::move(*icon));
  return entry;
}

}  // namespace qiv_pieces
