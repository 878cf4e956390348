#pragma once
// The action table: every menu entry, toolbar item, status-item entry and launcher shortcut
// that runs code does so through a 64-bit action id, which the backend sends back as an
// `Action` event. One table and one counter serve them all.
//
//   auto id = qiv_core::menu::register_scoped_menu_action([] { save(); });  // gone with the scope
//   qiv_spec::MenuEntry e; e.title = "Save"; e.action = id;
//
// The window registry's four fixed ids (new window, settings, about, check for updates) are
// dispatched here too. Main thread only; per-thread tables.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace qiv_core::menu {

using MenuAction = std::function<void()>;

// A fresh id: never 0, never one of the registry's fixed ids, never one still registered.
std::uint64_t next_action_id();
std::uint64_t register_menu_action(MenuAction action);
// Forgotten when the current scope is disposed.
std::uint64_t register_scoped_menu_action(MenuAction action);
// Binds the id to another action (registering it when it is not).
void rebind_action(std::uint64_t id, MenuAction action);
void forget_action(std::uint64_t id);
void forget_actions(std::span<const std::uint64_t> ids);
bool has_action(std::uint64_t id);
// The action registered for an id (none for unknown and fixed ids).
std::optional<MenuAction> action_of(std::uint64_t id);
// Forgets every action (remounts).
void clear_actions();
// Runs the action inside one reactive batch; false for an unknown id (nothing runs).
bool dispatch_menu_action(std::uint64_t id);
// The number of registered actions (tests watch that ids are forgotten).
std::size_t action_count();

// Routes the pump's `Action` events, `ToolbarInput`, status reports, window tear-down, the
// remount resets and automation's menu, toolbar, undo and search entries to menus, toolbars,
// status items and the edit commands (once per thread; launch calls it).
void install_menu_hooks();

}  // namespace qiv_core::menu
