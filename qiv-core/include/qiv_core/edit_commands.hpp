#pragma once
// The standard edit commands (cut, copy, paste, select all), undo and redo, and "find": one
// edit handler and one undo handler per thread, the menu action ids that stand for them, and
// the search fields that pages place in windows.
//
//   qiv_core::set_undo_handler([&](bool redo) { redo ? history.redo() : history.undo(); });
//   qiv_core::invoke_undo(false);   // true: a handler ran
//
// A handler replaced while it runs finishes with the one it was called with. Main thread only.

#include <cstdint>
#include <functional>
#include <optional>

#include "qiv_core/rnode.hpp"
#include "qiv_spec/event.hpp"

namespace qiv_core {

using EditHandler = std::function<void(qiv_spec::EditCommandKind command)>;
using UndoHandler = std::function<void(bool redo)>;

// Installing replaces the previous handler; an empty function clears the slot.
void set_edit_handler(EditHandler handler);
void set_undo_handler(UndoHandler handler);

// Runs the handler inside one batch; false when none is installed.
bool invoke_edit(qiv_spec::EditCommandKind command);
void dispatch_edit_invoke(qiv_spec::EditCommandKind command);
bool invoke_undo(bool redo);
void dispatch_undo_invoke(bool redo);

// Menu actions for the commands, registered once per thread and kept across menu resets and
// remounts (registered again under the same id), so menus built at different times agree.
std::uint64_t edit_action_id(qiv_spec::EditCommandKind command);
std::uint64_t undo_action_id(bool redo);
// Whether an id is one of those (menu resets leave them alone).
bool is_edit_action_id(std::uint64_t id);
// Registers the cached ids again after the action table was cleared.
void restore_edit_actions();

// Search fields: the window is the current page window at registration.
void register_search_host(RNode node);
void unregister_search_host(RNode window, RNode node);
// The last host registered for the focused window.
std::optional<RNode> inline_search_host();
// The focused window's toolbar search first, else its last search host.
void focus_search();
void reset_search_hosts();

}  // namespace qiv_core
