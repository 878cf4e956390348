// Command entries: the menu side registers the action for the current scope, so a page's
// commands leave the action table with the page.
#include "qiv_pieces/command_items.hpp"

#include "qiv_core/menu/actions.hpp"

namespace qiv_pieces {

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

}  // namespace qiv_pieces
