#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "qiv_core/layout/alignment.hpp"
#include "qiv_core/layout/layout.hpp"

namespace qiv_core::layout {

// Where the flow plan puts one child: its line and its size.
struct FlowItem {
  RNode node;
  std::uint32_t line = 0;
  Size size;
};
struct FlowLine {
  std::uint32_t first = 0;  // index of the line's first item
  std::uint32_t count = 0;
  double width = 0;         // item widths plus the spacing between them
  double height = 0;        // the tallest item
};
// Buffers of a plan; reused between plans so planning does not allocate once warm.
struct FlowPlan {
  std::vector<FlowItem> items;
  std::vector<FlowLine> lines;
};

// Children in lines: greedily filled free lines (growing children share a line's free
// width), or uniform cells of the widest child's width.
class FlowLayout final : public Layout {
 public:
  FlowLayout(double item_spacing, double line_spacing, CrossAlign align, bool uniform_cells);

  Size measure(LayoutOps& ops, std::span<const RNode> children, Proposal proposal) override;
  void place(LayoutOps& ops, std::span<const RNode> children, qiv_geometry::Rect bounds) override;

  // The plan for the flattened children and an optional width.
  void plan(LayoutOps& ops, std::span<const RNode> children, std::optional<double> width,
            FlowPlan& out) const;

 private:
  double item_spacing_;
  double line_spacing_;
  CrossAlign align_;
  bool uniform_cells_;
};

}  // namespace qiv_core::layout
