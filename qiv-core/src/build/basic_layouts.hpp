#pragma once
// The two layouts building needs by itself: the leaf layout (the backend measures the native
// view) and the pass-through layout of conditional hosts (the host takes its content's size).

#include "qiv_core/layout/layout.hpp"
#include "qiv_core/layout/layout_ops.hpp"

namespace qiv_core::build_detail {

class LeafMeasure final : public layout::Layout {
 public:
  layout::Size measure(layout::LayoutOps& ops, std::span<const RNode>, layout::Proposal proposal) override {
    return ops.measure_leaf(proposal);
  }
  void place(layout::LayoutOps&, std::span<const RNode>, qiv_geometry::Rect) override {}
};

class PassThroughHost final : public layout::Layout {
 public:
  layout::Size measure(layout::LayoutOps& ops, std::span<const RNode> children, layout::Proposal proposal) override {
    return children.empty() ? layout::Size{} : ops.measure_child(children.front(), proposal);
  }
  void place(layout::LayoutOps& ops, std::span<const RNode> children, qiv_geometry::Rect bounds) override {
    if (children.empty()) return;
    layout::Size size = ops.measure_child(children.front(), layout::Proposal::exact(bounds.size));
    ops.place_child(children.front(), qiv_geometry::Rect{{0, 0}, size});
  }
};

}  // namespace qiv_core::build_detail
