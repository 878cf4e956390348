// Standard menus of a menu-bar style, composing the menu bar, shapes and ids, and shortcut
// collisions.
#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "qiv_core/edit_commands.hpp"
#include "qiv_core/menu/actions.hpp"
#include "qiv_core/menu/menu.hpp"
#include "qiv_core/menu/messages.hpp"
#include "qiv_core/windows/windows.hpp"
#include "qiv_localization/catalog.hpp"
#include "qiv_process/log.hpp"
#include "qiv_spec/registry.hpp"

namespace qiv_core::menu {
namespace {

using qiv_spec::MenuEntry;
using qiv_spec::Shortcut;
using qiv_spec::StandardAction;
using qiv_spec::Submenu;

std::uint8_t byte_of(MenuBarRole role) { return static_cast<std::uint8_t>(role); }

// The title is translated when the entry is built, so an entry made earlier keeps its old
// language. No action id is set here; the standard action identifies the command.
MenuItem standard(std::string_view key, StandardAction action, std::optional<Shortcut> shortcut = std::nullopt) {
  MenuEntry e;
  e.title = qiv_localization::t(key);
  e.standard = action;
  e.shortcut = std::move(shortcut);
  return e;
}

Shortcut primary(const char* key, bool shift = false) {
  Shortcut s = Shortcut::primary_of(qiv_spec::ShortcutKey(key));
  s.shift = shift;
  return s;
}

// The configured name wins, then the launch title, then the fixed fallback; empty strings are
// passed over.
std::string app_name() {
  if (auto options = windows::launch_options()) {
    if (options->app_name && !options->app_name->empty()) return *options->app_name;
    if (!options->title.empty()) return options->title;
  }
  return "Qiv";
}

// Drops underscores anywhere, lowercases byte by byte and trims both ends, so " _File " becomes
// "file". The casts to unsigned char are needed because the character functions are undefined for
// negative values.
std::string trimmed_folded(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != '_') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!out.empty() && space(out.back())) out.pop_back();
  std::size_t start = 0;
  while (start < out.size() && space(out[start])) ++start;
  return out.substr(start);
}

// ---- walking entries in menu order

template <class F>
void each_entry(std::vector<MenuItem>& items, F&& f) {
  for (auto& item : items) {
    if (auto* e = std::get_if<MenuEntry>(&item.value)) f(*e);
    else if (auto* s = std::get_if<Submenu>(&item.value)) each_entry(s->items, f);
  }
}
// The const overload lets read-only walks hand out const entries; resolve_shortcuts selects it
// with std::as_const.
template <class F>
void each_entry(const std::vector<MenuItem>& items, F&& f) {
  for (const auto& item : items) {
    if (const auto* e = item.entry()) f(*e);
    else if (const auto* s = item.sub()) each_entry(s->items, f);
  }
}

// Action ids and the enabled flag are left out on purpose of the comparison: entries that differ
// only there count as the same shape and can be rebound.
bool same_entry_shape(const MenuEntry& a, const MenuEntry& b) {
  return a.title == b.title && a.identifier == b.identifier && a.shortcut == b.shortcut && a.role == b.role &&
         a.standard == b.standard;
}

// Pairs entries by position, so it is meaningful only for menus of the same shape; the bound on
// both sizes merely keeps the indexes valid.
void rebind_into(const std::vector<MenuItem>& installed, std::vector<MenuItem>& next) {
  for (std::size_t i = 0; i < next.size() && i < installed.size(); ++i) {
    if (auto* e = std::get_if<MenuEntry>(&next[i].value)) {
      const MenuEntry* old = installed[i].entry();
      // Nothing to move if either side has no action or both already share the id.
      if (!old || old->action == 0 || e->action == 0 || old->action == e->action) continue;
      // Only ids of the table move: the registry's fixed ids name no closure.
      auto action = action_of(e->action);
      if (!action || !action_of(old->action)) continue;
      // The closure was copied out above, so the new id can be forgotten once the old id holds it.
      // With old id 12 and new id 30, 12 now runs the new closure and the entry is renumbered to
      // 12.
      rebind_action(old->action, std::move(*action));
      forget_action(e->action);
      e->action = old->action;
    } else if (auto* s = std::get_if<Submenu>(&next[i].value)) {
      if (const auto* old = installed[i].sub()) rebind_into(old->items, s->items);
    }
  }
}

}  // namespace

// ---- styles and stock menus

std::vector<MenuBarRole> MenuBarStyle::leading() const { return {MenuBarRole::File, MenuBarRole::Edit, MenuBarRole::View}; }

// The order given is the order in the bar. A role without a stock menu, such as Window or App,
// appears only if the application supplies that submenu.
std::vector<MenuBarRole> MenuBarStyle::trailing() const {
  switch (ordinal) {
    case 0: return {MenuBarRole::Window, MenuBarRole::Help};
    case 2: return {MenuBarRole::App, MenuBarRole::Help};
    default: return {MenuBarRole::Help};
  }
}

