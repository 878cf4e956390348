// Stack: flatten, negotiate (fixed, squeeze, fill-rest, flexible), measure, place, baseline.

#include "qiv_core/layout/stack_layout.hpp"

#include <algorithm>
#include <cmath>

#include "children.hpp"
#include "scratch.hpp"

namespace qiv_core::layout {

namespace {

// The role sets when a child is sized: Fixed first, then FillRest from what remains, and Flexible
// last.
enum class Role : std::uint8_t { Fixed, Flexible, FillRest };

struct Child {
  RNode node;
  Flex flex;
  Role role;
  Size size;
  std::optional<double> baseline;  // placing with baseline alignment
};

struct StackScratch {
  std::vector<FlatChild> flat;
  std::vector<Child> kids;
};

// Axis-relative access, so one negotiation serves rows and columns.
struct Axes {
  bool horizontal;
  double main(Size s) const { return horizontal ? s.width : s.height; }
  double cross(Size s) const { return horizontal ? s.height : s.width; }
  std::optional<double> main(const Proposal& p) const { return horizontal ? p.width : p.height; }
  std::optional<double> cross(const Proposal& p) const { return horizontal ? p.height : p.width; }
  Proposal proposal(std::optional<double> main, std::optional<double> cross) const {
    return horizontal ? Proposal{main, cross} : Proposal{cross, main};
  }
  Size size(double main, double cross) const {
    return horizontal ? Size{main, cross} : Size{cross, main};
  }
  qiv_geometry::Rect rect(double main, double cross, Size s) const {
    return horizontal ? qiv_geometry::Rect{{main, cross}, s} : qiv_geometry::Rect{{cross, main}, s};
  }
};

struct Negotiation {
  // Gaps are not included; callers add them.
  double total = 0;  // sum of the children's main lengths
  bool any_flexible = false;
  bool any_grows_cross = false;
};

// Gives each child its size along the stack, in passes that each depend on the total left by the
// one before. Measure, place and baseline all run it, so they derive the same sizes from the same
// proposal.
Negotiation negotiate(LayoutOps& ops, std::vector<Child>& kids, const Proposal& p, Axes ax,
                      double spacing) {
  Negotiation out;
  const std::optional<double> main = ax.main(p);
  const std::optional<double> cross = ax.cross(p);
  const double gaps = kids.size() > 1 ? spacing * static_cast<double>(kids.size() - 1) : 0.0;

  for (Child& c : kids) {
    out.any_grows_cross |= c.flex.grows_along(!ax.horizontal);
    if (c.flex.spacer || c.flex.grows_along(ax.horizontal)) {
      c.role = Role::Flexible;
      // Fill-rest is honoured in columns only; in a row such a child counts as Fixed.
      out.any_flexible = true;
    } else if (!ax.horizontal && c.flex.fill_rest) {
      c.role = Role::FillRest;
    } else {
      c.role = Role::Fixed;
      // Offered no limit along the stack, so the child reports its natural length; the pass below
      // shortens it if space runs out.
      c.size = ops.measure_child(c.node, ax.proposal(std::nullopt, cross));
      out.total += ax.main(c.size);
    }
  }

  if (main) {
    const double available = std::max(*main - gaps, 0.0);
    // Space goes to the children in order. With 100 available and natural lengths of 60, 50 and
    // 30, the first keeps 60, the second is offered 40 and the third 0. The total is added up
    // again from the answers, as a child may return more than it was offered.
    if (out.total > available) {
      double left = available;
      out.total = 0;
      for (Child& c : kids) {
        if (c.role != Role::Fixed) continue;
        if (ax.main(c.size) > left) c.size = ops.measure_child(c.node, ax.proposal(left, cross));
        out.total += ax.main(c.size);
        left = std::max(left - ax.main(c.size), 0.0);
      }
    }
  }

  for (Child& c : kids) {
    if (c.role != Role::FillRest) continue;
    std::optional<double> rest;
    // The total grows after each such child, so a second one is offered only what the first left
    // over.
    if (main) rest = std::max(*main - out.total - gaps, 0.0);
    c.size = ops.measure_child(c.node, ax.proposal(rest, cross));
    out.total += ax.main(c.size);
  }

  if (!out.any_flexible) return out;
  if (main) {
    // Fixed before the loop, so one child's answer does not change the next one's share. In a
    // length of 300 with two gaps of 10, a fixed child of 80 and two flexible ones of equal
    // weight, 200 is free and each is offered 100.
    const double free = std::max(*main - out.total - gaps, 0.0);
    double weights = 0;
    for (const Child& c : kids) {
      if (c.role == Role::Flexible) weights += c.flex.effective_weight();
    }
    for (Child& c : kids) {
      if (c.role != Role::Flexible) continue;
      const double share = free * c.flex.effective_weight() / weights;
      // Spacers take their share without being measured and add nothing to the cross size.
      c.size = c.flex.spacer ? ax.size(share, 0) : ops.measure_child(c.node, ax.proposal(share, cross));
      out.total += ax.main(c.size);
    }
  } else {
    // With no length to divide, spacers collapse to nothing and other flexible children take their
    // natural length.
    for (Child& c : kids) {
      if (c.role != Role::Flexible) continue;
      c.size = c.flex.spacer ? Size{} : ops.measure_child(c.node, ax.proposal(std::nullopt, cross));
      out.total += ax.main(c.size);
    }
  }
  return out;
}

void collect(LayoutOps& ops, std::span<const RNode> children, StackScratch& s) {
  s.flat.clear();
  flatten_children(ops, children, s.flat);
  s.kids.clear();
  // The role is a placeholder here; negotiate assigns the real one before any size is read.
  for (const FlatChild& f : s.flat) s.kids.push_back({f.node, f.flex, Role::Fixed, {}, std::nullopt});
}

// Clamped at zero, so a child larger than the stack starts at its edge. Alignments other than
// centre and end also give 0.
double cross_offset(CrossAlign align, double available, double child) {
  switch (align) {
    case CrossAlign::Center: return std::max((available - child) * 0.5, 0.0);
    case CrossAlign::End: return std::max(available - child, 0.0);
    default: return 0;
  }
}

}  // namespace

StackLayout::StackLayout(double spacing, CrossAlign align, Axis axis)
    : spacing_(std::isfinite(spacing) ? spacing : 0.0), align_(align), axis_(axis) {}

Size StackLayout::measure(LayoutOps& ops, std::span<const RNode> children, Proposal p) {
  auto s = Scratch<StackScratch>::take();
  collect(ops, children, *s);
  const Axes ax{axis_ == Axis::Horizontal};
  const Negotiation n = negotiate(ops, s->kids, p, ax, spacing_);
  const std::size_t count = s->kids.size();
  double main = n.total + (count > 1 ? spacing_ * static_cast<double>(count - 1) : 0.0);
  // A flexible child makes the stack claim the whole proposed length, even if the child itself
  // measured shorter. Without one the stack stays as long as its content.
  if (const auto pm = ax.main(p); pm && n.any_flexible) main = std::max(main, *pm);

  double cross = 0;
  for (const Child& c : s->kids) cross = std::max(cross, ax.cross(c.size));
  if (ax.horizontal && align_ == CrossAlign::Baseline) {
    // Aligned baselines can need more height than the tallest child. Two children 24 high with
    // baselines at 20 and 10 need 20 above and 14 below, 34 in all.
    double above = 0, below = 0;
    bool any = false;
    for (const Child& c : s->kids) {
      if (const auto b = ops.baseline_of(c.node, c.size)) {
        any = true;
        above = std::max(above, *b);
        below = std::max(below, c.size.height - *b);
      }
    }
    if (any) cross = std::max(cross, above + below);
  }
  // A child that grows across the stack sets the cross size to the proposal, even when the
  // measured content is larger.
  if (const auto pc = ax.cross(p); pc && n.any_grows_cross) cross = *pc;
  return ax.size(main, cross);
}

void StackLayout::place(LayoutOps& ops, std::span<const RNode> children, qiv_geometry::Rect bounds) {
  auto s = Scratch<StackScratch>::take();
  collect(ops, children, *s);
  const Axes ax{axis_ == Axis::Horizontal};
  const Proposal exact = Proposal::exact(bounds.size);
  // Negotiated again with the final bounds, since these may differ from what was proposed when
  // measuring.
  const Negotiation n = negotiate(ops, s->kids, exact, ax, spacing_);
  const std::size_t count = s->kids.size();
  const double available = ax.main(bounds.size);
  const double needed = n.total + (count > 1 ? spacing_ * static_cast<double>(count - 1) : 0.0);
  // Half a unit of tolerance keeps rounding from being reported as overflow, and bounds that are
  // almost zero are not reported at all.
  if (needed > available + 0.5 && available > 0.5) ops.report_overflow(needed, available);

  const double available_cross = ax.cross(bounds.size);
  const bool by_baseline = ax.horizontal && align_ == CrossAlign::Baseline;
  double top_baseline = 0;
  if (by_baseline) {
    for (Child& c : s->kids) {
      c.baseline = ops.baseline_of(c.node, c.size);
      if (c.baseline) top_baseline = std::max(top_baseline, *c.baseline);
    }
  }
  double offset = 0;
  for (const Child& c : s->kids) {
    double across;
    // Children with a baseline hang from the deepest one; those without are centred.
    if (by_baseline) {
      across = c.baseline ? top_baseline - *c.baseline
                          : cross_offset(CrossAlign::Center, available_cross, ax.cross(c.size));
    } else {
      across = cross_offset(align_, available_cross, ax.cross(c.size));
    }
    ops.place_child(c.node, ax.rect(offset, across, c.size));
    offset += ax.main(c.size) + spacing_;
  }
}

std::optional<double> StackLayout::baseline(LayoutOps& ops, std::span<const RNode> children, Size size) {
  auto s = Scratch<StackScratch>::take();
  collect(ops, children, *s);
  const Axes ax{axis_ == Axis::Horizontal};
  // Run only for the sizes it writes into the children; the totals are not needed here.
  negotiate(ops, s->kids, Proposal::exact(size), ax, spacing_);
  if (!ax.horizontal) {
    double y = 0;
    for (const Child& c : s->kids) {
      // A column takes the baseline of its first child that has one, moved down by the lengths and
      // gaps before it.
      if (const auto b = ops.baseline_of(c.node, c.size)) return y + *b;
      y += c.size.height + spacing_;
    }
    return std::nullopt;
  }
  if (align_ == CrossAlign::Baseline) {
    // The deepest baseline, the same line that place aligns the children to.
    std::optional<double> top;
    for (const Child& c : s->kids) {
      if (const auto b = ops.baseline_of(c.node, c.size)) top = std::max(top.value_or(*b), *b);
    }
    return top;
  }
  for (const Child& c : s->kids) {
    if (const auto b = ops.baseline_of(c.node, c.size)) {
      // Adds the offset that place gives this child. A child 20 high with its baseline at 15,
      // centred in a row of 40, yields 15 + 10 = 25.
      return *b + cross_offset(align_, size.height, c.size.height);
    }
  }
  return std::nullopt;
}

}  // namespace qiv_core::layout
