// The action table and the dispatch of `Action` events.
#include "qiv_core/menu/actions.hpp"

#include <memory>
#include <unordered_map>

#include "qiv_core/automation_hooks.hpp"
#include "qiv_core/edit_commands.hpp"
#include "qiv_core/menu/menu.hpp"
#include "qiv_core/shortcuts/shortcuts.hpp"
#include "qiv_core/status/status.hpp"
#include "qiv_core/toolbar/toolbar.hpp"
#include "qiv_core/tree/hooks.hpp"
#include "qiv_core/windows/windows.hpp"
#include "qiv_reactive/runtime.hpp"
#include "qiv_reactive/scope.hpp"

namespace qiv_core::menu {
namespace {

using Shared = std::shared_ptr<const MenuAction>;

// Ids mapped to shared, immutable closures. Sharing lets a running action outlive its own entry.
struct Table {
  std::unordered_map<std::uint64_t, Shared> actions;
  std::uint64_t counter = 0;
};

// One table per thread: an id registered on one thread is unknown on another.
Table& table() {
  thread_local Table t;
  return t;
}

bool is_fixed(std::uint64_t id) {
  namespace w = windows;
  return id == w::new_window_action_id() || id == w::preferences_action_id() || id == w::about_action_id() ||
         id == w::check_for_updates_action_id();
}

// The registry's own commands; false when the application registered no opener for the id.
bool run_fixed(std::uint64_t id) {
  namespace w = windows;
  // The comma expression discards the result of opening the window and reports true once an opener
  // exists.
  if (id == w::new_window_action_id()) return w::has_new_window() && (w::open_new_window(), true);
  if (id == w::preferences_action_id()) return w::has_preferences() && w::open_preferences();
  if (id == w::about_action_id()) return w::has_about() && w::open_about();
  return w::has_check_for_updates() && w::check_for_updates();
}

}  // namespace

// The id is not reserved in the table, but the counter moves on, so two calls in a row still give
// different ids.
std::uint64_t next_action_id() {
  auto& t = table();
  // Wrapping skips 0, the fixed ids and ids still in use.
  do {
    ++t.counter;
  } while (t.counter == 0 || is_fixed(t.counter) || t.actions.contains(t.counter));
  return t.counter;
}

std::uint64_t register_menu_action(MenuAction action) {
  std::uint64_t id = next_action_id();
  table().actions[id] = std::make_shared<const MenuAction>(std::move(action));
  return id;
}

// Ties the action to the current reactive scope, whose cleanup erases it. If rebind_action has
// since put another closure under the id, the cleanup leaves that one in place and someone else
// must forget it.
std::uint64_t register_scoped_menu_action(MenuAction action) {
  std::uint64_t id = register_menu_action(std::move(action));
  // A strong pointer would keep the closure and its captures alive until the scope ends, even
  // after forget_action.
  std::weak_ptr<const MenuAction> weak = table().actions[id];
  qiv_reactive::Scope::on_cleanup([id, weak] {
    // Only the registration this scope made: the id may have been forgotten and reused.
    auto& actions = table().actions;
    auto it = actions.find(id);
    // Neither pointer ordering before the other means both share one control block, so this is the
    // same registration. If id 7 was forgotten and now holds a new closure, the test fails and the
    // entry stays.
    if (it != actions.end() && !weak.owner_before(it->second) && !it->second.owner_before(weak)) actions.erase(it);
  });
  return id;
}

// Replaces the closure under a known id, or creates the entry if there is none. Id 0 stands for no
// action and is ignored.
void rebind_action(std::uint64_t id, MenuAction action) {
  if (id == 0) return;
  table().actions[id] = std::make_shared<const MenuAction>(std::move(action));
}

void forget_action(std::uint64_t id) { table().actions.erase(id); }

void forget_actions(std::span<const std::uint64_t> ids) {
  for (std::uint64_t id : ids) forget_action(id);
}

bool has_action(std::uint64_t id) { return is_fixed(id) || table().actions.contains(id); }

// Returns a copy of the closure. Fixed ids give nothing unless the table holds them, although
// has_action reports true for them.
std::optional<MenuAction> action_of(std::uint64_t id) {
  auto& actions = table().actions;
  auto it = actions.find(id);
  if (it == actions.end() || !it->second) return std::nullopt;
  return *it->second;
}

void clear_actions() { table().actions.clear(); }

// False means nothing ran: id 0, an unknown id, an empty closure, or a fixed command that was
// unregistered or reported failure. Reactive updates made by the action are batched.
bool dispatch_menu_action(std::uint64_t id) {
  if (id == 0) return false;
  if (is_fixed(id)) return qiv_reactive::batch([&] { return run_fixed(id); });
  auto& actions = table().actions;
  auto it = actions.find(id);
  if (it == actions.end() || !it->second || !*it->second) return false;
  // A copy: the action may rebind or forget its own id while it runs.
  Shared run = it->second;
  qiv_reactive::batch([&] { (*run)(); });
  return true;
}

std::size_t action_count() { return table().actions.size(); }

void install_menu_hooks() {
  auto& hooks = pump_hooks();
  hooks.menu_action = [](std::uint64_t id) { return dispatch_menu_action(id); };
  toolbar::install_toolbar_hooks();
  status::install_status_hooks();
  auto& remount = remount_hooks();
  // The order matters: the resets come before the table is emptied, and the edit actions are
  // restored last because clear_actions removes every entry, theirs included.
  remount.clear_app_menus = [] {
    reset_menus();
    toolbar::reset_toolbars();
    shortcuts::reset_shortcuts();
    clear_actions();
    restore_edit_actions();
  };
  remount.clear_status_items = [] { status::reset_status(); };
  auto& automation = automation_hooks();
  automation.app_menu_model = [] { return app_menu_model(); };
  automation.invoke_undo = [](bool redo) { return invoke_undo(redo); };
  automation.inline_search_host = [] { return inline_search_host(); };
}

}  // namespace qiv_core::menu
