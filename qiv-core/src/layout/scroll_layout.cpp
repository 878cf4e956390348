/*
 * Wraps one child in insets and lets it be as long as it likes along the scroll axis, while the
 * other axis is bound to the viewport. Measuring accepts the proposed size where there is one and
 * falls back to the content plus insets. Placing measures the child again, makes room for a scroll
 * bar if needed, reports the content size and then places the child.
 */
#include "qiv_core/layout/scroll_layout.hpp"

#include <algorithm>
#include <cmath>

#include "children.hpp"
#include "qiv_core/layout/layout_ops.hpp"

namespace qiv_core::layout {

namespace {
double finite_or_zero(double v) { return std::isfinite(v) ? v : 0.0; }
std::optional<double> reduced(std::optional<double> v, double by) {
  if (!v) return std::nullopt;
  return std::max(*v - by, 0.0);
}
}  // namespace

ScrollLayout::ScrollLayout(double top, double start, double bottom, double end, Axis axis)
    : top_(finite_or_zero(top)), start_(finite_or_zero(start)), bottom_(finite_or_zero(bottom)),
      end_(finite_or_zero(end)), axis_(axis) {}

Size ScrollLayout::measure(LayoutOps& ops, std::span<const RNode> children, Proposal p) {
  const RNode* child = first_child(children);
  const bool vertical = axis_ == Axis::Vertical;
  Size c;
  if (child) {
    c = ops.measure_child(*child, vertical ? Proposal{reduced(p.width, start_ + end_), std::nullopt}
                                           : Proposal{std::nullopt, reduced(p.height, top_ + bottom_)});
  }
  // A proposed length wins even along the scroll axis; content beyond it is what scrolls.
  return {p.width.value_or(c.width + start_ + end_), p.height.value_or(c.height + top_ + bottom_)};
}

void ScrollLayout::place(LayoutOps& ops, std::span<const RNode> children, qiv_geometry::Rect bounds) {
  const RNode* child = first_child(children);
  const bool vertical = axis_ == Axis::Vertical;
  const double W = bounds.size.width, H = bounds.size.height;
  const double along_insets = vertical ? top_ + bottom_ : start_ + end_;
  const double across_insets = vertical ? start_ + end_ : top_ + bottom_;
  const double viewport = vertical ? H : W;
  double cross = vertical ? W : H;

  auto measure_content = [&](double cross_length) {
    if (!child) return Size{};
    const double across = std::max(cross_length - across_insets, 0.0);
    return ops.measure_child(*child, vertical ? Proposal{across, std::nullopt} : Proposal{std::nullopt, across});
  };
  Size c = measure_content(cross);
  const auto along = [&](Size s) { return vertical ? s.height : s.width; };
  // The bar takes space across the axis only when the content is too long. With a viewport 600
  // high and 400 wide, no insets, content of 700 and a bar of 15, the child is measured again at
  // 385. The result is not tested again, so the bar's space stays reserved even if the content now
  // fits.
  if (along(c) + along_insets > viewport) {
    if (const double bar = ops.scroll_bar_inset(); bar > 0) {
      cross -= bar;
      c = measure_content(cross);
    }
  }
  // Short content is stretched to fill the viewport: 200 of content with 20 of insets in a
  // viewport of 600 gives a child 580 long.
  const double scrollable = std::max(along(c) + along_insets, viewport);
  const double content_along = scrollable - along_insets;
  const double content_across = std::max(cross - across_insets, 0.0);
  ops.set_scroll_content(vertical ? Size{cross, scrollable} : Size{scrollable, cross});
  if (child) {
    ops.place_child(*child, {{start_, top_},
                             vertical ? Size{content_across, content_along} : Size{content_along, content_across}});
  }
}

}  // namespace qiv_core::layout
