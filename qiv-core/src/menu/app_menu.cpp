// The main menu and the dock menu as the engine installs them.
#include <algorithm>
#include <set>

#include "qiv_core/edit_commands.hpp"
#include "qiv_core/menu/actions.hpp"
#include "qiv_core/menu/menu.hpp"
#include "qiv_core/shortcuts/shortcuts.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_core/windows/windows.hpp"
#include "qiv_localization/catalog.hpp"
#include "qiv_reactive/effect.hpp"
#include "qiv_reactive/runtime.hpp"
#include "qiv_reactive/scope.hpp"

namespace qiv_core::menu {
namespace {

using qiv_spec::MenuEntry;
using qiv_spec::StandardAction;
using qiv_spec::Submenu;

// Kept per thread. The installed menu is stored even when it could not be sent, so it can go out
// later.
struct State {
  std::optional<std::vector<MenuItem>> installed;  // the menu the engine keeps
  bool sent = false;                               // a tree has it
  std::vector<MenuItem> dock_items;
  std::optional<std::vector<MenuItem>> dock_installed;
  std::optional<qiv_reactive::NodeKey> locale_watch;
};

State& state() {
  thread_local State s;
  return s;
}

// Visits entries depth first in menu order and skips separators; f may change an entry in place.
template <class F>
void each_entry(std::vector<MenuItem>& items, F&& f) {
  for (auto& item : items) {
    if (auto* e = std::get_if<MenuEntry>(&item.value)) f(*e);
    else if (auto* s = std::get_if<Submenu>(&item.value)) each_entry(s->items, f);
  }
}

// Either mark counts, the standard action or the role, so an application's own item with the
// Settings role prevents a second one from being added.
bool has_settings(std::vector<MenuItem>& items) {
  bool found = false;
  each_entry(items, [&](MenuEntry& e) {
    found |= e.standard == StandardAction::Settings || e.role == MenuBarRole::Settings;
  });
  return found;
}

// The registry's commands reach the items that stand for them; a Settings item is added when
// the application registered settings and no item is one.
std::vector<MenuItem> prepared(std::vector<MenuItem> items) {
  namespace w = windows;
  if (w::has_preferences()) {
    bool given = false;
    each_entry(items, [&](MenuEntry& e) {
      // Only the first Settings entry without an action gets the registry's id; entries with their
      // own action keep it.
      if (!given && e.standard == StandardAction::Settings && e.action == 0) {
        e.action = w::preferences_action_id();
        given = true;
      }
    });
    if (!has_settings(items)) {
      MenuEntry settings;
      settings.standard = StandardAction::Settings;
      settings.role = MenuBarRole::Settings;
      settings.action = w::preferences_action_id();
      settings.shortcut = qiv_spec::Shortcut::primary_of(qiv_spec::ShortcutKey(","));
      // The added item goes at the end of the first top-level submenu, or at the top level if
      // there is none. A separator precedes it unless that list is empty.
      auto first = std::find_if(items.begin(), items.end(), [](const MenuItem& i) { return i.sub() != nullptr; });
      std::vector<MenuItem>& into = first == items.end() ? items : std::get<Submenu>(first->value).items;
      if (!into.empty()) into.push_back(MenuItem::separator());
      into.emplace_back(std::move(settings));
    }
  }
  each_entry(items, [](MenuEntry& e) {
    // An id the application set itself wins over the registry's command.
    if (e.action != 0) return;
    if (e.standard == StandardAction::About && w::has_about()) e.action = w::about_action_id();
    if (e.standard == StandardAction::CheckForUpdates && w::has_check_for_updates())
      e.action = w::check_for_updates_action_id();
  });
  return resolve_shortcuts(std::move(items));
}

// Ids of `before` that `after` no longer holds (the edit ids stay: they live for the thread).
void forget_dropped(const std::vector<MenuItem>& before, const std::vector<MenuItem>& after) {
  // An empty after list drops every id except the edit ids. For before 5, 6, 7 and after 6, ids 5
  // and 7 are forgotten unless they are edit ids.
  auto kept = collect_ids(after);
  std::set<std::uint64_t> keep(kept.begin(), kept.end());
  for (std::uint64_t id : collect_ids(before))
    if (!keep.contains(id) && !is_edit_action_id(id)) forget_action(id);
}

bool send(const std::vector<MenuItem>& items) {
  return try_with_tree([&](TreeOps& t) { t.set_app_menu(items); });
}

// Backends title the standard menus in the current language: a new one installs again.
void watch_locale() {
  auto& s = state();
  // One watcher is enough, so later calls return here; it is made again only if its node has been
  // disposed.
  if (s.locale_watch && qiv_reactive::node_exists(*s.locale_watch)) return;
  // Created under the root scope, since a watcher owned by the scope that happens to set the menu
  // would end with it.
  qiv_reactive::Scope::root().enter([&] {
    qiv_reactive::Effect watch([first = true]() mutable {
      (void)qiv_localization::locale().get();
      // The first run is there only to read the locale and so subscribe to it; the menu is already
      // being sent by the caller.
      if (first) {
        first = false;
        return;
      }
      // Untracked, so that signals read while reinstalling do not become triggers of this effect.
      qiv_reactive::untrack([] { reinstall_app_menu(); });
    });
    s.locale_watch = watch.key();
  });
}

}  // namespace

// Keeps ids stable when a menu is rebuilt with the same shape. If Save is installed as id 12 and
// arrives as id 30, the closure of 30 moves under 12 and 30 is forgotten. The result then equals
// the installed menu and nothing is sent.
void set_app_menu(std::vector<MenuItem> items) {
  auto& s = state();
  std::vector<MenuItem> next = prepared(std::move(items));
  if (s.installed && same_shape(*s.installed, next)) {
    std::vector<MenuItem> rebound = rebind_menu(*s.installed, next);
    // Both conditions are needed: an equal menu that no tree has received yet must still be sent.
    if (rebound == *s.installed && s.sent) return;
    // Catches ids that rebinding could not carry over, such as an entry that no longer has an
    // action.
    forget_dropped(*s.installed, rebound);
    next = std::move(rebound);
  } else if (s.installed) {
    forget_dropped(*s.installed, next);
  }
  s.installed = next;
  s.sent = send(next);
  watch_locale();
}

// Sends the stored menu again without preparing or rebinding it; with no menu installed it does
// nothing.
void reinstall_app_menu() {
  auto& s = state();
  if (s.installed) s.sent = send(*s.installed);
}

std::vector<MenuItem> app_menu_model() { return state().installed.value_or(std::vector<MenuItem>{}); }
bool has_app_menu() { return state().installed.has_value(); }
bool app_menu_installed() { return state().installed.has_value() && state().sent; }

// Ids are forgotten while the menus are still stored, because the lists are the only source for
// them here. The locale watcher stays, and does nothing while no menu is installed.
void reset_menus() {
  auto& s = state();
  if (s.installed) forget_dropped(*s.installed, {});
  if (s.dock_installed) forget_dropped(*s.dock_installed, {});
  s.installed.reset();
  s.sent = false;
  s.dock_items.clear();
  s.dock_installed.reset();
  restore_edit_actions();
}

// ---- the dock menu

void set_dock_menu(std::vector<MenuItem> items) {
  state().dock_items = std::move(items);
  install_dock_menu();
}

std::vector<MenuItem> dock_menu_model() {
  std::vector<MenuItem> menu = state().dock_items;
  auto shortcut_items = shortcuts::shortcut_menu_items();
  // The separator appears only when there are items on both sides of it.
  if (!menu.empty() && !shortcut_items.empty()) menu.push_back(MenuItem::separator());
  menu.insert(menu.end(), shortcut_items.begin(), shortcut_items.end());
  return menu;
}

void install_dock_menu() {
  auto& s = state();
  std::vector<MenuItem> menu = dock_menu_model();
  // An empty optional differs from an empty menu, so the first call sends even a menu without
  // items.
  if (s.dock_installed == menu) return;
  // Recorded only after a successful send; a failed attempt is therefore repeated at the next
  // call.
  if (try_with_tree([&](TreeOps& t) { t.set_dock_menu(menu); })) s.dock_installed = std::move(menu);
}

}  // namespace qiv_core::menu
