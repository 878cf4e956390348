#pragma once
// The registry of windows: the primary window that launch adopts, further windows opened from
// a content factory, the preferences window, about and check-for-updates, focus and the
// current window, closing with its veto, tear-down and quitting after the last primary window.
//
//   qiv_core::windows::register_new_window([] { return AnyPiece(Document{}); });
//   auto handle = qiv_core::windows::open_new_window();   // none without a factory
//
// Everything here runs on the main thread; per-thread state.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qiv_core/build/any_piece.hpp"
#include "qiv_core/rnode.hpp"
#include "qiv_core/windows/window_handle.hpp"
#include "qiv_reactive/scope.hpp"
#include "qiv_reactive/signal.hpp"
#include "qiv_spec/node_id.hpp"
#include "qiv_spec/platform_records.hpp"
#include "qiv_spec/window.hpp"

namespace qiv_core::windows {

using ContentFactory = std::function<AnyPiece()>;
using qiv_reactive::Scope;

enum class Origin : std::uint8_t { Native, Hosted, Cover };

// The launch options after launch's changes; new windows start from them.
void set_launch_options(qiv_spec::WindowOptions options);
std::optional<qiv_spec::WindowOptions> launch_options();

void adopt_initial_window(RNode root, Scope scope);
// `register` in the design; appends a focused record and bumps the focus revision.
void register_window(RNode root, std::optional<std::string> key, std::uint8_t kind, Scope scope, Origin origin);
// Opens a window (or focuses the open one with the same key) and builds the factory into it.
std::optional<WindowHandle> open_window(const ContentFactory& factory, const qiv_spec::WindowOptions& options);

void register_new_window(ContentFactory factory);
std::optional<WindowHandle> open_new_window();
std::optional<WindowHandle> open_new_window_for_group(std::string_view group);
// Unregistered when the calling scope is disposed.
void register_tab_new(std::string group, std::function<void()> callback);
void register_preferences(ContentFactory factory, qiv_spec::WindowOptions options);
bool open_preferences();
void register_about(std::function<void()> callback);
bool open_about();
void register_check_for_updates(std::function<void()> callback);
bool check_for_updates();
// Whether the application registered these openers (a backend's default menu offers only those).
bool has_new_window();
bool has_preferences();
bool has_about();
bool has_check_for_updates();

void wire_window_events(RNode root);
// The backend asks before a user close; true lets the window close. A close-request handler
// vetoes and runs posted; a failure inside still lets the window close.
bool native_close_requested(RNode root);
// The same for a backend that names windows by NodeId (the primary may be NodeId::none()).
bool native_close_requested_id(qiv_spec::NodeId root);
void teardown(RNode root);
// Tears down every open window with quitting set (WillTerminate from the backend does this
// when the engine's own quit did not).
void teardown_remaining();
void quit();
void reset_windows();

std::optional<WindowHandle> current_window();
std::optional<WindowHandle> focused_window();
std::optional<WindowHandle> initial_window();
std::optional<WindowHandle> window_by_key(std::string_view key);
std::optional<RNode> focused_root();
std::optional<RNode> window_root_by_key(std::string_view key);
std::optional<Scope> focused_scope();
// The focused window's content scope (or none), then the root scope.
std::vector<Scope> focused_scope_chain();
qiv_reactive::Signal<std::uint64_t> focus_revision();
std::optional<std::uint8_t> window_kind_of(RNode root);
std::size_t open_window_count();
std::size_t primary_window_count();
bool native_window_tabs();
void group_windows(const std::vector<RNode>& roots);
std::vector<qiv_spec::Monitor> monitors();
// The window being built right now (toolbars attach to it), if any.
std::optional<RNode> building_window();
// Makes `root` the window being built for its lifetime; the previous one comes back after.
class BuildingWindow {
 public:
  explicit BuildingWindow(RNode root);
  ~BuildingWindow();
  BuildingWindow(const BuildingWindow&) = delete;
  BuildingWindow& operator=(const BuildingWindow&) = delete;

 private:
  std::optional<RNode> saved_;
};

void remember_frame(RNode root, std::string name);
void save_remembered_frames();
qiv_reactive::Signal<qiv_spec::WindowState> state_rail(RNode root);

std::uint64_t new_window_action_id();
std::uint64_t preferences_action_id();
std::uint64_t about_action_id();
std::uint64_t check_for_updates_action_id();

// Where later subsystems plug in; each is empty (a no-op) until installed.
struct WindowHooks {
  // 0: keep running exactly while status items exist (default), 1: keep running, 2: quit when
  // the last window closes (the status-item machinery answers).
  std::function<std::uint8_t()> keep_running_policy;
  // Frame clock and toolbar machinery forget a closed window.
  std::function<void(RNode root)> forget_frames;
  std::function<void(RNode root)> forget_toolbar;
  // Tab groups of the backend (native tabbing).
  std::function<bool()> native_tabs;
};
WindowHooks& hooks();

}  // namespace qiv_core::windows
