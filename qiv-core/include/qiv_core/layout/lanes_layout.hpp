#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "qiv_core/layout/layout.hpp"

namespace qiv_core::layout {

struct LanesPlan {
  std::vector<qiv_geometry::Rect> rects;  // one per flattened child, in child order
  std::vector<double> lane_heights;
  std::vector<std::uint32_t> lane_counts;  // children per lane
  double lane_width = 0;
};

// Masonry: children of one lane width stacked in lanes, round robin or into the shortest.
class LanesLayout final : public Layout {
 public:
  LanesLayout(double min_lane_width, std::uint32_t max_lanes, double lane_spacing,
              double item_spacing, bool shortest_lane);

  Size measure(LayoutOps& ops, std::span<const RNode> children, Proposal proposal) override;
  void place(LayoutOps& ops, std::span<const RNode> children, qiv_geometry::Rect bounds) override;

  void plan(LayoutOps& ops, std::span<const RNode> children, std::optional<double> width,
            LanesPlan& out) const;

 private:
  double min_lane_width_;
  std::uint32_t max_lanes_;
  double lane_spacing_;
  double item_spacing_;
  bool shortest_lane_;
};

}  // namespace qiv_core::layout
