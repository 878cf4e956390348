#pragma once
// The two-pane split of a navigation selector: sidebar then content, a gap between, the
// split moved to a window's fold (a hinge) when both sides keep at least 200 points.

#include <memory>
#include <optional>

#include "qiv_core/layout/layout.hpp"
#include "qiv_geometry/rect.hpp"

namespace qiv_core::nav {

struct FoldSplitState {
  std::optional<double> sidebar_width;  // none: half of what the gap leaves
  double gap = 1;
  // The fold across the window, in window coordinates (none: no fold).
  std::optional<qiv_geometry::Rect> fold;
  bool right_to_left = false;  // the direction the layout is placed in
};

class FoldSplitLayout final : public layout::Layout {
 public:
  static constexpr double kMinSide = 200;
  static constexpr double kProportionalWidth = 300;  // what a proportional sidebar asks for

  explicit FoldSplitLayout(std::shared_ptr<const FoldSplitState> state) : state_(std::move(state)) {}
  // The sidebar's width and the content's start for a width (left to right; the engine
  // mirrors both in right-to-left layouts). `fold_left` / `fold_right`: the fold's edges in
  // this layout's own physical coordinates.
  struct Split {
    double sidebar = 0;
    double content_x = 0;
    double content = 0;
  };
  static Split split(const FoldSplitState& state, double width, std::optional<std::pair<double, double>> fold,
                     bool right_to_left);

  layout::Size measure(layout::LayoutOps& ops, std::span<const RNode> children, layout::Proposal proposal) override;
  void place(layout::LayoutOps& ops, std::span<const RNode> children, qiv_geometry::Rect bounds) override;

 private:
  std::shared_ptr<const FoldSplitState> state_;
};

}  // namespace qiv_core::nav
