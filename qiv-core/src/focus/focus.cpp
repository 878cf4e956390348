#include "qiv_core/focus.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "qiv_core/ambient/ambient.hpp"
#include "qiv_core/layout/engine.hpp"
#include "qiv_core/layout/layout_host.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_process/log.hpp"

namespace qiv_core {
namespace focus {

using qiv_spec::GestureKind;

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

double popover_width_limit(double window_width) { return std::min(std::max(window_width - 24, 1.0), 320.0); }

qiv_geometry::Size popover_size(qiv_geometry::Size window, qiv_geometry::Size measured) {
  double width_limit = popover_width_limit(window.width);
  double height_limit = std::max(window.height - 24, 1.0);
  return {std::min(width_limit, std::max(measured.width, 1.0)), std::min(height_limit, std::max(measured.height, 1.0))};
}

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
    case ScrollTarget::Kind::ElementId:
      break;
  }
  return r;
}

}  // namespace focus

namespace {

constexpr std::string_view kTarget = "qiv_core::tree";

bool has_kind(const TreeOps& t, RNode n, qiv_spec::GestureKind kind, bool loose) {
  for (auto k : t.gestures_of(n))
    if (loose ? focus::gesture_matches(kind, k) : k == kind) return true;
  return false;
}

bool right_to_left_at(const TreeOps& t, RNode n) {
  if (auto own = t.node_direction(n)) return *own;
  return is_rtl();
}

// The content size a scroll view lays out: the extent of its placed children.
qiv_geometry::Size content_extent(const TreeOps& t, RNode scroll, qiv_geometry::Size fallback) {
  auto children = t.children_of(scroll);
  if (children.empty()) return fallback;
  qiv_geometry::Size out;
  bool any = false;
  for (RNode c : children)
    if (auto f = t.node_frame(c)) {
      out.width = std::max(out.width, f->origin.x + f->size.width);
      out.height = std::max(out.height, f->origin.y + f->size.height);
      any = true;
    }
  return any ? out : fallback;
}

bool animate(bool requested) { return requested && !reduce_motion(); }

}  // namespace

void enable_gesture(RNode node, qiv_spec::GestureKind kind) {
  with_tree([&](TreeOps& t) {
    if (!t.node_exists(node)) return;
    auto view = focus::native_view_under(t, node);
    // The tree records the kind on the node and tells the backend when the node has a view.
    t.enable_gesture(node, kind);
    if (!view) {
      qiv_process::log::warn(kTarget,
                             "enable_gesture({}) found no native view under the target node — the gesture will "
                             "not fire natively (attach it to a piece with a native handle)",
                             qiv_spec::gesture_kind_name(kind));
      return;
    }
    if (kind == qiv_spec::GestureKind::Tap && t.node_kind(*view) == std::string("qiv.button")) {
      auto id = t.node_id(*view);
      qiv_process::log::warn(
          kTarget,
          "tap gesture attached to native button NodeId({}) (id: {}): use .action(...) instead of .on_tap(...) or "
          ".on_tap_at(...). A separate gesture recognizer can delay pressed feedback and bypass native keyboard, "
          "accessibility, and disabled behavior",
          to_node_id(*view).raw(), id ? fmt::format("Some(\"{}\")", *id) : std::string("None"));
    }
    // The recogniser builds touch reports from drags.
    if (*view != node)
      t.enable_gesture(*view, kind == qiv_spec::GestureKind::Touches ? qiv_spec::GestureKind::Drag : kind);
  });
}

std::optional<RNode> gesture_target(RNode node, qiv_spec::GestureKind kind) {
  return with_tree([&](TreeOps& t) -> std::optional<RNode> {
    if (!t.node_exists(node)) return std::nullopt;
    if (has_kind(t, node, kind, false)) return node;
    for (RNode w : focus::wrappers_over(t, node))
      if (has_kind(t, w, kind, false)) return w;
    return std::nullopt;
  });
}

std::optional<RNode> gesture_ancestor(RNode node, qiv_spec::GestureKind kind) {
  return with_tree([&](TreeOps& t) -> std::optional<RNode> {
    for (auto at = t.parent_of(node); at; at = t.parent_of(*at))
      if (has_kind(t, *at, kind, true)) return at;
    return std::nullopt;
  });
}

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
    qiv_process::log::warn(kTarget,
                           "set_focusable found no native view under the target node — the piece will not join the "
                           "focus order");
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
  return with_tree([&](TreeOps& t) {
    auto anchor_view = focus::native_view_under(t, anchor);
    if (!anchor_view || !t.has_view(content) || popover_of(t, *anchor_view)) return false;
    // The window that holds the anchor.
    RNode top = anchor;
    for (auto up = t.parent_of(top); up; up = t.parent_of(*up)) top = *up;
    qiv_geometry::Size window;
    for (const auto& e : t.window_roots())
      if (e.root == top) window = {e.width, e.height};
    layout::Size measured;
    auto* host = dynamic_cast<layout::LayoutHost*>(&t);
    if (host)
      measured = layout::measure_node(*host, content, layout::Proposal{focus::popover_width_limit(window.width), {}});
    qiv_geometry::Size size = focus::popover_size(window, measured);
    if (!t.open_popover(*anchor_view, content, size.width, size.height)) return false;
    if (host) layout::place_node(*host, content, {{0, 0}, size}, {}, {.skip_native_frame = true});
    return true;
  });
}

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
  if (target.kind == ScrollTarget::Kind::ElementId) {
    auto found = with_tree([&](TreeOps& t) { return t.find_by_id(target.id); });
    return found && scroll_reveal(*found, animated);
  }
  bool anim = animate(animated);
  return with_tree([&](TreeOps& t) {
    if (t.node_kind(node) != std::string("qiv.scroll") || !t.has_view(node)) return false;
    auto frame = t.node_frame(node);
    qiv_geometry::Size size = frame ? frame->size : qiv_geometry::Size{};
    qiv_geometry::Size content = content_extent(t, node, size);
    qiv_geometry::Rect rect = focus::scroll_rect(target, size, content, right_to_left_at(t, node));
    t.scroll_to_target(node, qiv_spec::ScrollTarget{qiv_spec::ScrollTarget::Kind::Rect, rect}, anim);
    return true;
  });
}

void scroll_to(RNode node, const ScrollTarget& target) { (void)scroll_to_target(node, target, true); }

}  // namespace qiv_core
