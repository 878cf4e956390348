#pragma once

#include <optional>

#include "qiv_core/layout/alignment.hpp"
#include "qiv_core/layout/layout.hpp"

// Layouts of nodes with one child (the first child counts) and of leaves. Without a child
// they measure (0, 0) unless stated.
//
// Index: PassThrough, FillThrough, LeafLayout, PaddingLayout, FrameLayout,
// MinWidthLayout, MinHeightLayout, MaxWidthLayout, MaxHeightLayout, GrowLayout,
// AlignmentLayout, AspectRatioLayout.

namespace qiv_core::layout {

// The child's size; placed at (0, 0) with its size for the exact container size.
class PassThrough final : public Layout {
 public:
  Size measure(LayoutOps& ops, std::span<const RNode> children, Proposal proposal) override;
  void place(LayoutOps& ops, std::span<const RNode> children, qiv_geometry::Rect bounds) override;
  std::optional<double> baseline(LayoutOps& ops, std::span<const RNode> children, Size size) override;
};

// The child's size; the child fills the rectangle.
class FillThrough final : public Layout {
 public:
  Size measure(LayoutOps& ops, std::span<const RNode> children, Proposal proposal) override;
  void place(LayoutOps& ops, std::span<const RNode> children, qiv_geometry::Rect bounds) override;
  std::optional<double> baseline(LayoutOps& ops, std::span<const RNode> children, Size size) override;
};

// The backend measures the native view; nothing to place.
class LeafLayout final : public Layout {
 public:
  Size measure(LayoutOps& ops, std::span<const RNode> children, Proposal proposal) override;
  void place(LayoutOps& ops, std::span<const RNode> children, qiv_geometry::Rect bounds) override;
  std::optional<double> baseline(LayoutOps& ops, std::span<const RNode> children, Size size) override;
};

// Insets around the child; start and end follow the layout direction.
class PaddingLayout final : public Layout {
 public:
  PaddingLayout(double top, double start, double bottom, double end);
  Size measure(LayoutOps& ops, std::span<const RNode> children, Proposal proposal) override;
  void place(LayoutOps& ops, std::span<const RNode> children, qiv_geometry::Rect bounds) override;
  std::optional<double> baseline(LayoutOps& ops, std::span<const RNode> children, Size size) override;

 private:
  double top_, start_, bottom_, end_;
};

// Fixed width and/or height; the child decides the rest and fills the rectangle.
class FrameLayout final : public Layout {
 public:
  FrameLayout(std::optional<double> width, std::optional<double> height);
  Size measure(LayoutOps& ops, std::span<const RNode> children, Proposal proposal) override;
  void place(LayoutOps& ops, std::span<const RNode> children, qiv_geometry::Rect bounds) override;
  std::optional<double> baseline(LayoutOps& ops, std::span<const RNode> children, Size size) override;

 private:
  std::optional<double> width_, height_;
};

// A lower or upper bound along one axis (MinWidthLayout and friends share it).
class BoundLayout : public Layout {
 public:
  Size measure(LayoutOps& ops, std::span<const RNode> children, Proposal proposal) override;
  void place(LayoutOps& ops, std::span<const RNode> children, qiv_geometry::Rect bounds) override;
  std::optional<double> baseline(LayoutOps& ops, std::span<const RNode> children, Size size) override;

 protected:
  BoundLayout(double limit, bool horizontal, bool is_max);

 private:
  Proposal bounded(Proposal p) const;
  Size bounded(Size s) const;
  double limit_;
  bool horizontal_;
  bool is_max_;
};
class MinWidthLayout final : public BoundLayout {
 public:
  explicit MinWidthLayout(double minimum) : BoundLayout(minimum, true, false) {}
};
class MinHeightLayout final : public BoundLayout {
 public:
  explicit MinHeightLayout(double minimum) : BoundLayout(minimum, false, false) {}
};
class MaxWidthLayout final : public BoundLayout {
 public:
  explicit MaxWidthLayout(double maximum) : BoundLayout(maximum, true, true) {}
};
class MaxHeightLayout final : public BoundLayout {
 public:
  explicit MaxHeightLayout(double maximum) : BoundLayout(maximum, false, true) {}
};

// Along a grown axis the child takes at least the proposed length and the full container.
class GrowLayout final : public Layout {
 public:
  GrowLayout(bool grow_width, bool grow_height);
  Size measure(LayoutOps& ops, std::span<const RNode> children, Proposal proposal) override;
  void place(LayoutOps& ops, std::span<const RNode> children, qiv_geometry::Rect bounds) override;
  std::optional<double> baseline(LayoutOps& ops, std::span<const RNode> children, Size size) override;

 private:
  bool grow_width_, grow_height_;
};

// The child at one of nine positions, never at a negative offset.
class AlignmentLayout final : public Layout {
 public:
  explicit AlignmentLayout(Alignment alignment);
  Size measure(LayoutOps& ops, std::span<const RNode> children, Proposal proposal) override;
  void place(LayoutOps& ops, std::span<const RNode> children, qiv_geometry::Rect bounds) override;

 private:
  Alignment alignment_;
};

// The largest size of the given width / height ratio that fits the proposal. A ratio that
// is not a positive finite number is ignored: the layout then measures as PassThrough.
class AspectRatioLayout final : public Layout {
 public:
  explicit AspectRatioLayout(double ratio);
  Size measure(LayoutOps& ops, std::span<const RNode> children, Proposal proposal) override;
  void place(LayoutOps& ops, std::span<const RNode> children, qiv_geometry::Rect bounds) override;

 private:
  double ratio_;
};

}  // namespace qiv_core::layout
