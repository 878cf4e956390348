// The engine's two entry points (measure_node, place_node), upward marking, the pass, and
// EngineCx, the per-node view of the host that layouts receive.

#include "qiv_core/layout/engine.hpp"

#include <cmath>

#include "engine_cx.hpp"
#include "qiv_core/layout/layout.hpp"

namespace qiv_core::layout {

using qiv_geometry::Point;

namespace {

double finite_or_zero(double v) { return std::isfinite(v) ? v : 0.0; }
double length_or_zero(double v) { return v > 0 && std::isfinite(v) ? v : 0.0; }

// Layouts answer sizes; a NaN or negative length would poison every sum above it.
Size sane_size(Size s) {
  // NaN compares false with 0 and so becomes 0 as well; an infinite length passes through here,
  // unlike in sane_rect.
  return {s.width > 0 ? s.width : 0.0, s.height > 0 ? s.height : 0.0};
}

Rect sane_rect(const Rect& r) {
  return {{finite_or_zero(r.origin.x), finite_or_zero(r.origin.y)},
          {length_or_zero(r.size.width), length_or_zero(r.size.height)}};
}

// Compared against the last frame sent, not the last one computed, so small drifts add up: steps
// of 0.1 stay unsent at 0.1 and 0.2 and go out at 0.3.
bool moved(const Rect& a, const Rect& b) {
  constexpr double kSlack = 0.25;
  return std::abs(a.origin.x - b.origin.x) > kSlack || std::abs(a.origin.y - b.origin.y) > kSlack ||
         std::abs(a.size.width - b.size.width) > kSlack ||
         std::abs(a.size.height - b.size.height) > kSlack;
}

}  // namespace

// Answers from the node's cache while its sizes are valid, otherwise asks its layout and stores
// the result under the sanitized proposal's keys. A node without a layout measures as zero, and
// that is cached too; one without state is zero and leaves no trace.
Size measure_node(LayoutHost& host, RNode node, Proposal proposal) {
  LayoutNode n = host.node(node);
  if (n.state == nullptr) return {};
  const Proposal p = proposal.sanitized();
  const std::int64_t wkey = cache_key(p.width);
  const std::int64_t hkey = cache_key(p.height);
  if (!n.state->needs_measure) {
    if (const Size* hit = n.state->cache.find(wkey, hkey)) return *hit;
  }
  Size size;
  if (n.layout != nullptr) {
    EngineCx cx(host, node, {}, {}, n.state->direction);
    size = sane_size(n.layout->measure(cx, n.children, p));
  }
  LayoutState& st = *n.state;
  // Cleared before the insert so that the next call with the same keys may use the cache; while
  // the flag is set, lookups are skipped.
  st.needs_measure = false;
  st.cache.insert(wkey, hkey, size);
  return size;
}

// Takes a rectangle in the parent's coordinates and adds the parent offset to get the frame
// relative to the nearest view. It sends the frame if needed, records it, then lets the layout
// place the children, which come back here through EngineCx.
void place_node(LayoutHost& host, RNode node, const Rect& rect, Point parent_offset,
                PlaceOptions options) {
  LayoutNode n = host.node(node);
  if (n.state == nullptr) return;
  const Rect r = sane_rect(rect);
  const Rect frame{{r.origin.x + parent_offset.x, r.origin.y + parent_offset.y}, r.size};
  const bool was_placed = n.state->placed;
  // Copied before the host calls and before the state is overwritten, since the checks below
  // compare against the previous placement.
  const Rect old = n.state->frame;

  if (n.has_view && !options.skip_native_frame && !n.is_cover &&
      (!n.state->frame_sent || moved(n.state->sent, frame))) {
    host.send_frame(node, frame);
    // The record is read again after the host call because the pointers and children taken earlier
    // may no longer hold; a node that has lost its state is left alone.
    n = host.node(node);
    if (n.state == nullptr) return;
    n.state->sent = frame;
    n.state->frame_sent = true;
  }
  if (n.is_list) {
    const bool size_changed = !was_placed ||
                              std::abs(old.size.width - frame.size.width) > 0.25 ||
                              std::abs(old.size.height - frame.size.height) > 0.25;
    host.list_placed(node, size_changed);
    n = host.node(node);
    if (n.state == nullptr) return;
  }

  const LayoutDirection direction = host.place_direction(node);
  LayoutState& st = *n.state;
  // Nothing below is dirty and the children would get the same rectangles: their frames
  // are relative to this node's view, or to the same offset for a virtual node.
  const bool unchanged = was_placed && !st.needs_layout && st.direction == direction &&
                         old.size == frame.size && (n.has_view || old.origin == frame.origin);
  // The state is complete before the children are placed, and the unchanged test above had to read
  // the old values first.
  st.frame = frame;
  st.placed = true;
  st.needs_layout = false;
  st.direction = direction;
  if (unchanged || n.layout == nullptr) return;

  // A child at (5, 0) in a virtual node framed at (10, 20) gets the frame (15, 20); under a node
  // with a view it gets (5, 0).
  const Point child_offset = n.has_view ? Point{} : frame.origin;
  EngineCx cx(host, node, frame.size, child_offset, direction);
  n.layout->place(cx, n.children, Rect{{0, 0}, frame.size});
}

// Walks up to the root and drops cached sizes up to and including the first measure boundary.
// Above it the sizes stay valid, but needs_layout is still set on each ancestor, because
// place_node stops at an unchanged node and would not reach the dirty one below.
void mark_needs_measure(LayoutHost& host, RNode node) {
  bool measuring = true;
  for (std::optional<RNode> at = node; at; at = host.parent_of(*at)) {
    LayoutNode n = host.node(*at);
    if (n.state == nullptr) break;
    n.state->needs_layout = true;
    if (measuring) {
      n.state->invalidate_measure();
      measuring = !n.state->measure_boundary;
    }
  }
}

// For changes that leave sizes alone: the measure caches survive, and the ancestors are marked so
// that placing gets down to this node.
void mark_needs_layout(LayoutHost& host, RNode node) {
  for (std::optional<RNode> at = node; at; at = host.parent_of(*at)) {
    LayoutNode n = host.node(*at);
    if (n.state == nullptr) break;
    n.state->needs_layout = true;
  }
}

bool run_layout_pass(LayoutHost& host) {
  if (!host.take_layout_pending()) return false;
  for (std::size_t i = 0; i < host.layout_root_count(); ++i) {
    LayoutRoot entry = host.layout_root(i);
    if (entry.has_popover_anchor) {
      host.refresh_popover(i);
      // Read again because refreshing the popover can change the root's entry, including the size
      // used below.
      entry = host.layout_root(i);
    }
    const Size size{entry.width, entry.height};
    measure_node(host, entry.root, Proposal::exact(size));
    // The root's frame is recorded in its state but not sent to the host; its descendants' frames
    // still are.
    place_node(host, entry.root, Rect{{0, 0}, size}, {}, PlaceOptions{.skip_native_frame = true});
  }
  host.finish_pass();
  return true;
}

// --- EngineCx ---

RowMetrics EngineCx::grouped_row_metrics() { return host_.grouped_row_metrics(); }

void EngineCx::set_section_separators(std::span<const double> row_tops, double leading) {
  host_.set_section_separators(node_, row_tops, leading);
}

Size EngineCx::measure_child(RNode child, Proposal proposal) {
  return measure_node(host_, child, proposal);
}

// Layouts place as if left to right, and x is mirrored here against the node's width. That needs a
// context built with the real size, as place_node does; the one used for measuring has a zero
// size.
void EngineCx::place_child(RNode child, Rect rect) {
  if (direction_ == LayoutDirection::RightToLeft) {
    rect.origin.x = mirrored_x(size_.width, rect.origin.x, rect.size.width);
  }
  place_node(host_, child, rect, offset_);
}

void EngineCx::place_child_native(RNode child, Rect rect) {
  place_node(host_, child, rect, offset_);
}

Flex EngineCx::flex_of(RNode child) { return host_.flex_of(child); }

std::span<const RNode> EngineCx::children_of(RNode node) { return host_.node(node).children; }

Size EngineCx::measure_leaf(Proposal proposal) {
  return sane_size(host_.measure_leaf(node_, proposal.sanitized()));
}

// Builds a context around the child, so a layout that calls leaf_baseline inside asks about the
// child and not about this node.
std::optional<double> EngineCx::baseline_of(RNode child, Size size) {
  LayoutNode n = host_.node(child);
  if (n.state == nullptr || n.layout == nullptr) return std::nullopt;
  EngineCx cx(host_, child, size, {}, direction_);
  return n.layout->baseline(cx, n.children, size);
}

void EngineCx::set_scroll_content(Size size) { host_.set_scroll_content(node_, size); }

double EngineCx::scroll_bar_inset() { return host_.scroll_bar_inset(node_); }

void EngineCx::report_overflow(double total, double available) {
  host_.report_overflow(node_, total, available);
}

Point EngineCx::origin_in_window() { return host_.origin_in_window(node_); }

std::optional<double> EngineCx::leaf_baseline(Size size) { return host_.leaf_baseline(node_, size); }

// --- defaults ---

std::optional<double> Layout::baseline(LayoutOps&, std::span<const RNode>, Size) {
  return std::nullopt;
}

Size LayoutHost::measure_leaf(RNode, Proposal) { return {}; }
std::optional<double> LayoutHost::leaf_baseline(RNode, Size) { return std::nullopt; }
void LayoutHost::send_frame(RNode, const Rect&) {}
void LayoutHost::list_placed(RNode, bool) {}
LayoutDirection LayoutHost::place_direction(RNode) { return LayoutDirection::LeftToRight; }
// In the order top, leading, bottom, trailing, minimum height: content 20 high gives 6 + 20 + 6 =
// 32, which CellMetrics raises to 44.
RowMetrics LayoutHost::grouped_row_metrics() { return {6, 16, 6, 16, 44}; }
void LayoutHost::set_section_separators(RNode, std::span<const double>, double) {}
void LayoutHost::set_scroll_content(RNode, Size) {}
double LayoutHost::scroll_bar_inset(RNode) { return 0; }
void LayoutHost::report_overflow(RNode, double, double) {}
Point LayoutHost::origin_in_window(RNode) { return {}; }
// A host that doesn't override this makes run_layout_pass return false before it touches a root.
bool LayoutHost::take_layout_pending() { return false; }
std::size_t LayoutHost::layout_root_count() { return 0; }
LayoutRoot LayoutHost::layout_root(std::size_t) { return {}; }
void LayoutHost::refresh_popover(std::size_t) {}
void LayoutHost::finish_pass() {}

}  // namespace qiv_core::layout
