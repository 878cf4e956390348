/*
 * Lays out the first child of a cell, either centered vertically at its own width or inset by row
 * metrics; further children are ignored. With row metrics, measuring takes the insets off the
 * proposal, asks the child and adds them back. Placing resolves the metrics through the same
 * lookup, so both steps agree on whether the content is flush.
 */
#include "qiv_core/layout/cell_layouts.hpp"

#include <algorithm>

#include "children.hpp"

namespace qiv_core::layout {

using qiv_geometry::Rect;

namespace {
std::optional<double> reduced(std::optional<double> v, double by) {
  if (!v) return std::nullopt;
  return std::max(*v - by, 0.0);
}
}  // namespace

// --- CellCenter ---

Size CellCenter::measure(LayoutOps& ops, std::span<const RNode> children, Proposal p) {
  const RNode* child = first_child(children);
  return child ? ops.measure_child(*child, p) : Size{};
}

void CellCenter::place(LayoutOps& ops, std::span<const RNode> children, Rect bounds) {
  const RNode* child = first_child(children);
  if (!child) return;
  const double H = bounds.size.height;
  const Size c = ops.measure_child(*child, Proposal::exact(bounds.size));
  ops.place_child(*child, {{0, std::max((H - c.height) * 0.5, 0.0)}, {c.width, std::min(c.height, H)}});
}

// --- CellMetrics ---

CellMetrics::CellMetrics(RowMetrics metrics) : metrics_(metrics) {}

CellMetrics CellMetrics::grouped() { return CellMetrics(); }

RowMetrics CellMetrics::metrics(LayoutOps& ops) const {
  return metrics_ ? *metrics_ : ops.grouped_row_metrics();
}

// Walks down through single-child wrappers, at most eight nodes deep. A cell_flush node drops the
// vertical insets and the minimum height but keeps leading and trailing. A node with no child or
// several ends the search with the full metrics.
RowMetrics CellMetrics::for_child(LayoutOps& ops, RNode child, RowMetrics metrics) {
  constexpr int kDepth = 8;
  RNode at = child;
  for (int i = 0; i < kDepth; ++i) {
    if (ops.flex_of(at).cell_flush) return {0, metrics.leading, 0, metrics.trailing, 0};
    const std::span<const RNode> below = ops.children_of(at);
    if (below.size() != 1) break;
    at = below.front();
  }
  return metrics;
}

Size CellMetrics::measure(LayoutOps& ops, std::span<const RNode> children, Proposal p) {
  const RNode* child = first_child(children);
  if (!child) return {};
  const RowMetrics m = for_child(ops, *child, metrics(ops));
  const Size c = ops.measure_child(
      *child, {reduced(p.width, m.leading + m.trailing), reduced(p.height, m.top + m.bottom)});
  return {m.leading + m.trailing + c.width, std::max(m.top + m.bottom + c.height, m.min_height)};
}

void CellMetrics::place(LayoutOps& ops, std::span<const RNode> children, Rect bounds) {
  const RNode* child = first_child(children);
  if (!child) return;
  const RowMetrics m = for_child(ops, *child, metrics(ops));
  const double W = bounds.size.width, H = bounds.size.height;
  const double content_width = std::max(W - m.leading - m.trailing, 0.0);
  const double content_height = std::max(H - m.top - m.bottom, 0.0);
  const double ch = ops.measure_child(*child, {content_width, std::nullopt}).height;
  // With top and bottom 6 and H 44 the content box is 32 high, so a child of 20 lands at 6 + 6 =
  // 12. A child of 40 is centered in the whole cell at 2, using inset space before it is cut at H.
  if (ch <= content_height) {
    ops.place_child(*child, {{m.leading, m.top + (content_height - ch) * 0.5}, {content_width, ch}});
  } else {
    const double h = std::min(ch, H);
    ops.place_child(*child, {{m.leading, std::max((H - h) * 0.5, 0.0)}, {content_width, h}});
  }
}

}  // namespace qiv_core::layout