// Gives nothing for roles that have no default content. Help can come back with an empty item
// list, which standard_menu_bar_for then leaves out.
std::optional<Submenu> MenuBarStyle::stock(MenuBarRole role) const {
  Submenu s;
  s.role = byte_of(role);
  switch (role) {
    case MenuBarRole::Edit:
      s.items = {standard("qiv_undo", StandardAction::Undo, primary("z")),
                 standard("qiv_redo", StandardAction::Redo, primary("z", true)),
                 MenuItem::separator(),
                 standard("qiv_cut", StandardAction::Cut, primary("x")),
                 standard("qiv_copy", StandardAction::Copy, primary("c")),
                 standard("qiv_paste", StandardAction::Paste, primary("v")),
                 standard("qiv_delete", StandardAction::Delete),
                 standard("qiv_select_all", StandardAction::SelectAll, primary("a"))};
      break;
    case MenuBarRole::View: s.items = {standard("qiv_fullscreen", StandardAction::EnterFullScreen)}; break;
    case MenuBarRole::Help:
      // About and the update check go under Help only for styles without an application menu.
      if (!has_application_menu()) {
        qiv_localization::FArgs args;
        args.emplace_back("app", qiv_localization::into_farg(app_name()));
        MenuEntry about;
        about.title = qiv_localization::strip_isolates(
            qiv_localization::format_in(qiv_localization::locale().get_untracked(), "qiv_about_app", args));
        about.standard = StandardAction::About;
        s.items.emplace_back(std::move(about));
        if (windows::has_check_for_updates()) s.items.push_back(standard("qiv_check_for_updates", StandardAction::CheckForUpdates));
      }
      break;
    default: return std::nullopt;
  }
  s.title = role_title(role).value_or("");
  return s;
}

std::optional<std::string> role_title(MenuBarRole role) {
  switch (role) {
    case MenuBarRole::File: return qiv_localization::t("qiv_file");
    case MenuBarRole::Edit: return qiv_localization::t("qiv_edit");
    case MenuBarRole::View: return qiv_localization::t("qiv_view");
    case MenuBarRole::Window: return qiv_localization::t("qiv_window");
    case MenuBarRole::Help: return qiv_localization::t("qiv_help");
    // Roles without a title can be matched by role alone in take_slot.
    default: return std::nullopt;
  }
}

// Titles that are blank after folding match nothing, not even each other.
bool menu_titles_match(std::string_view a, std::string_view b) {
  std::string x = trimmed_folded(a);
  return !x.empty() && x == trimmed_folded(b);
}

// Removes and returns the submenu for a role, or nothing. An explicit role beats a matching title
// wherever it stands: with a roleless "Edit" first and a submenu of role Edit second, the second
// is taken.
std::optional<Submenu> take_slot(std::vector<MenuItem>& items, MenuBarRole role) {
  auto take = [&](auto pred) -> std::optional<Submenu> {
    for (auto it = items.begin(); it != items.end(); ++it) {
      const Submenu* s = it->sub();
      if (!s || !pred(*s)) continue;
      // Copied before the erase, which invalidates the pointer into the list.
      Submenu found = *s;
      items.erase(it);
      return found;
    }
    return std::nullopt;
  };
  if (auto s = take([&](const Submenu& s) { return s.role == byte_of(role); })) return s;
  auto title = role_title(role);
  if (!title) return std::nullopt;
  // 255 marks a submenu without a role; one that names another role is not claimed by its title.
  return take([&](const Submenu& s) { return s.role == 255 && menu_titles_match(s.title, *title); });
}

// Order of the bar: leading slots, the application's own items, trailing slots, then role submenus
// without a slot. For style ordinal 0, non-empty Tools, Help and File menus give File, Edit, View,
// Tools, Help; Edit and View come from stock, and Window is skipped because it has none.
std::vector<MenuItem> standard_menu_bar_for(MenuBarStyle style, const std::vector<MenuItem>& items) {
  std::vector<MenuItem> rest = items;
  auto slots = [&](const std::vector<MenuBarRole>& roles) {
    std::vector<MenuItem> out;
    for (MenuBarRole role : roles) {
      // Taking from the shared remainder ensures that a submenu is placed only once.
      std::optional<Submenu> s = take_slot(rest, role);
      if (!s) s = style.stock(role);
      // An empty submenu from the application is dropped and not replaced by the stock one, which
      // gives a way to hide a standard menu.
      if (s && !s->items.empty()) out.emplace_back(std::move(*s));
    }
    return out;
  };
  std::vector<MenuItem> bar = slots(style.leading());
  // Must run before the remainder is walked, or the trailing menus would also land among the
  // application's own items.
  std::vector<MenuItem> trailing = slots(style.trailing());
  std::vector<MenuItem> unplaced;  // role submenus the style has no slot for
  for (auto& item : rest) {
    const Submenu* s = item.sub();
    if (s && s->role != 255) unplaced.push_back(std::move(item));
    else bar.push_back(std::move(item));
  }
  bar.insert(bar.end(), trailing.begin(), trailing.end());
  bar.insert(bar.end(), unplaced.begin(), unplaced.end());
  return bar;
}

