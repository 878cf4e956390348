// Forms: the labeled row's plan (control only, trailing, side by side, stacked), grouped
// section rows, the section card.
#include "qiv_core/layout/form_layouts.hpp"

#include <algorithm>
#include <cmath>

#include "children.hpp"
#include "scratch.hpp"

namespace qiv_core::layout {

using qiv_geometry::Rect;

// ---- LabeledLayout

struct LabeledLayout::Plan {
  enum class Kind : std::uint8_t { ControlOnly, Trailing, SideBySide, Stacked };
  Kind kind = Kind::ControlOnly;
  const RNode* label = nullptr;
  const RNode* control = nullptr;
  // Taken from the control's flex. When set, place gives the control all the room left in a side
  // by side or stacked row, not its measured width, and the Trailing kind is ruled out.
  bool full_width = false;
  Size label_size, control_size;
  // Width of the label column, set for SideBySide alone; the other kinds leave it at 0.
  double column = 0;
  // Side by side on a shared baseline: each child's baseline from its top.
  std::optional<double> label_base, control_base;
  Size size;
};

LabeledLayout::LabeledLayout(LabeledStyle style, std::shared_ptr<const RowShape> shape,
                             std::shared_ptr<LabelColumn> column)
    : style_(style), shape_(std::move(shape)), column_(std::move(column)) {}

// Picks the row's arrangement and measures both children for it. Nothing is cached: measure, place
// and baseline each run it again with their width, so they agree only while all three take their
// numbers from here. The one state that outlives a call is the shared column width, which may have
// grown between two calls.
LabeledLayout::Plan LabeledLayout::plan(LayoutOps& ops, std::span<const RNode> children,
                                        std::optional<double> width) const {
  using Kind = Plan::Kind;
  Plan p;
  const RowShape shape = shape_ ? *shape_ : RowShape::LabelFirst;
  // With fewer than two children there is nothing to pair, so a lone child counts as the control
  // even when the shape puts a label first.
  if (shape == RowShape::ControlOnly || children.size() < 2) {
    p.control = first_child(children);
  } else if (shape == RowShape::LabelAfter) {
    p.control = &children[0];
    p.label = &children[1];
  } else {
    p.label = &children[0];
    p.control = &children[1];
  }
  if (p.control) p.full_width = ops.flex_of(*p.control).full_width;

  if (!p.label) {
    p.kind = Kind::ControlOnly;
    if (p.control) p.control_size = ops.measure_child(*p.control, {width, std::nullopt});
    p.size = {width.value_or(p.control_size.width), p.control_size.height};
    return p;
  }
  // The column is shared between rows and only grows. If one row's label needs 80 and a later one
  // needs 120, the first row was planned with 80 and gets 120 the next time it is planned. Without
  // a shared column the row uses its own label width.
  auto raise_column = [&](double label_width) {
    if (!column_) return label_width;
    column_->width = std::max(column_->width, label_width);
    return column_->width;
  };
  auto measure_control = [&](std::optional<double> w) {
    return p.control ? ops.measure_child(*p.control, {w, std::nullopt}) : Size{};
  };
  const Size natural_label = ops.measure_child(*p.label, Proposal::none());
  p.label_size = natural_label;

  // Side by side: the two heights, aligned on baselines when both have one.
  auto side_by_side = [&](double row_width) {
    // Both sizes in the plan must be set before this runs, since the baselines are asked for at
    // those sizes. A label 16 high with its baseline at 12 beside a control 30 high with its
    // baseline at 20 gives 20 + max(4, 10) = 30.
    p.kind = Kind::SideBySide;
    p.label_base = ops.baseline_of(*p.label, p.label_size);
    p.control_base = p.control ? ops.baseline_of(*p.control, p.control_size) : std::nullopt;
    double height;
    if (p.label_base && p.control_base) {
      height = std::max(*p.label_base, *p.control_base) +
               std::max(p.label_size.height - *p.label_base, p.control_size.height - *p.control_base);
    } else {
      // One baseline alone gives nothing to align to. Clearing both means that place and baseline
      // see either a pair or none, and centre the children in the second case.
      p.label_base.reset();
      p.control_base.reset();
      height = std::max(p.label_size.height, p.control_size.height);
    }
    if (style_.trailing) height = std::max(height, style_.min_height);
    p.size = {row_width, height};
  };

  // With no width to fit into, the row takes its natural widths and there is no reason to wrap or
  // stack.
  if (!width) {
    p.column = raise_column(natural_label.width);
    p.control_size = measure_control(std::nullopt);
    side_by_side(p.column + kGap + p.control_size.width);
    return p;
  }
  const double W = *width;
  if (style_.trailing && !p.full_width) {
    p.control_size = measure_control(W);
    const double room = W - p.control_size.width - kGap;
    // The row stays on one line if the label fits beside the control, or if the room left is a
    // large enough share of the row for the label to be measured again at that narrower width.
    // Otherwise the control is too wide and the plans below are tried.
    if (natural_label.width <= room || room >= kFallbackShare * W) {
      if (natural_label.width > room) p.label_size = ops.measure_child(*p.label, {std::max(room, 0.0), std::nullopt});
      p.kind = Kind::Trailing;
      p.size = {W, std::max({p.label_size.height, p.control_size.height, style_.min_height})};
      return p;
    }
  }
  p.label_size = natural_label;
  // In the trailing style, a full-width control with the label above skips the side by side
  // attempt and goes straight to stacking.
  if (!(style_.trailing && style_.label_above && p.full_width)) {
    const double room = std::max(0.0, W - natural_label.width - kGap);
    p.control_size = measure_control(room);
    // The fit is tested against this row's own label, and the shared column is raised only after
    // it passes. Trailing and stacked rows therefore never widen the column for the others.
    if (p.control_size.width <= room + kFitTolerance) {
      p.column = raise_column(natural_label.width);
      // Measured a second time because the shared column can be wider than this label, which
      // leaves the control less room than the test assumed.
      p.control_size = measure_control(std::max(0.0, W - p.column - kGap));
      side_by_side(W);
      return p;
    }
  }
  p.kind = Kind::Stacked;
  // Stacked, the label may use the whole row width, so it is measured again instead of keeping its
  // natural size.
  p.label_size = ops.measure_child(*p.label, {W, std::nullopt});
  p.control_size = measure_control(W);
  p.size = {W, p.label_size.height + kStackGap + p.control_size.height};
  return p;
}

Size LabeledLayout::measure(LayoutOps& ops, std::span<const RNode> children, Proposal proposal) {
  return plan(ops, children, proposal.width).size;
}

void LabeledLayout::place(LayoutOps& ops, std::span<const RNode> children, Rect bounds) {
  using Kind = Plan::Kind;
  const double W = bounds.size.width, H = bounds.size.height;
  const Plan p = plan(ops, children, W);
  // Clamped at zero, so content taller than the bounds starts at the top edge and runs over at the
  // bottom only.
  auto centred = [&](double h) { return std::max(0.0, (H - h) * 0.5); };
  switch (p.kind) {
    case Kind::ControlOnly:
      if (p.control) ops.place_child(*p.control, {{0, 0}, {W, H}});
      return;
    case Kind::Trailing:
      ops.place_child(*p.label, {{0, centred(p.label_size.height)}, {std::min(p.label_size.width, W), p.label_size.height}});
      if (p.control)
        ops.place_child(*p.control, {{W - p.control_size.width, centred(p.control_size.height)}, p.control_size});
      return;
    case Kind::SideBySide: {
      const double C = p.column;
      // Outside the trailing style, labels end at the column's right edge: a label 80 wide in a
      // column of 120 starts at 40.
      const double label_x = style_.trailing ? 0 : C - std::min(p.label_size.width, C);
      const double room = std::max(0.0, W - C - kGap);
      const double control_width = p.full_width ? room : std::min(p.control_size.width, room);
      double label_y, control_y;
      // Continuing the example from plan in bounds 40 high: the content is 30, so top is 5, the
      // label goes to 5 + 20 - 12 = 13 and the control to 5. Both baselines then lie at 25.
      if (p.label_base && p.control_base) {
        const double base = std::max(*p.label_base, *p.control_base);
        const double content = base + std::max(p.label_size.height - *p.label_base, p.control_size.height - *p.control_base);
        const double top = centred(content);
        label_y = top + base - *p.label_base;
        control_y = top + base - *p.control_base;
      } else {
        label_y = centred(p.label_size.height);
        control_y = centred(p.control_size.height);
      }
      ops.place_child(*p.label, {{label_x, label_y}, {std::min(p.label_size.width, C), p.label_size.height}});
      if (p.control) ops.place_child(*p.control, {{C + kGap, control_y}, {control_width, p.control_size.height}});
      return;
    }
    // Stacked rows are not centred; spare height stays below the control.
    case Kind::Stacked:
      ops.place_child(*p.label, {{0, 0}, {std::min(p.label_size.width, W), p.label_size.height}});
      if (p.control)
        ops.place_child(*p.control, {{0, p.label_size.height + kStackGap},
                                     {p.full_width ? W : std::min(p.control_size.width, W), p.control_size.height}});
      return;
  }
}

// Must repeat the vertical arithmetic of place, or a parent would align to a line where the text
// is not drawn.
std::optional<double> LabeledLayout::baseline(LayoutOps& ops, std::span<const RNode> children, Size size) {
  using Kind = Plan::Kind;
  const Plan p = plan(ops, children, size.width);
  if (!p.label) return p.control ? ops.baseline_of(*p.control, size) : std::nullopt;
  const auto label_base = ops.baseline_of(*p.label, p.label_size);
  // A row with a label reports the label's baseline or none; the control's own baseline is not
  // used in its stead.
  if (!label_base) return std::nullopt;
  const double H = size.height;
  switch (p.kind) {
    case Kind::SideBySide:
      if (p.label_base && p.control_base) {
        const double base = std::max(*p.label_base, *p.control_base);
        const double content = base + std::max(p.label_size.height - *p.label_base, p.control_size.height - *p.control_base);
        return std::max(0.0, (H - content) * 0.5) + base;
      }
      // Without a baseline pair the label is centred just as in a trailing row, so the same
      // formula applies.
      [[fallthrough]];
    case Kind::Trailing:
      return std::max(0.0, (H - p.label_size.height) * 0.5) + *label_base;
    default:
      return *label_base;
  }
}

// ---- SectionRowsLayout

namespace {
struct RowsScratch {
  FlatScratch flat;
  std::vector<double> heights;
  std::vector<double> tops;
};
}  // namespace

// Each visible row is its child's height plus the row insets, raised to the minimum height. The
// children are measured at the width left between the leading and trailing insets.
Size SectionRowsLayout::measure(LayoutOps& ops, std::span<const RNode> children, Proposal proposal) {
  const RowMetrics m = ops.grouped_row_metrics();
  auto scratch = Scratch<RowsScratch>::take();
  flatten_children(ops, children, scratch->flat);
  std::optional<double> inner;
  if (proposal.width) inner = std::max(0.0, *proposal.width - m.leading - m.trailing);
  double height = 0, widest = 0;
  for (const FlatChild& row : scratch->flat.flat) {
    const Size s = ops.measure_child(row.node, {inner, std::nullopt});
    // A row without height is treated as hidden. Without this skip it would still take up the
    // insets or the minimum height.
    if (s.height <= 0) continue;
    height += std::max(m.top + s.height + m.bottom, m.min_height);
    widest = std::max(widest, s.width);
  }
  double width = widest + m.leading + m.trailing;
  // A proposed width is a lower bound here: the section grows past it if a row measures wider than
  // the room it was offered.
  if (proposal.width) width = std::max(width, *proposal.width);
  return {width, height};
}

void SectionRowsLayout::place(LayoutOps& ops, std::span<const RNode> children, Rect bounds) {
  const RowMetrics m = ops.grouped_row_metrics();
  auto scratch = Scratch<RowsScratch>::take();
  flatten_children(ops, children, scratch->flat);
  scratch->tops.clear();
  const double room = std::max(0.0, bounds.size.width - m.leading - m.trailing);
  double top = 0;
  bool first = true;
  for (const FlatChild& row : scratch->flat.flat) {
    const Size s = ops.measure_child(row.node, {room, std::nullopt});
    if (s.height <= 0) {
      // Hidden rows still get an empty frame at the current position, but no separator and no
      // advance.
      ops.place_child(row.node, {{m.leading, top}, {0, 0}});
      continue;
    }
    const double row_height = std::max(m.top + s.height + m.bottom, m.min_height);
    // A separator sits at the top of each visible row but the first. Visible rows of 44, 44 and 60
    // give tops at 44 and 88.
    if (!first) scratch->tops.push_back(top);
    first = false;
    // Centres the child in what the insets leave. With insets of 8 and 8, a child of 20 and a
    // minimum of 44, the row is 44 high, the spare 8 is halved, and the child starts 12 below the
    // row's top.
    const double y = top + m.top + std::max(0.0, (row_height - m.top - m.bottom - s.height) * 0.5);
    ops.place_child(row.node, {{m.leading, y}, {row.flex.full_width ? room : std::min(s.width, room), s.height}});
    top += row_height;
  }
  ops.set_section_separators(scratch->tops, m.leading);
}

// ---- SectionCardLayout

Size SectionCardLayout::measure(LayoutOps& ops, std::span<const RNode> children, Proposal proposal) {
  const RNode* child = first_child(children);
  if (!child) return {proposal.width.value_or(0), 0};
  const Size s = ops.measure_child(*child, {proposal.width, std::nullopt});
  return {proposal.width.value_or(s.width), s.height};
}

void SectionCardLayout::place(LayoutOps& ops, std::span<const RNode> children, Rect bounds) {
  const RNode* child = first_child(children);
  if (!child) return;
  const Size s = ops.measure_child(*child, {bounds.size.width, std::nullopt});
  // The child keeps its measured height even when the bounds are taller, so spare height stays
  // below it.
  ops.place_child(*child, {{0, 0}, {bounds.size.width, s.height}});
}

std::optional<double> SectionCardLayout::baseline(LayoutOps& ops, std::span<const RNode> children, Size size) {
  const RNode* child = first_child(children);
  // The child is measured again because place uses its own height, which can differ from the
  // height in size.
  return child ? ops.baseline_of(*child, {size.width, ops.measure_child(*child, {size.width, std::nullopt}).height})
               : std::nullopt;
}

}  // namespace qiv_core::layout
