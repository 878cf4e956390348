/*
 * Carries out gesture, focus, popover and scroll requests on nodes of the tree, including wrapper
 * nodes that have no native view of their own. The helpers in the focus namespace are computations
 * or read-only walks; those that need the tree take a TreeOps, so they can run inside a with_tree
 * call already in progress. Focus changes and popover closing first look for the native view under
 * the node. Scroll requests are turned into a rectangle and handed to a scroll node that has a
 * view.
 */
#include "qiv_core/focus.hpp"

#include <algorithm>
#include <cmath>

#include "qiv_core/ambient/ambient.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_core/tree/warnings.hpp"
#include "qiv_process/log.hpp"

namespace qiv_core {
namespace focus {

using qiv_spec::GestureKind;

// Walks down a chain of single children, testing the node itself first, and stops after kWalkLimit
// nodes. A leaf without a view or a node with several children gives nullopt, since no one view
// then stands for the wrapper.
std::optional<RNode> native_view_under(const TreeOps& t, RNode node) {
  if (!t.node_exists(node)) return std::nullopt;
  RNode at = node;
  for (int examined = 1; examined <= kWalkLimit; ++examined) {
    if (t.has_view(at)) return at;
    auto children = t.children_of(at);
    if (children.size() != 1) return std::nullopt;
    at = children.front();
  }
  return std::nullopt;
}

// The upward counterpart of native_view_under: lists ancestors nearest first while they have no
// view and exactly one child, at most kWalkLimit of them. The ancestor that ends the run is not
// included.
std::vector<RNode> wrappers_over(const TreeOps& t, RNode node) {
  std::vector<RNode> out;
  auto parent = t.parent_of(node);
  while (parent && out.size() < static_cast<std::size_t>(kWalkLimit) && !t.has_view(*parent) &&
         t.child_count(*parent) == 1) {
    out.push_back(*parent);
    parent = t.parent_of(*parent);
  }
  return out;
}

// Not symmetric: a Tap matches a node with LongPress enabled, but a LongPress matches LongPress
// alone. Taps and drags are the raw input from which double taps, presses, long presses and touch
// reports are made, so a node enabling one of those still has to receive the raw kind.
bool gesture_matches(GestureKind kind, GestureKind enabled) {
  switch (kind) {
    case GestureKind::Tap:
      return enabled == GestureKind::Tap || enabled == GestureKind::LongPress || enabled == GestureKind::DoubleTap ||
             enabled == GestureKind::Press;
    case GestureKind::Drag:
      return enabled == GestureKind::LongPress || enabled == GestureKind::Press || enabled == GestureKind::Touches ||
             enabled == GestureKind::Drag;
    default:
      return kind == enabled;
  }
}

// Leaves 24 units of the window free and stays within 1 to 320: a window 200 wide gives 176, one
// 1000 wide gives 320, one 10 wide gives 1.
double popover_width_limit(double window_width) { return std::min(std::max(window_width - 24, 1.0), 320.0); }

// Both sides end up at least 1. In a 400 by 300 window, a measured 500 by 0 becomes 320 by 1, the
// height limit being 276.
qiv_geometry::Size popover_size(qiv_geometry::Size window, qiv_geometry::Size measured) {
  double width_limit = popover_width_limit(window.width);
  double height_limit = std::max(window.height - 24, 1.0);
  return {std::min(width_limit, std::max(measured.width, 1.0)), std::min(height_limit, std::max(measured.height, 1.0))};
}

// Edge targets become a 1 by 1 rectangle at that edge, so bringing it into view moves to the edge:
// Bottom with content 900 high gives y = 899. Leading and Trailing swap sides under right-to-left
// layout. Offset uses a rectangle of the viewport's size, and content smaller than 1 is held at 0.
qiv_geometry::Rect scroll_rect(const ScrollTarget& target, qiv_geometry::Size size, qiv_geometry::Size content,
                               bool right_to_left) {
  qiv_geometry::Rect r{{0, 0}, {1, 1}};
  switch (target.kind) {
    case ScrollTarget::Kind::Top:
      break;
    case ScrollTarget::Kind::Bottom:
      r.origin.y = std::max(content.height - 1, 0.0);
      break;
    case ScrollTarget::Kind::Leading:
      if (right_to_left) r.origin.x = std::max(content.width - 1, 0.0);
      break;
    case ScrollTarget::Kind::Trailing:
      if (!right_to_left) r.origin.x = std::max(content.width - 1, 0.0);
      break;
    case ScrollTarget::Kind::Offset:
      r = {target.offset, size};
      break;
    // Leaves the default rectangle; scroll_to_target resolves element IDs before it gets here.
    case ScrollTarget::Kind::ElementId:
      break;
  }
  return r;
}

}  // namespace focus

namespace {

bool animate(bool requested) { return requested && !reduce_motion(); }

}  // namespace

void enable_gesture(RNode node, qiv_spec::GestureKind kind) {
  with_tree([&](TreeOps& t) { t.enable_gesture(node, kind); });
}

std::optional<RNode> gesture_target(RNode node, qiv_spec::GestureKind kind) {
  return with_tree([&](TreeOps& t) { return t.gesture_target(node, kind); });
}

std::optional<RNode> gesture_ancestor(RNode node, qiv_spec::GestureKind kind) {
  return with_tree([&](TreeOps& t) { return t.gesture_ancestor(node, kind); });
}

// Subtracts two window positions, each being the node's own frame origin plus the origins of the
// ancestors that have views. With node at (5, 5) in a view at (10, 0) inside ancestor at (100,
// 50), the sums are (115, 55) and (100, 50), so the result is (15, 5).
std::optional<qiv_geometry::Point> offset_in(RNode node, RNode ancestor) {
  return with_tree([&](TreeOps& t) -> std::optional<qiv_geometry::Point> {
    if (!t.node_exists(node) || !t.node_exists(ancestor)) return std::nullopt;
    auto window_position = [&](RNode n) -> std::optional<qiv_geometry::Point> {
      auto f = t.node_frame(n);
      if (!f) return std::nullopt;
      qiv_geometry::Point p = f->origin;
      for (auto up = t.parent_of(n); up; up = t.parent_of(*up))
        if (t.has_view(*up))
          if (auto uf = t.node_frame(*up)) {
            p.x += uf->origin.x;
            p.y += uf->origin.y;
          }
      return p;
    };
    // Only a strict ancestor counts, so passing the same node twice gives nullopt, not a zero
    // offset.
    bool is_ancestor = false;
    for (auto up = t.parent_of(node); up; up = t.parent_of(*up))
      if (*up == ancestor) {
        is_ancestor = true;
        break;
      }
    if (!is_ancestor) return std::nullopt;
    auto a = window_position(node);
    auto b = window_position(ancestor);
    if (!a || !b) return std::nullopt;
    return qiv_geometry::Point{a->x - b->x, a->y - b->y};
  });
}

void focus_node(RNode node, bool focused) {
  with_tree([&](TreeOps& t) {
    if (auto view = focus::native_view_under(t, node)) t.focus_node(*view, focused);
  });
}

void set_focusable(RNode node, bool focusable) {
  with_tree([&](TreeOps& t) {
    if (!t.node_exists(node)) return;
    if (auto view = focus::native_view_under(t, node)) {
      t.set_focusable(*view, focusable);
      return;
    }
    // Reached only when the node exists but has no single native view under it; a missing node
    // returned quietly above.
    qiv_process::log::warn(warnings::kTarget, "{}", warnings::kFocusableNoView);
  });
}

namespace {
// The popover the tree records for the native view under an anchor.
std::optional<RNode> popover_of(const TreeOps& t, RNode anchor_view) {
  for (const auto& e : t.window_roots())
    if (e.popover_anchor == anchor_view && t.node_exists(e.root)) return e.root;
  return std::nullopt;
}
}  // namespace

bool open_popover(RNode anchor, RNode content) {
  return with_tree([&](TreeOps& t) { return t.open_popover(anchor, content); });
}

// Closes content only while the tree still records it as this anchor's popover, so a late close
// cannot take down a different popover that has since replaced it.
void close_popover(RNode anchor, RNode content) {
  with_tree([&](TreeOps& t) {
    auto anchor_view = focus::native_view_under(t, anchor);
    if (anchor_view && popover_of(t, *anchor_view) == content) t.close_popover(content);
  });
}

bool scroll_reveal(RNode node, bool animated) {
  bool anim = animate(animated);
  return with_tree([&](TreeOps& t) {
    auto f = t.node_frame(node);
    if (!f) return false;
    qiv_geometry::Rect frame = *f;
    // Moves the frame into the scroll node's coordinates on the way up: a node at (10, 20) in a
    // view at (0, 300) ends at (10, 320). The kind test comes before the addition, so the scroll
    // node's own origin is left out. The nearest scroll node decides, and if it has no view the
    // call fails without looking further up.
    for (auto up = t.parent_of(node); up; up = t.parent_of(*up)) {
      if (t.node_kind(*up) == std::string("qiv.scroll")) {
        if (!t.has_view(*up)) return false;
        t.scroll_to_target(*up, qiv_spec::ScrollTarget{qiv_spec::ScrollTarget::Kind::Rect, frame}, anim);
        return true;
      }
      if (t.has_view(*up))
        if (auto uf = t.node_frame(*up)) {
          frame.origin.x += uf->origin.x;
          frame.origin.y += uf->origin.y;
        }
    }
    return false;
  });
}

bool scroll_to_target(RNode node, const ScrollTarget& target, bool animated) {
  // Here the node argument plays no part: the scroll node that moves is the nearest one above the
  // found element. The search ends its tree access before scroll_reveal opens another, so the two
  // are not nested.
  if (target.kind == ScrollTarget::Kind::ElementId) {
    auto found = with_tree([&](TreeOps& t) { return t.find_by_id(target.id); });
    return found && scroll_reveal(*found, animated);
  }
  bool anim = animate(animated);
  return with_tree([&](TreeOps& t) {
    if (t.node_kind(node) != std::string("qiv.scroll") || !t.has_view(node)) return false;
    auto frame = t.node_frame(node);
    // Without a frame the viewport counts as empty, and without a known content size the content
    // counts as no larger than the viewport.
    qiv_geometry::Size size = frame ? frame->size : qiv_geometry::Size{};
    qiv_geometry::Size content = t.scroll_content(node).value_or(size);
    qiv_geometry::Rect rect = focus::scroll_rect(target, size, content, t.node_direction(node));
    t.scroll_to_target(node, qiv_spec::ScrollTarget{qiv_spec::ScrollTarget::Kind::Rect, rect}, anim);
    return true;
  });
}

void scroll_to(RNode node, const ScrollTarget& target) { (void)scroll_to_target(node, target, true); }

}  // namespace qiv_core
