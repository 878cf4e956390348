#pragma once
// The application's main menu, the standard menus of a platform's menu-bar style, the dock
// menu, and shortcut collisions.
//
//   qiv_core::menu::set_app_menu({MenuItem::submenu("File", {save_item})});
//
// `set_app_menu` gives the registry's settings, about and update commands to the items that
// stand for them (adding a Settings item when none does), decides shortcut collisions, and
// installs the menu through the tree only when it changed: an unchanged shape only rebinds
// the installed ids to the new actions, and sends the menu again when an enabled, checked or
// icon field differs. It is installed again whenever the locale changes, since backends title
// the standard menus in the current language. Main thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qiv_spec/menu.hpp"

namespace qiv_core::menu {

using qiv_spec::MenuBarRole;
using qiv_spec::MenuItem;

// A platform's arrangement of standard menus: File, Edit and View lead; then, by ordinal, 0:
// Window and Help (Linux desktops), 1: Help, 2: the application menu and Help, 3: Help.
struct MenuBarStyle {
  std::uint8_t ordinal = 0;

  std::vector<MenuBarRole> leading() const;
  std::vector<MenuBarRole> trailing() const;
  bool has_application_menu() const { return ordinal == 2; }
  // The standard menu of a role (Edit, View, Help), none for the others.
  std::optional<qiv_spec::Submenu> stock(MenuBarRole role) const;
};

// The role's menu title in the current language (none for the application menu).
std::optional<std::string> role_title(MenuBarRole role);

// The menu bar: leading standard menus, the application's other items, trailing standard
// menus, then role submenus the style does not place. A standard slot takes the application's
// submenu with that role, else one without a role titled like it, else the stock menu.
std::vector<MenuItem> standard_menu_bar_for(MenuBarStyle style, const std::vector<MenuItem>& items);
// Takes the submenu for a role out of `items` (see standard_menu_bar_for).
std::optional<qiv_spec::Submenu> take_slot(std::vector<MenuItem>& items, MenuBarRole role);
bool menu_titles_match(std::string_view a, std::string_view b);

// Same structure, titles and shortcuts (action ids, enabled, checked and icons aside).
bool same_shape(const std::vector<MenuItem>& a, const std::vector<MenuItem>& b);
// Every non-zero action id, depth first.
std::vector<std::uint64_t> collect_ids(const std::vector<MenuItem>& items);
// The items with every action id 0.
std::vector<MenuItem> blank_ids(std::vector<MenuItem> items);
// `next` with the ids of `installed` (same shape), each installed id rebound to the action of
// the new item's id (which is then forgotten).
std::vector<MenuItem> rebind_menu(const std::vector<MenuItem>& installed, const std::vector<MenuItem>& next);

// The first enabled entry in menu order keeps a shortcut; later entries with the same key show
// none (one warning per key, target qiv_core::menu). Backends run it again over the menu bar
// with their own items in it.
std::vector<MenuItem> resolve_shortcuts(std::vector<MenuItem> items);
// "Ctrl+Shift+K": modifiers in a fixed order, the key upper-cased when it is one ASCII letter.
std::string shortcut_text(const qiv_spec::Shortcut& shortcut);

// ---- the main menu
void set_app_menu(std::vector<MenuItem> items);
void reinstall_app_menu();
std::vector<MenuItem> app_menu_model();
bool has_app_menu();
bool app_menu_installed();
// Forgets the menus and their ids (remounts); the edit and undo ids are registered again.
void reset_menus();

// ---- the dock menu: the application's items, then the launcher shortcuts
void set_dock_menu(std::vector<MenuItem> items);
void install_dock_menu();
std::vector<MenuItem> dock_menu_model();

}  // namespace qiv_core::menu
