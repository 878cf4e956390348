#pragma once
// Where later subsystems plug into the event pump and the tree's life cycle. Each hook is
// empty until its subsystem installs it; an empty hook makes its step a no-op (completion
// events without a hook are dropped, a menu action without one is reported missing).

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "qiv_core/rnode.hpp"
#include "qiv_geometry/size.hpp"
#include "qiv_spec/anim.hpp"
#include "qiv_spec/props.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_spec/event.hpp"
#include "qiv_spec/node_id.hpp"

namespace qiv_core {

struct PumpHooks {
  // Pass start: images whose release was deferred; navigation's pending route report.
  std::function<void()> release_deferred_images;
  std::function<void()> report_pending_route;
  // Queue drained: navigation route changes and the system back action.
  std::function<void()> report_route_changes;
  std::function<void()> sync_system_back;
  // Completion events of pending work, addressed to no node.
  std::function<void(const qiv_spec::Event&)> presented;
  std::function<void(const qiv_spec::Event&)> image_result;
  // Menu actions: runs the registered action for the id; false when there is none.
  std::function<bool(std::uint64_t action)> menu_action;
  std::function<void(qiv_spec::NodeId, const qiv_spec::Event&)> toolbar_input;
  // A backend's report about status items for the application (`Control` "statusitem:…").
  std::function<void(const qiv_spec::Event&)> status_report;
  std::function<void()> system_back;
  std::function<void(const qiv_spec::Event&)> lifecycle;
  // The gesture recogniser: one pointer event in, the (node, event) pairs to dispatch out.
  std::function<std::vector<EventPair>(qiv_spec::NodeId, const qiv_spec::Event&)> recognize;
  std::function<void(const qiv_spec::Event&)> pointer_changed;
};

// Resets run by uninstall_tree / prepare_remount, in their documented order.
struct RemountHooks {
  std::function<void()> clear_navigation;       // install, uninstall, remount
  std::function<void()> note_appearance;        // install
  std::function<void()> reset_images;           // uninstall, remount
  std::function<void()> reset_windows;          // uninstall, remount
  std::function<void()> clear_status_items;     // uninstall, remount
  std::function<void()> clear_lifecycle_handlers;  // remount
  std::function<void()> clear_app_menus;        // remount
  std::function<void()> clear_lists;            // install, uninstall, remount
};

// Services of later subsystems that tree operations consult.
struct TreeHooks {
  // The root of the focused window (windows); none: window entry 0 is the one of interest.
  std::function<std::optional<RNode>()> focused_window;
  // Frame hooks of the layout engine: whether a node's size changes are reported as Resized
  // events, and the patch (if any) a node wants for a new size.
  std::function<bool(RNode)> reports_frames;
  std::function<std::optional<qiv_spec::Props>(RNode, qiv_geometry::Size)> frame_patch;
  // A list or outline node was placed (size_changed: moved by more than 0.25 points), and
  // the end of a layout pass (outline then list live cells re-laid out).
  // Both run inside the layout pass, with the tree borrowed: they get it.
  std::function<void(TreeOps&, RNode, bool size_changed)> list_placed;
  std::function<void(TreeOps&)> relayout_cells;
  // A node is being removed: lists and outlines dispose their cells' scopes and answer the
  // cell nodes to remove with it.
  std::function<std::vector<RNode>(RNode)> cells_of_removed;
  // The list or outline node hosting a cell node that has no parent (lookups walk on there).
  std::function<std::optional<RNode>(RNode cell)> cell_host;
  // The live cells a list or outline node hosts (direction changes reach them).
  std::function<std::vector<RNode>(RNode host)> live_cells;
};

// The motion layer's current implicit animation, used for patches and frames.
void set_current_implicit_animation(std::optional<qiv_spec::AnimSpec> anim);
const std::optional<qiv_spec::AnimSpec>& current_implicit_animation();

// This thread's hooks.
TreeHooks& tree_hooks();
PumpHooks& pump_hooks();
RemountHooks& remount_hooks();

}  // namespace qiv_core
