/*
 * Lays out a sidebar and a content pane side by side, parted by a gap or by the fold of the
 * window. Measuring and placing share split, which turns the state and a width into the sidebar's
 * width and the content's start and width. Only placing passes a fold, because the fold is given
 * in window coordinates and has to be shifted by the layout's origin first.
 */
#include "qiv_core/nav/fold_split.hpp"

#include <algorithm>
#include <cmath>

#include "qiv_core/layout/layout_ops.hpp"

namespace qiv_core::nav {

FoldSplitLayout::Split FoldSplitLayout::split(const FoldSplitState& st, double w, std::optional<std::pair<double, double>> fold,
                                              bool rtl) {
  // Cleaned before the clamps below, whose upper bounds come from w: with 0 <= gap <= w, w - gap
  // cannot be negative, which std::clamp requires.
  w = std::isfinite(w) ? std::max(w, 0.0) : 0.0;
  const double gap = std::clamp(std::isfinite(st.gap) ? st.gap : 0.0, 0.0, w);
  // Without a usable width the panes share what the gap leaves: w 800 and gap 20 give a sidebar of
  // 390 and content_x 410.
  double sidebar = st.sidebar_width && std::isfinite(*st.sidebar_width)
                       ? std::clamp(*st.sidebar_width, 0.0, w - gap)
                       : (w - gap) / 2;
  double content_x = sidebar + gap;
  if (fold) {
    // The fold's edges seen from the sidebar's side (mirrored right to left).
    double near = rtl ? w - fold->second : fold->first;
    // With w 800 and a fold from 300 to 320, right to left gives near 480 and far 500.
    double far = rtl ? w - fold->first : fold->second;
    // A fold that leaves either side narrower than kMinSide is ignored and the gap split stands.
    if (near >= kMinSide && w - far >= kMinSide && far >= near) {
      sidebar = near;
      content_x = far;
    }
  }
  return {sidebar, content_x, std::max(w - content_x, 0.0)};
}

layout::Size FoldSplitLayout::measure(layout::LayoutOps& ops, std::span<const RNode> children, layout::Proposal p) {
  static const FoldSplitState kDefault;
  const FoldSplitState& st = state_ ? *state_ : kDefault;
  double width;
  if (p.width) {
    width = *p.width;
  } else {
    width = st.sidebar_width.value_or(kProportionalWidth) + std::max(st.gap, 0.0) + kMinSide;
  }
  Split s = split(st, width, std::nullopt, false);
  double height = 0;
  for (std::size_t i = 0; i < children.size() && i < 2; ++i) {
    const double pane = i == 0 ? s.sidebar : s.content;
    height = std::max(height, ops.measure_child(children[i], {pane, p.height}).height);
  }
  return {width, p.height.value_or(height)};
}

void FoldSplitLayout::place(layout::LayoutOps& ops, std::span<const RNode> children, qiv_geometry::Rect bounds) {
  static const FoldSplitState kDefault;
  const FoldSplitState& st = state_ ? *state_ : kDefault;
  const double w = bounds.size.width, h = bounds.size.height;
  std::optional<std::pair<double, double>> fold;
  if (st.fold) {
    const qiv_geometry::Point origin = ops.origin_in_window();
    const double left = st.fold->x() - origin.x, right = st.fold->max_x() - origin.x;
    // A fold that only touches an edge, or lies outside the bounds, does not split the panes.
    if (right > 0 && left < w) fold = std::pair{left, right};
  }
  // The engine mirrors placed children right to left; the split is computed in the
  // sidebar's reading order, so the fold's edges are mirrored to match.
  Split s = split(st, w, fold, st.right_to_left);
  if (!children.empty()) ops.place_child(children[0], {{0, 0}, {s.sidebar, h}});
  if (children.size() > 1) ops.place_child(children[1], {{s.content_x, 0}, {s.content, h}});
}

}  // namespace qiv_core::nav
