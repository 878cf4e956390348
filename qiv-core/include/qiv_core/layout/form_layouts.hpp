#pragma once

#include <cstdint>
#include <memory>

#include "qiv_core/layout/layout.hpp"

// Layouts of forms: a labeled row (label and control), grouped section rows and a section card.

namespace qiv_core::layout {

// Which children a labeled row has, in order.
enum class RowShape : std::uint8_t {
  LabelFirst = 0,   // label, control
  LabelAfter = 1,   // control, label (the label was offered and not claimed)
  ControlOnly = 2,  // the control shows the title itself
};

// The widest label of one form: every row of the form reads and raises it, so all labels
// share one column.
struct LabelColumn {
  double width = 0;
};

struct LabeledStyle {
  bool trailing = false;     // labels at the leading edge, controls at the trailing edge
  bool label_above = false;  // a full-width control goes below its label
  double min_height = 0;     // points; at least this tall in the trailing style
};

// A label beside its control in the shared column (12 points apart), the control at the
// trailing edge in the trailing style, or the label above the control (6 points apart) when
// the control does not fit beside it. Full-width controls (`Flex::full_width`) take the room.
class LabeledLayout final : public Layout {
 public:
  static constexpr double kGap = 12;
  static constexpr double kStackGap = 6;
  static constexpr double kFallbackShare = 0.4;  // trailing labels below this share of W go leading
  static constexpr double kFitTolerance = 0.5;

  LabeledLayout(LabeledStyle style, std::shared_ptr<const RowShape> shape, std::shared_ptr<LabelColumn> column);
  Size measure(LayoutOps& ops, std::span<const RNode> children, Proposal proposal) override;
  void place(LayoutOps& ops, std::span<const RNode> children, qiv_geometry::Rect bounds) override;
  std::optional<double> baseline(LayoutOps& ops, std::span<const RNode> children, Size size) override;

  struct Plan;

 private:
  Plan plan(LayoutOps& ops, std::span<const RNode> children, std::optional<double> width) const;

  LabeledStyle style_;
  std::shared_ptr<const RowShape> shape_;
  std::shared_ptr<LabelColumn> column_;
};

// The rows of a grouped section (children flattened): each inset by the engine's grouped-row
// metrics and at least their minimum height, a row measuring 0 high taking no space; the
// separators between visible rows go to the section's view.
class SectionRowsLayout final : public Layout {
 public:
  Size measure(LayoutOps& ops, std::span<const RNode> children, Proposal proposal) override;
  void place(LayoutOps& ops, std::span<const RNode> children, qiv_geometry::Rect bounds) override;
};

// One child filling the proposed width.
class SectionCardLayout final : public Layout {
 public:
  Size measure(LayoutOps& ops, std::span<const RNode> children, Proposal proposal) override;
  void place(LayoutOps& ops, std::span<const RNode> children, qiv_geometry::Rect bounds) override;
  std::optional<double> baseline(LayoutOps& ops, std::span<const RNode> children, Size size) override;
};

}  // namespace qiv_core::layout
