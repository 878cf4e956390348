#pragma once
// Focus, gesture targets, popovers and scrolling over the tree's structure: the native view
// under a (decorated) node is found by single-child descent, wrappers by the opposite walk.
// Operations on a removed node do nothing and answer the neutral value.

#include <optional>
#include <string>
#include <vector>

#include "qiv_core/rnode.hpp"
#include "qiv_geometry/point.hpp"
#include "qiv_geometry/rect.hpp"
#include "qiv_geometry/size.hpp"
#include "qiv_spec/pointer.hpp"

namespace qiv_core {

class TreeOps;

// Where a scroll view should scroll to.
struct ScrollTarget {
  enum class Kind : std::uint8_t { Top, Bottom, Leading, Trailing, Offset, ElementId };
  Kind kind = Kind::Top;
  qiv_geometry::Point offset;
  std::string id;

  static ScrollTarget top() { return {Kind::Top}; }
  static ScrollTarget bottom() { return {Kind::Bottom}; }
  static ScrollTarget leading() { return {Kind::Leading}; }
  static ScrollTarget trailing() { return {Kind::Trailing}; }
  static ScrollTarget at(double x, double y) { return {Kind::Offset, {x, y}}; }
  static ScrollTarget element(std::string id) { return {Kind::ElementId, {}, std::move(id)}; }
  bool operator==(const ScrollTarget&) const = default;
};

namespace focus {
// At most this many nodes are examined by a descent or a wrapper walk.
inline constexpr int kWalkLimit = 16;

std::optional<RNode> native_view_under(const TreeOps& t, RNode node);
std::vector<RNode> wrappers_over(const TreeOps& t, RNode node);
// Whether an ancestor that enabled `enabled` takes a gesture of kind `kind`.
bool gesture_matches(qiv_spec::GestureKind kind, qiv_spec::GestureKind enabled);
// The popover size in a window of content size (w, h) for a measured content size: at most
// min(w - 24, 320) wide and h - 24 high, at least 1 each way.
qiv_geometry::Size popover_size(qiv_geometry::Size window, qiv_geometry::Size measured);
// The width a popover's content is measured with.
double popover_width_limit(double window_width);
// The rectangle a scroll view of placed size `size` and content size `content` shows for an
// edge or offset target (element ids are not handled here).
qiv_geometry::Rect scroll_rect(const ScrollTarget& target, qiv_geometry::Size size, qiv_geometry::Size content,
                               bool right_to_left);
}  // namespace focus

// The tree's operations of the same names (TreeOps), through with_tree: enabling a gesture
// kind on a node, the node a gesture addressed to a node goes to, and the nearest ancestor
// that takes a gesture passed on (`gesture_matches`).
void enable_gesture(RNode node, qiv_spec::GestureKind kind);
std::optional<RNode> gesture_target(RNode node, qiv_spec::GestureKind kind);
std::optional<RNode> gesture_ancestor(RNode node, qiv_spec::GestureKind kind);
std::optional<qiv_geometry::Point> offset_in(RNode node, RNode ancestor);
void focus_node(RNode node, bool focused);
void set_focusable(RNode node, bool focusable);
// Sizes the content for the anchor's window and opens it (TreeOps::open_popover); each layout
// pass sizes it again with the same limits.
bool open_popover(RNode anchor, RNode content);
void close_popover(RNode anchor, RNode content);
bool scroll_to_target(RNode node, const ScrollTarget& target, bool animated);
bool scroll_reveal(RNode node, bool animated);
void scroll_to(RNode node, const ScrollTarget& target);

}  // namespace qiv_core
