#pragma once
// Menu records shared by the engine and backends (main menu, context, button and dock menus).

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qiv_spec/icon.hpp"
#include "qiv_spec/shortcut.hpp"

namespace qiv_spec {

// The standard menu a menu or item belongs to. 0..5 place submenus; 6..9 are application-menu
// items that a backend moves out of the list into its own application menu.
enum class MenuBarRole : std::uint8_t {
  File = 0, Edit = 1, View = 2, App = 3, Window = 4, Help = 5,
  About = 6, Settings = 7, Quit = 8, CheckForUpdates = 9,
};

// The native command a backend maps an item to.
enum class StandardAction : std::uint8_t {
  Cut = 0, Copy = 1, Paste = 2, SelectAll = 3, Undo = 4, Redo = 5, Delete = 6, About = 7, Quit = 8,
  Settings = 9, Minimize = 10, CloseWindow = 11, EnterFullScreen = 12, NewWindow = 13,
  CheckForUpdates = 14, None = 255,
};

struct MenuItem;

struct MenuEntry {
  std::string title;
  std::optional<std::string> identifier;
  std::optional<Shortcut> shortcut;
  std::optional<Icon> icon;
  std::uint64_t action = 0;
  bool enabled = true;
  std::optional<bool> checked;
  std::optional<MenuBarRole> role;
  StandardAction standard = StandardAction::None;

  bool operator==(const MenuEntry&) const = default;
};

struct Submenu {
  std::string title;
  std::vector<MenuItem> items;
  std::uint8_t role = 255;  // a MenuBarRole value, 255 for none

  bool operator==(const Submenu& other) const;
};

struct MenuSeparator {
  bool operator==(const MenuSeparator&) const = default;
};

struct MenuItem {
  std::variant<MenuEntry, Submenu, MenuSeparator> value;

  MenuItem() : value(MenuSeparator{}) {}
  MenuItem(MenuEntry e) : value(std::move(e)) {}      // NOLINT: each form is a menu item
  MenuItem(Submenu s) : value(std::move(s)) {}        // NOLINT
  MenuItem(MenuSeparator s) : value(s) {}             // NOLINT

  static MenuItem item(std::string title, std::uint64_t action) {
    MenuEntry e;
    e.title = std::move(title);
    e.action = action;
    return e;
  }
  static MenuItem submenu(std::string title, std::vector<MenuItem> items) { return Submenu{std::move(title), std::move(items)}; }
  static MenuItem separator() { return MenuSeparator{}; }

  const MenuEntry* entry() const { return std::get_if<MenuEntry>(&value); }
  const Submenu* sub() const { return std::get_if<Submenu>(&value); }
  bool is_separator() const { return std::holds_alternative<MenuSeparator>(value); }

  bool operator==(const MenuItem& other) const { return value == other.value; }
};

inline bool Submenu::operator==(const Submenu& o) const {
  return title == o.title && items == o.items && role == o.role;
}

}  // namespace qiv_spec
