#pragma once

#include "qiv_core/layout/alignment.hpp"
#include "qiv_core/layout/layout.hpp"

namespace qiv_core::layout {

// Columns (vertical) and rows (horizontal). Children with the flatten flag are replaced by
// their own children. Fixed children take their natural main length (squeezed from the last
// backwards when they do not fit), fill-rest children (vertical only) take what is left,
// then spacers and growing children share the free length by weight. Children are packed
// at the start; the cross offset follows the alignment.
class StackLayout final : public Layout {
 public:
  StackLayout(double spacing, CrossAlign align, Axis axis);

  Size measure(LayoutOps& ops, std::span<const RNode> children, Proposal proposal) override;
  void place(LayoutOps& ops, std::span<const RNode> children, qiv_geometry::Rect bounds) override;
  std::optional<double> baseline(LayoutOps& ops, std::span<const RNode> children, Size size) override;

  double spacing() const { return spacing_; }
  CrossAlign align() const { return align_; }
  Axis axis() const { return axis_; }

 private:
  double spacing_;
  CrossAlign align_;
  Axis axis_;
};

}  // namespace qiv_core::layout
