#pragma once
// What automation asks of the subsystems that plug in beside it: motion, undo, menus,
// toolbars, the navigation surface's search, navigation and presentations (lists and outlines
// answer through their own automation functions in qiv_core/list).
// Each subsystem fills its entries when it is installed. An empty entry makes the automation
// step fail with its own text ("no undo stack installed", "menu: no item …", "no route …"),
// never succeed; `transitions_settled` alone reads empty as settled (nothing animates).
//
//   qiv_core::automation_hooks().invoke_undo = [](bool redo) { return stack.run(redo); };

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qiv_core/rnode.hpp"
#include "qiv_spec/menu.hpp"
#include "qiv_spec/toolbar.hpp"

namespace qiv_core {

// The presentation waiting for an answer.
struct PendingPresentation {
  std::string kind;   // "alert", "sheet", "open_panel", ...
  std::string title;
};

struct PresentationAnswer {
  std::optional<std::uint64_t> button;
  std::optional<std::string> text;
  std::optional<std::string> path;  // absolute
  bool dismiss = false;
};

struct AutomationHooks {
  // ---- motion: transitions and implicit animations have come to rest (empty: settled).
  std::function<bool()> transitions_settled;

  // ---- undo: runs undo (redo: true); false when there is no undo stack.
  std::function<bool(bool redo)> invoke_undo;

  // ---- menus: the application menu as the engine keeps it. Actions are dispatched as the
  // backend does, with an `Action` event for the application.
  std::function<std::vector<qiv_spec::MenuItem>()> app_menu_model;

  // ---- toolbars: the items of a window's toolbar (its root); values are dispatched as
  // `ToolbarInput` events for that root.
  std::function<std::optional<std::vector<qiv_spec::ToolbarItem>>(RNode window_root)> toolbar_model;
  // The node of the navigation surface's search, when it hosts one ("qiv::search"); it takes
  // `SearchChanged` and `SearchSubmitted` events.
  std::function<std::optional<RNode>()> inline_search_host;

  // ---- navigation: false when no route matched / nothing was popped.
  std::function<bool(const std::string& route)> navigate;
  std::function<bool()> nav_back;
  // The navigation host's own back action (a native back button); false when there is none.
  std::function<bool()> native_back;
  std::function<std::optional<std::string>()> current_route;
  // Set by the recorder; navigation calls it through `notify_route_changed`.
  std::function<void(const std::string& route)> route_observer;

  // ---- presentations: "native" or "scripted" (the error text otherwise), the one waiting
  // for an answer, answering it (false: none waits), and the directory relative paths of an
  // answer are joined to.
  std::function<std::expected<void, std::string>(std::string_view mode)> set_presentation_mode;
  std::function<std::optional<PendingPresentation>()> pending_presentation;
  std::function<bool(const PresentationAnswer& answer)> respond_presentation;
  std::function<std::string()> app_temp_dir;
};

// This thread's hooks (the main thread's are the ones that count).
AutomationHooks& automation_hooks();

// Navigation calls this after every route change ("" for the root route).
void notify_route_changed(const std::string& route);

}  // namespace qiv_core
