#pragma once

#include "qiv_core/layout/alignment.hpp"
#include "qiv_core/layout/layout.hpp"

namespace qiv_core::layout {

// A scroll view's content: unbounded along the scroll axis, the viewport minus the insets
// across it. The content is placed at (start, top); the scrollable size goes to
// set_scroll_content.
class ScrollLayout final : public Layout {
 public:
  ScrollLayout(double top, double start, double bottom, double end, Axis axis);
  Size measure(LayoutOps& ops, std::span<const RNode> children, Proposal proposal) override;
  void place(LayoutOps& ops, std::span<const RNode> children, qiv_geometry::Rect bounds) override;

 private:
  double top_, start_, bottom_, end_;
  Axis axis_;
};

}  // namespace qiv_core::layout
