#pragma once
// Window toolbars composed from contributions. Any piece (a page most often) contributes items
// for the window it is built in; once per reactive turn the engine merges each window's
// contributions (gated ones only while their page is shown), orders them by placement and
// sends the backend only the differences: removes, moves of the items outside the longest
// increasing subsequence, inserts, in-place patches and replacements.
//
//   auto id = qiv_core::toolbar::register_contribution("editor", {item});
//   qiv_core::toolbar::update_contribution(id, {item, other});   // sent as a diff
//
// Action ids stay while the window, the item id and the menu path stay: the slot is rebound
// to the new closure, and only departed ids are forgotten. Values the user reports update the
// engine's copy first (nothing is sent back) and then run the item's handler in one batch.
// Main thread only; per-thread tables.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qiv_core/rnode.hpp"
#include "qiv_core/toolbar/page_context.hpp"
#include "qiv_spec/toolbar.hpp"

namespace qiv_core::toolbar {

// A contributed item: the record (its `action` is assigned by the engine) with its code.
struct Item {
  qiv_spec::ToolbarItem item;
  std::function<void()> action;                                    // buttons, labels, menus
  std::map<std::string, std::function<void()>> entry_actions;      // menu entries by path ("0", "2/1")
  std::function<void(const qiv_spec::ToolbarValue&)> on_value;     // toggles, segments, search
};
using Items = std::vector<Item>;

// The window of a document's contributions, which may move to another window.
class DocumentWindow {
 public:
  // `new` in the design.
  static DocumentWindow make(RNode window);
  void set(RNode window) const;
  std::optional<RNode> get() const;
  bool operator==(const DocumentWindow& other) const { return cell_ == other.cell_; }

 private:
  struct Cell {
    std::optional<RNode> window;
  };
  std::shared_ptr<Cell> cell_;
};

// ---- contributions (unregistered when the current scope is disposed)
std::uint64_t register_contribution(std::string owner, Items items);
std::uint64_t register_contribution_gated(std::string owner, Items items, PageGate gate);
std::uint64_t register_document_contribution(std::string owner, Items items, DocumentWindow window,
                                             PageGate gate = nullptr);
void update_contribution(std::uint64_t id, Items items);
// New labels (item id → label) for some of a contribution's items.
void relabel_contribution(std::uint64_t id, const std::vector<std::pair<std::string, std::string>>& labels);
void unregister_contribution(std::uint64_t id);
// `Contribution::window`: the window it belongs to now.
std::optional<RNode> contribution_window(std::uint64_t id);

// ---- composition
// Recomposes at the end of the current turn (once, however often it is asked).
void chrome_changed();
void recompose_windows();
// Drops a closed window's contributions, model and action ids (no backend calls).
void forget_window(RNode window);
void reset_toolbars();

// ---- what the user does
// The item's value reaches the engine's copy, then its handler; false for an unknown item or
// a value that does not fit it (a segment past the end).
bool dispatch_toolbar_value(RNode window, std::string_view item, const qiv_spec::ToolbarValue& value);
// As the backend reports it: a `ToolbarInput` event for the window's root (automation).
void synthesize_toolbar_value(RNode window, std::string item, qiv_spec::ToolbarValue value);
// The focused (else current) window's toolbar search; false when it has none.
bool focus_toolbar_search(std::optional<RNode> window = std::nullopt);
// Shows or hides the window's sidebar: the backend first, else the installed hook.
bool toggle_sidebar(std::optional<RNode> window = std::nullopt);
// The id of the standard sidebar button ("qiv::sidebar_toggle").
inline constexpr std::string_view kSidebarToggleId = "qiv::sidebar_toggle";

// ---- the engine's copy of what the backend shows
std::optional<std::vector<qiv_spec::ToolbarItem>> toolbar_model(RNode window);
// "2/0/1": the composed item's index, then menu entry indexes; none for an unknown id.
std::optional<std::string> resolve_slot(std::uint64_t action);
// Sends a patch for the current chrome's window (or one given) and applies it to the model.
void patch_toolbar(const qiv_spec::ToolbarPatch& patch);
void patch_chrome(const Chrome& chrome, const qiv_spec::ToolbarPatch& patch);

// Where later subsystems plug in.
struct Hooks {
  // The window's sidebar when the backend toggles none (navigation fills it).
  std::function<bool(RNode window)> toggle_sidebar;
};
Hooks& hooks();

// Routes `ToolbarInput` events, window tear-down and automation's toolbar reads here (once
// per thread; launch calls it).
void install_toolbar_hooks();

}  // namespace qiv_core::toolbar