// ---- shapes and ids

bool same_shape(const std::vector<MenuItem>& a, const std::vector<MenuItem>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Equal alternatives are established first, so the entry and submenu pointers of b below
    // cannot be null. Separators match by kind alone.
    if (a[i].value.index() != b[i].value.index()) return false;
    if (const auto* e = a[i].entry()) {
      if (!same_entry_shape(*e, *b[i].entry())) return false;
    } else if (const auto* s = a[i].sub()) {
      const Submenu* t = b[i].sub();
      if (s->title != t->title || s->role != t->role || !same_shape(s->items, t->items)) return false;
    }
  }
  return true;
}

// Entries without an action are skipped, and an id used twice is listed twice.
std::vector<std::uint64_t> collect_ids(const std::vector<MenuItem>& items) {
  std::vector<std::uint64_t> ids;
  each_entry(items, [&](const MenuEntry& e) {
    if (e.action) ids.push_back(e.action);
  });
  return ids;
}

std::vector<MenuItem> blank_ids(std::vector<MenuItem> items) {
  each_entry(items, [](MenuEntry& e) { e.action = 0; });
  return items;
}

// The argument next stays unchanged, but the action table does not: closures move to the installed
// ids and the replaced ids are forgotten. The returned menu must be used from then on.
std::vector<MenuItem> rebind_menu(const std::vector<MenuItem>& installed, const std::vector<MenuItem>& next) {
  std::vector<MenuItem> out = next;
  rebind_into(installed, out);
  return out;
}

// ---- shortcut collisions

std::string shortcut_text(const Shortcut& s) {
  // The fixed order of modifiers makes this text usable as a collision key. Primary and shift with
  // "z" give "Ctrl+Shift+Z".
  std::string out;
  if (s.primary) out += "Ctrl+";
  if (s.control) out += "Super+";
  if (s.shift) out += "Shift+";
  if (s.alt) out += "Alt+";
  std::string key = s.key.name;
  // Only single letters are raised, so "s" and "S" collide while names such as "," stay as they
  // are.
  if (key.size() == 1 && std::isalpha(static_cast<unsigned char>(key[0])))
    key[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
  return out + key;
}

std::vector<MenuItem> resolve_shortcuts(std::vector<MenuItem> items) {
  // The owner of each key: the first enabled entry in menu order, else the first one.
  std::map<std::string, const MenuEntry*> owner;
  std::map<std::string, const MenuEntry*> first;
  // The stored pointers refer into items, which must not grow or shrink until the function
  // returns.
  each_entry(std::as_const(items), [&](const MenuEntry& e) {
    if (!e.shortcut || e.shortcut->key.name.empty()) return;
    std::string key = shortcut_text(*e.shortcut);
    // emplace keeps an existing value, so the earliest entry in menu order wins in both maps.
    first.emplace(key, &e);
    if (e.enabled) owner.emplace(key, &e);
  });
  // Fills in keys whose entries are all disabled. If a disabled Save and a later enabled Sync both
  // use Ctrl+S, Sync is already the owner here and Save loses its shortcut.
  for (const auto& [key, e] : first) owner.emplace(key, e);
  // Kept for the life of the thread: each key is warned about once, while later collisions on it
  // are still resolved without a message.
  thread_local std::set<std::string> warned;
  std::vector<std::pair<std::string, std::string>> losers;  // (key, title)
  std::map<std::string, std::string> owner_title;
  for (const auto& [key, e] : owner) owner_title[key] = e->title;
  // Walk again, identifying entries by order (the pointers above are into `items`).
  std::set<const MenuEntry*> owners;
  for (const auto& [_, e] : owner) owners.insert(e);
  std::vector<MenuEntry*> drop;
  each_entry(items, [&](MenuEntry& e) {
    if (!e.shortcut || e.shortcut->key.name.empty() || owners.contains(&e)) return;
    std::string key = shortcut_text(*e.shortcut);
    if (warned.insert(key).second)
      qiv_process::log::warn(messages::kMenuTarget, fmt::runtime(messages::kShortcutTaken), key,
                             qiv_spec::quoted_kind(owner_title[key]), qiv_spec::quoted_kind(e.title));
    drop.push_back(&e);
  });
  // Losing entries stay in the menu and keep their action; only the shortcut is removed.
  for (MenuEntry* e : drop) e->shortcut.reset();
  return items;
}

}  // namespace qiv_core::menu
