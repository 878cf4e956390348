// The edit and undo handlers, their menu actions, and search hosts.
#include "qiv_core/edit_commands.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "qiv_core/menu/actions.hpp"
#include "qiv_core/toolbar/toolbar.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_core/windows/windows.hpp"
#include "qiv_reactive/runtime.hpp"

namespace qiv_core {
namespace {

struct State {
  std::shared_ptr<const EditHandler> edit;
  std::shared_ptr<const UndoHandler> undo;
  // Zero means not registered yet. Once given, an id stays in its slot, so later requests return
  // the same one.
  std::array<std::uint64_t, 4> edit_ids{};  // by command byte
  std::array<std::uint64_t, 2> undo_ids{};  // undo, redo
  std::vector<std::pair<RNode, RNode>> search_hosts;  // (window, node), registration order
};

State& state() {
  thread_local State s;
  return s;
}

// The action looks up the handler when it runs, not when it is built. Replacing the handler
// therefore needs no new action or id.
menu::MenuAction edit_action(qiv_spec::EditCommandKind command) {
  return [command] { (void)invoke_edit(command); };
}
menu::MenuAction undo_action(bool redo) {
  return [redo] { (void)invoke_undo(redo); };
}

// Prefers the focused window and falls back to the current one; empty when neither exists.
std::optional<RNode> focused_window_root() {
  if (auto root = windows::focused_root()) return root;
  if (auto current = windows::current_window()) return current->root();
  return std::nullopt;
}

}  // namespace

void set_edit_handler(EditHandler handler) {
  // An empty handler clears the slot, after which invoke_edit returns false.
  state().edit = handler ? std::make_shared<const EditHandler>(std::move(handler)) : nullptr;
}
void set_undo_handler(UndoHandler handler) {
  state().undo = handler ? std::make_shared<const UndoHandler>(std::move(handler)) : nullptr;
}

// The handler runs through its own reference, so replacing the slot meanwhile is safe.
bool invoke_edit(qiv_spec::EditCommandKind command) {
  std::shared_ptr<const EditHandler> handler = state().edit;
  if (!handler) return false;
  // The handler runs inside one reactive batch. The true returned afterwards says that a handler
  // ran, not that it changed something.
  qiv_reactive::batch([&] { (*handler)(command); });
  return true;
}
void dispatch_edit_invoke(qiv_spec::EditCommandKind command) { (void)invoke_edit(command); }

bool invoke_undo(bool redo) {
  std::shared_ptr<const UndoHandler> handler = state().undo;
  if (!handler) return false;
  qiv_reactive::batch([&] { (*handler)(redo); });
  return true;
}
void dispatch_undo_invoke(bool redo) { (void)invoke_undo(redo); }

std::uint64_t edit_action_id(qiv_spec::EditCommandKind command) {
  auto index = static_cast<std::size_t>(command);
  // Guards the four-slot array. The 0 returned for other commands is not a valid id, as
  // is_edit_action_id also assumes.
  if (index >= 4) return 0;
  auto& id = state().edit_ids[index];
  if (id == 0) id = menu::register_menu_action(edit_action(command));
  return id;
}

// Slot 0 is undo and slot 1 is redo; restore_edit_actions relies on this order when it passes i ==
// 1.
std::uint64_t undo_action_id(bool redo) {
  auto& id = state().undo_ids[redo ? 1 : 0];
  if (id == 0) id = menu::register_menu_action(undo_action(redo));
  return id;
}

bool is_edit_action_id(std::uint64_t id) {
  // Slots not yet registered hold 0, so without this test a zero id would match them.
  if (id == 0) return false;
  const auto& s = state();
  return std::find(s.edit_ids.begin(), s.edit_ids.end(), id) != s.edit_ids.end() ||
         std::find(s.undo_ids.begin(), s.undo_ids.end(), id) != s.undo_ids.end();
}

// Puts back actions that the menu registry no longer has, under their old ids, so ids already
// handed out work again. Slots that were never registered are skipped.
void restore_edit_actions() {
  const auto& s = state();
  for (std::size_t i = 0; i < s.edit_ids.size(); ++i)
    if (s.edit_ids[i] && !menu::has_action(s.edit_ids[i]))
      menu::rebind_action(s.edit_ids[i], edit_action(static_cast<qiv_spec::EditCommandKind>(i)));
  for (std::size_t i = 0; i < s.undo_ids.size(); ++i)
    if (s.undo_ids[i] && !menu::has_action(s.undo_ids[i])) menu::rebind_action(s.undo_ids[i], undo_action(i == 1));
}

// ---- search hosts

void register_search_host(RNode node) {
  // With no current page window the host is stored under an empty RNode. Removal compares the
  // whole pair, so unregister_search_host needs the same window value.
  auto window = toolbar::current_page_window();
  state().search_hosts.emplace_back(window.value_or(RNode{}), node);
}

void unregister_search_host(RNode window, RNode node) {
  std::erase(state().search_hosts, std::make_pair(window, node));
}

std::optional<RNode> inline_search_host() {
  auto window = focused_window_root();
  if (!window) return std::nullopt;
  const auto& hosts = state().search_hosts;
  // Searches from the back, so of several hosts in one window the latest registered wins.
  for (auto it = hosts.rbegin(); it != hosts.rend(); ++it)
    if (it->first == *window) return it->second;
  return std::nullopt;
}

void focus_search() {
  // A toolbar search field takes precedence; the inline host is tried when the toolbar reports
  // false.
  if (toolbar::focus_toolbar_search(focused_window_root())) return;
  auto host = inline_search_host();
  if (!host) return;
  try_with_tree([&](TreeOps& t) { t.focus_node(*host, true); });
  // Runs after the tree access has ended, so events and deferred work caused by the focus change
  // are handled before returning.
  pump_events();
  run_deferred();
}

void reset_search_hosts() { state().search_hosts.clear(); }

}  // namespace qiv_core
