#pragma once

#include <memory>

#include "qiv_core/layout/alignment.hpp"
#include "qiv_core/layout/layout.hpp"

// Layouts that stack children on top of each other: OverlayLayout, CoverLayout, ReserveLayout.

namespace qiv_core::layout {

// As large as the largest child (children flattened); every child at the alignment
// inside the container, unclamped (a larger child gets a negative offset).
class OverlayLayout final : public Layout {
 public:
  explicit OverlayLayout(Alignment alignment);
  Size measure(LayoutOps& ops, std::span<const RNode> children, Proposal proposal) override;
  void place(LayoutOps& ops, std::span<const RNode> children, qiv_geometry::Rect bounds) override;

 private:
  Alignment alignment_;
};

// Takes no space in its parent; while shown, every child fills the cover's rectangle.
class CoverLayout final : public Layout {
 public:
  // `shown` is the presentation's flag; no flag counts as shown.
  explicit CoverLayout(std::shared_ptr<const bool> shown = nullptr);
  Size measure(LayoutOps& ops, std::span<const RNode> children, Proposal proposal) override;
  void place(LayoutOps& ops, std::span<const RNode> children, qiv_geometry::Rect bounds) override;

 private:
  std::shared_ptr<const bool> shown_;
};

// Two children: as large as the larger on each axis; the first fills the rectangle, the
// second is placed empty, so only its size counts.
class ReserveLayout final : public Layout {
 public:
  Size measure(LayoutOps& ops, std::span<const RNode> children, Proposal proposal) override;
  void place(LayoutOps& ops, std::span<const RNode> children, qiv_geometry::Rect bounds) override;
};

}  // namespace qiv_core::layout
