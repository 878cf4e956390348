/*
 * Three ways to put children in the same area. One takes the size of its largest child and aligns
 * each child within the bounds, one takes no size itself and stretches its children over the
 * bounds, and one takes the larger size of its first two children but gives the bounds to the
 * first alone.
 */
#include "qiv_core/layout/overlay_layouts.hpp"

#include <algorithm>

#include "children.hpp"
#include "qiv_core/layout/layout_ops.hpp"
#include "scratch.hpp"

namespace qiv_core::layout {

using qiv_geometry::Rect;

OverlayLayout::OverlayLayout(Alignment alignment) : alignment_(alignment) {}

Size OverlayLayout::measure(LayoutOps& ops, std::span<const RNode> children, Proposal p) {
  auto s = Scratch<FlatScratch>::take();
  flatten_children(ops, children, *s);
  Size out;
  for (const FlatChild& c : s->flat) {
    const Size cs = ops.measure_child(c.node, p);
    out.width = std::max(out.width, cs.width);
    out.height = std::max(out.height, cs.height);
  }
  return out;
}

void OverlayLayout::place(LayoutOps& ops, std::span<const RNode> children, Rect bounds) {
  auto s = Scratch<FlatScratch>::take();
  flatten_children(ops, children, *s);
  const double fx = alignment_fx(alignment_), fy = alignment_fy(alignment_);
  for (const FlatChild& c : s->flat) {
    // Measured against the final bounds, which may differ from the earlier proposal, so the size
    // can change too.
    const Size cs = ops.measure_child(c.node, Proposal::exact(bounds.size));
    // The factor splits the spare space: a child 40 wide in bounds of 100 starts at 30 for a
    // factor of 0.5.
    ops.place_child(c.node, {{(bounds.size.width - cs.width) * fx, (bounds.size.height - cs.height) * fy}, cs});
  }
}

CoverLayout::CoverLayout(std::shared_ptr<const bool> shown) : shown_(std::move(shown)) {}

Size CoverLayout::measure(LayoutOps&, std::span<const RNode>, Proposal) { return {}; }

void CoverLayout::place(LayoutOps& ops, std::span<const RNode> children, Rect bounds) {
  // A null flag counts as shown. While the flag is false the children get no placement call.
  if (shown_ && !*shown_) return;
  for (RNode child : children) ops.place_child(child, bounds);
}

Size ReserveLayout::measure(LayoutOps& ops, std::span<const RNode> children, Proposal p) {
  Size out;
  for (std::size_t i = 0; i < children.size() && i < 2; ++i) {
    const Size cs = ops.measure_child(children[i], p);
    out.width = std::max(out.width, cs.width);
    out.height = std::max(out.height, cs.height);
  }
  return out;
}

void ReserveLayout::place(LayoutOps& ops, std::span<const RNode> children, Rect bounds) {
  if (children.size() > 0) ops.place_child(children[0], bounds);
  // The second child counts in measure but gets an empty rectangle here.
  if (children.size() > 1) ops.place_child(children[1], Rect{});
}

}  // namespace qiv_core::layout
