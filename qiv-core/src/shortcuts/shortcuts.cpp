// Launcher shortcuts and their actions.
#include "qiv_core/shortcuts/shortcuts.hpp"

#include <algorithm>
#include <map>
#include <memory>

#include "qiv_core/menu/actions.hpp"
#include "qiv_core/menu/menu.hpp"
#include "qiv_core/menu/messages.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_process/log.hpp"
#include "qiv_spec/registry.hpp"

namespace qiv_core::shortcuts {
namespace {

namespace msg = menu::messages;

struct State {
  // Declared entries come first and win over current ones with the same identifier; see
  // launcher_shortcuts.
  std::vector<LauncherShortcut> declared;
  std::vector<LauncherShortcut> current;
  std::map<std::string, std::uint64_t, std::less<>> actions;  // identifier → action id
  std::shared_ptr<const std::function<void(const std::string&)>> handler;
};

State& state() {
  thread_local State s;
  return s;
}

void run(const std::string& identifier) {
  // The local copy keeps the function alive if the handler replaces itself through
  // set_shortcut_handler while it runs.
  auto handler = state().handler;
  if (handler) (*handler)(identifier);
}

// Only warns: an entry with a bad identifier stays in the list and is sent with the others.
void warn_bad(const std::vector<LauncherShortcut>& list) {
  for (const auto& s : list)
    if (!valid_identifier(s.identifier))
      qiv_process::log::warn(msg::kShortcutsTarget, fmt::runtime(msg::kBadShortcutId), s.identifier);
}

// Sends the merged list, not just the half that changed, then installs the dock menu again.
void send() {
  auto all = launcher_shortcuts();
  try_with_tree([&](TreeOps& t) { t.set_launcher_shortcuts(all); });
  menu::install_dock_menu();
}

}  // namespace

bool valid_identifier(std::string_view id) {
  // Compares explicit ASCII ranges, so the result does not depend on the locale.
  return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

void declare_static(std::vector<LauncherShortcut> list) {
  warn_bad(list);
  state().declared = std::move(list);
  send();
}

void set_launcher_shortcuts(std::vector<LauncherShortcut> list) {
  warn_bad(list);
  state().current = std::move(list);
  send();
}

std::vector<LauncherShortcut> launcher_shortcuts() {
  const auto& s = state();
  std::vector<LauncherShortcut> all = s.declared;
  // Checks against the growing result, so repeats within current are dropped too: declared a with
  // current a, b, b gives a, b.
  for (const auto& c : s.current)
    if (std::none_of(all.begin(), all.end(), [&](const LauncherShortcut& d) { return d.identifier == c.identifier; }))
      all.push_back(c);
  return all;
}

std::vector<qiv_spec::MenuItem> shortcut_menu_items() {
  std::vector<qiv_spec::MenuItem> items;
  for (const auto& s : launcher_shortcuts()) {
    qiv_spec::MenuEntry e;
    e.title = s.title;
    e.identifier = s.identifier;
    e.icon = s.icon;
    e.action = action_for(s.identifier);
    items.emplace_back(std::move(e));
  }
  return items;
}

std::uint64_t action_for(std::string_view identifier) {
  auto& actions = state().actions;
  // An id is reused only while the menu registry still knows it; a forgotten one is registered
  // anew and replaces the old entry.
  if (auto it = actions.find(identifier); it != actions.end() && menu::has_action(it->second)) return it->second;
  std::string id(identifier);
  // Captures an owned string because the view may be gone when the action runs. The handler is
  // looked up at that time, so one set later is still used.
  std::uint64_t action = menu::register_menu_action([id] { run(id); });
  actions[id] = action;
  return action;
}

void set_shortcut_handler(std::function<void(const std::string& identifier)> handler) {
  // An empty function is stored as null, which run skips; calling it would throw.
  state().handler = handler ? std::make_shared<const std::function<void(const std::string&)>>(std::move(handler)) : nullptr;
}

bool activate(std::string_view identifier) {
  auto all = launcher_shortcuts();
  // Checked before action_for, which would otherwise register an action for any identifier it is
  // given.
  if (std::none_of(all.begin(), all.end(), [&](const LauncherShortcut& s) { return s.identifier == identifier; })) {
    qiv_process::log::warn(msg::kShortcutsTarget, fmt::runtime(msg::kUnknownShortcut), qiv_spec::quoted_kind(identifier));
    return false;
  }
  return menu::dispatch_menu_action(action_for(identifier));
}

void reset_shortcuts() {
  auto& s = state();
  // The registered actions must be forgotten before the map is cleared, since it holds their ids.
  // The declared list and the handler stay, and nothing is sent.
  for (const auto& [_, id] : s.actions) menu::forget_action(id);
  s.actions.clear();
  s.current.clear();
}

}  // namespace qiv_core::shortcuts
