/*
 * Lays out wrappers that adjust what a child is offered, the size it reports or where it sits. In
 * most of them measure passes a changed proposal to the first child and corrects the answer, while
 * an absent dimension in a proposal means that no size was offered on that axis. Place runs later
 * with settled bounds and often measures the child again with those bounds as an exact proposal,
 * since the final size may differ from the one first offered. The wrappers hold only their
 * construction values and keep no result between calls, so measure, place and baseline have to
 * repeat the same arithmetic to agree.
 */
#include "qiv_core/layout/wrapper_layouts.hpp"

#include <algorithm>
#include <cmath>

#include "children.hpp"
#include "qiv_core/layout/layout_ops.hpp"

namespace qiv_core::layout {

using qiv_geometry::Rect;

namespace {

// Infinity or NaN would spread into every sum made from an inset. Negative values pass through:
// insets adding up to -8 turn an offer of 100 into 108.
double finite_or_zero(double v) { return std::isfinite(v) ? v : 0.0; }

// An absent offer stays absent instead of becoming 0, which would tell the child that it has no
// room. The result stops at zero, so 10 reduced by 16 gives 0.
std::optional<double> reduced(std::optional<double> v, double by) {
  if (!v) return std::nullopt;
  return std::max(*v - by, 0.0);
}

// The child is asked with the wrapper's own size and no offset is added, so this suits wrappers
// that leave the child at their top edge.
std::optional<double> child_baseline(LayoutOps& ops, std::span<const RNode> children, Size size) {
  const RNode* child = first_child(children);
  return child ? ops.baseline_of(*child, size) : std::nullopt;
}

}  // namespace

// --- PassThrough / FillThrough ---

Size PassThrough::measure(LayoutOps& ops, std::span<const RNode> children, Proposal p) {
  const RNode* child = first_child(children);
  return child ? ops.measure_child(*child, p) : Size{};
}

// The child keeps the size it answers for the exact proposal, which may differ from the bounds,
// and sits at the origin.
void PassThrough::place(LayoutOps& ops, std::span<const RNode> children, Rect bounds) {
  const RNode* child = first_child(children);
  if (!child) return;
  ops.place_child(*child, {{0, 0}, ops.measure_child(*child, Proposal::exact(bounds.size))});
}

std::optional<double> PassThrough::baseline(LayoutOps& ops, std::span<const RNode> children, Size size) {
  return child_baseline(ops, children, size);
}

Size FillThrough::measure(LayoutOps& ops, std::span<const RNode> children, Proposal p) {
  const RNode* child = first_child(children);
  return child ? ops.measure_child(*child, p) : Size{};
}

// The child is given the full bounds without being measured, so its own preferred size has no say
// here.
void FillThrough::place(LayoutOps& ops, std::span<const RNode> children, Rect bounds) {
  if (const RNode* child = first_child(children)) ops.place_child(*child, bounds);
}

std::optional<double> FillThrough::baseline(LayoutOps& ops, std::span<const RNode> children, Size size) {
  return child_baseline(ops, children, size);
}

// --- LeafLayout ---

Size LeafLayout::measure(LayoutOps& ops, std::span<const RNode>, Proposal p) {
  return ops.measure_leaf(p);
}

// A leaf has no children to position.
void LeafLayout::place(LayoutOps&, std::span<const RNode>, Rect) {}

std::optional<double> LeafLayout::baseline(LayoutOps& ops, std::span<const RNode>, Size size) {
  return ops.leaf_baseline(size);
}

// --- PaddingLayout ---

PaddingLayout::PaddingLayout(double top, double start, double bottom, double end)
    : top_(finite_or_zero(top)), start_(finite_or_zero(start)), bottom_(finite_or_zero(bottom)),
      end_(finite_or_zero(end)) {}

// With start and end of 8, an offer of 100 reaches the child as 84, and an answer of 60 is
// reported as 76. The insets are added back in full, so a tight offer of 10 still reports at least
// 16. Without a child no padding is counted.
Size PaddingLayout::measure(LayoutOps& ops, std::span<const RNode> children, Proposal p) {
  const RNode* child = first_child(children);
  if (!child) return {};
  const Size c = ops.measure_child(
      *child, {reduced(p.width, start_ + end_), reduced(p.height, top_ + bottom_)});
  return {c.width + start_ + end_, c.height + top_ + bottom_};
}

void PaddingLayout::place(LayoutOps& ops, std::span<const RNode> children, Rect bounds) {
  const RNode* child = first_child(children);
  if (!child) return;
  // Bounds smaller than the insets leave the child a zero size, not a negative one.
  const Size inner{std::max(bounds.size.width - start_ - end_, 0.0),
                   std::max(bounds.size.height - top_ - bottom_, 0.0)};
  ops.place_child(*child, {{start_, top_}, ops.measure_child(*child, Proposal::exact(inner))});
}

// Repeats the inner size and measurement from place, so the baseline belongs to the size the child
// really gets. Adding the top inset converts it to the wrapper's coordinates: a child baseline of
// 12 under a top of 8 gives 20.
std::optional<double> PaddingLayout::baseline(LayoutOps& ops, std::span<const RNode> children, Size size) {
  const RNode* child = first_child(children);
  if (!child) return std::nullopt;
  const Size inner{std::max(size.width - start_ - end_, 0.0),
                   std::max(size.height - top_ - bottom_, 0.0)};
  const auto b = ops.baseline_of(*child, ops.measure_child(*child, Proposal::exact(inner)));
  if (!b) return std::nullopt;
  return *b + top_;
}

// --- FrameLayout ---

FrameLayout::FrameLayout(std::optional<double> width, std::optional<double> height)
    : width_(Proposal::sanitize(width)), height_(Proposal::sanitize(height)) {}

// A fixed axis overrides both the offer and the child's answer. With width 50 and no height, an
// offer of 300 by 200 goes down as 50 by 200, and a child answering 70 by 30 yields 50 by 30.
Size FrameLayout::measure(LayoutOps& ops, std::span<const RNode> children, Proposal p) {
  const RNode* child = first_child(children);
  if (!child) return {width_.value_or(0), height_.value_or(0)};
  // With both axes fixed the child cannot affect the result, so it is not measured.
  if (width_ && height_) return {*width_, *height_};
  const Size c = ops.measure_child(*child, {width_ ? width_ : p.width, height_ ? height_ : p.height});
  return {width_.value_or(c.width), height_.value_or(c.height)};
}

void FrameLayout::place(LayoutOps& ops, std::span<const RNode> children, Rect bounds) {
  if (const RNode* child = first_child(children)) ops.place_child(*child, bounds);
}

std::optional<double> FrameLayout::baseline(LayoutOps& ops, std::span<const RNode> children, Size size) {
  return child_baseline(ops, children, size);
}

// --- Min / max bounds ---

BoundLayout::BoundLayout(double limit, bool horizontal, bool is_max)
    : limit_(std::isfinite(limit) && limit > 0 ? limit : 0.0), horizontal_(horizontal), is_max_(is_max) {}

// A maximum also turns an absent offer into the limit, while a minimum leaves it absent. With 200
// as maximum, 300 becomes 200 and 120 stays; with 200 as minimum, 120 becomes 200. The constructor
// stores an unusable limit as 0, which collapses the axis for a maximum.
Proposal BoundLayout::bounded(Proposal p) const {
  std::optional<double>& v = horizontal_ ? p.width : p.height;
  if (is_max_) {
    v = v ? std::min(*v, limit_) : limit_;
  } else if (v) {
    v = std::max(*v, limit_);
  }
  return p;
}

// Applied to the child's answer as well, because a child may ignore its proposal: a minimum of 44
// raises an answer of 30 to 44.
Size BoundLayout::bounded(Size s) const {
  double& v = horizontal_ ? s.width : s.height;
  v = is_max_ ? std::min(v, limit_) : std::max(v, limit_);
  return s;
}

Size BoundLayout::measure(LayoutOps& ops, std::span<const RNode> children, Proposal p) {
  const RNode* child = first_child(children);
  // A minimum still reserves its space without a child; a maximum reserves none.
  if (!child) return is_max_ ? Size{} : bounded(Size{});
  return bounded(ops.measure_child(*child, bounded(p)));
}

void BoundLayout::place(LayoutOps& ops, std::span<const RNode> children, Rect bounds) {
  const RNode* child = first_child(children);
  if (!child) return;
  // The limit applies again within the final bounds. A maximum of 200 in bounds of 300 leaves 100
  // unused after the child, and a minimum of 200 in bounds of 150 lets the child overflow.
  const Size c = ops.measure_child(*child, bounded(Proposal::exact(bounds.size)));
  ops.place_child(*child, {{0, 0}, bounded(c)});
}

std::optional<double> BoundLayout::baseline(LayoutOps& ops, std::span<const RNode> children, Size size) {
  return child_baseline(ops, children, size);
}

// --- GrowLayout ---

GrowLayout::GrowLayout(bool grow_width, bool grow_height)
    : grow_width_(grow_width), grow_height_(grow_height) {}

// Growing needs an offer on that axis and never shrinks the child. A child of 120 offered 300
// reports 300, one of 350 stays 350, and without an offer the child's size stands.
Size GrowLayout::measure(LayoutOps& ops, std::span<const RNode> children, Proposal p) {
  const RNode* child = first_child(children);
  Size s = child ? ops.measure_child(*child, p) : Size{};
  if (grow_width_ && p.width) s.width = std::max(s.width, *p.width);
  if (grow_height_ && p.height) s.height = std::max(s.height, *p.height);
  return s;
}

void GrowLayout::place(LayoutOps& ops, std::span<const RNode> children, Rect bounds) {
  const RNode* child = first_child(children);
  if (!child) return;
  Size s = ops.measure_child(*child, Proposal::exact(bounds.size));
  // Unlike in measure, the grown axis takes the bounds exactly, even where the child answered with
  // more.
  if (grow_width_) s.width = bounds.size.width;
  if (grow_height_) s.height = bounds.size.height;
  ops.place_child(*child, {{0, 0}, s});
}

std::optional<double> GrowLayout::baseline(LayoutOps& ops, std::span<const RNode> children, Size size) {
  return child_baseline(ops, children, size);
}

// --- AlignmentLayout ---

AlignmentLayout::AlignmentLayout(Alignment alignment) : alignment_(alignment) {}

Size AlignmentLayout::measure(LayoutOps& ops, std::span<const RNode> children, Proposal p) {
  const RNode* child = first_child(children);
  return child ? ops.measure_child(*child, p) : Size{};
}

void AlignmentLayout::place(LayoutOps& ops, std::span<const RNode> children, Rect bounds) {
  const RNode* child = first_child(children);
  if (!child) return;
  const Size c = ops.measure_child(*child, Proposal::exact(bounds.size));
  // Only the spare room is shared out: with bounds of 100, a child of 40 and a fraction of 0.5, x
  // is 30. A child larger than the bounds has no spare room and starts at 0.
  const double x = std::max(bounds.size.width - c.width, 0.0) * alignment_fx(alignment_);
  const double y = std::max(bounds.size.height - c.height, 0.0) * alignment_fy(alignment_);
  ops.place_child(*child, {{x, y}, c});
}

// --- AspectRatioLayout ---

AspectRatioLayout::AspectRatioLayout(double ratio)
    : ratio_(std::isfinite(ratio) && ratio > 0 ? ratio : 0.0) {}

// The ratio is width over height, and a full offer yields the largest size of that shape inside
// it. At ratio 2, 300 by 100 gives 200 by 100, and 100 by 100 gives 100 by 50. The child is
// consulted only when the ratio is 0, as stored for invalid input, or when neither axis is
// offered.
Size AspectRatioLayout::measure(LayoutOps& ops, std::span<const RNode> children, Proposal p) {
  if (ratio_ > 0) {
    if (p.width && p.height) {
      const double w = *p.width, h = *p.height;
      // Compared as products so a zero height needs no division.
      if (ratio_ * h < w) return {h * ratio_, h};
      return {w, w / ratio_};
    }
    if (p.width) return {*p.width, *p.width / ratio_};
    if (p.height) return {*p.height * ratio_, *p.height};
  }
  const RNode* child = first_child(children);
  return child ? ops.measure_child(*child, p) : Size{};
}

// Every child gets the full bounds, not just the first, and the ratio is not applied again here.
void AspectRatioLayout::place(LayoutOps& ops, std::span<const RNode> children, Rect bounds) {
  for (RNode child : children) ops.place_child(child, bounds);
}

}  // namespace qiv_core::layout
