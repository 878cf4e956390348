/*
 * Distributes children over vertical lanes of equal width, either in turn or into the shortest
 * lane so far. The plan flattens the children, settles the lane count and width, then stacks each
 * child under the last one in its lane. Measuring takes the tallest lane from that plan, and
 * placing hands its rectangles out in the same flattened order.
 */
#include "qiv_core/layout/lanes_layout.hpp"

#include <algorithm>
#include <cmath>

#include "children.hpp"
#include "qiv_core/layout/layout_ops.hpp"
#include "scratch.hpp"

namespace qiv_core::layout {

namespace {
double finite_or_zero(double v) { return std::isfinite(v) ? v : 0.0; }
}  // namespace

LanesLayout::LanesLayout(double min_lane_width, std::uint32_t max_lanes, double lane_spacing,
                         double item_spacing, bool shortest_lane)
    : min_lane_width_(std::max(finite_or_zero(min_lane_width), 0.0)),
      max_lanes_(std::max<std::uint32_t>(max_lanes, 1)),
      lane_spacing_(finite_or_zero(lane_spacing)),
      item_spacing_(finite_or_zero(item_spacing)),
      shortest_lane_(shortest_lane) {}

void LanesLayout::plan(LayoutOps& ops, std::span<const RNode> children, std::optional<double> width,
                       LanesPlan& out) const {
  out.rects.clear();
  out.lane_heights.clear();
  out.lane_counts.clear();
  out.lane_width = 0;
  auto flat = Scratch<FlatScratch>::take();
  flatten_children(ops, children, *flat);
  const std::size_t n = flat->flat.size();
  // Leaves the lists empty; measure checks for this before it looks for the tallest lane.
  if (n == 0) return;
  const std::optional<double> w = Proposal::sanitize(width);

  double lanes = max_lanes_;
  // The spacing may be negative, so the divisor is checked before use.
  if (w && min_lane_width_ > 0 && min_lane_width_ + lane_spacing_ > 0) {
    // The added spacing makes up for the last lane having no gap after it. A width of 500, a
    // minimum of 150 and a spacing of 10 give floor(510 / 160) = 3 lanes, each (500 - 20) / 3 =
    // 160 wide.
    const double k = std::floor((*w + lane_spacing_) / (min_lane_width_ + lane_spacing_));
    lanes = k < 1 ? 1.0 : std::min(k, lanes);
  }
  // Lanes that would stay empty are dropped, so a few children share the full width.
  lanes = std::min(lanes, static_cast<double>(n));
  const std::size_t count = static_cast<std::size_t>(lanes);
  const double lane_width =
      w ? std::max((*w - lane_spacing_ * (lanes - 1)) / lanes, 0.0) : min_lane_width_;
  out.lane_width = lane_width;
  out.lane_heights.assign(count, 0.0);
  out.lane_counts.assign(count, 0);

  for (std::size_t i = 0; i < n; ++i) {
    std::size_t lane = i % count;
    if (shortest_lane_) {
      lane = 0;
      for (std::size_t l = 1; l < count; ++l) {
        // A lane must be shorter by more than half a unit to win, so rounding noise does not move
        // a child: with heights of 100 and 99.7 the first lane is kept.
        if (out.lane_heights[l] < out.lane_heights[lane] - 0.5) lane = l;
      }
    }
    const double h = ops.measure_child(flat->flat[i].node, {lane_width, std::nullopt}).height;
    // The count, not the height, tells whether spacing is due, since a first child may have zero
    // height.
    const bool first = out.lane_counts[lane]++ == 0;
    const double y = first ? 0.0 : out.lane_heights[lane] + item_spacing_;
    out.rects.push_back({{static_cast<double>(lane) * (lane_width + lane_spacing_), y}, {lane_width, h}});
    out.lane_heights[lane] = y + h;
  }
}

Size LanesLayout::measure(LayoutOps& ops, std::span<const RNode> children, Proposal p) {
  auto buf = Scratch<LanesPlan>::take();
  plan(ops, children, p.width, *buf);
  if (buf->rects.empty()) return {p.width.value_or(0), 0};
  const double lanes = static_cast<double>(buf->lane_heights.size());
  const double width = p.width.value_or(buf->lane_width * lanes + lane_spacing_ * (lanes - 1));
  return {width, *std::max_element(buf->lane_heights.begin(), buf->lane_heights.end())};
}

void LanesLayout::place(LayoutOps& ops, std::span<const RNode> children, qiv_geometry::Rect bounds) {
  auto buf = Scratch<LanesPlan>::take();
  plan(ops, children, bounds.size.width, *buf);
  auto flat = Scratch<FlatScratch>::take();
  // The plan gives its own flattened list back on return, so the list is built again. Both must
  // have the same order, as the rectangles are matched by index.
  flatten_children(ops, children, *flat);
  for (std::size_t i = 0; i < buf->rects.size(); ++i) ops.place_child(flat->flat[i].node, buf->rects[i]);
}

}  // namespace qiv_core::layout
