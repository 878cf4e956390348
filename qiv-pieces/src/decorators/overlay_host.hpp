/*
 * Lays out the container that the overlay wrapper creates: since that wrapper builds the base
 * first, the first child is measured with the full proposal and fills the bounds, and each later
 * child is measured again and aligned on every placement.
 */
#pragma once
// OverlayHost: the base child decides the size; the overlay child is measured within it and
// placed over it at an alignment.

#include "qiv_core/layout/alignment.hpp"
#include "qiv_core/layout/layout.hpp"
#include "qiv_core/layout/layout_ops.hpp"

namespace qiv_pieces {

class OverlayHost final : public qiv_core::layout::Layout {
 public:
  explicit OverlayHost(qiv_core::layout::Alignment alignment) : alignment_(alignment) {}
  qiv_core::layout::Size measure(qiv_core::layout::LayoutOps& ops, std::span<const qiv_core::RNode> children,
                                 qiv_core::layout::Proposal proposal) override {
    return children.empty() ? qiv_core::layout::Size{} : ops.measure_child(children.front(), proposal);
  }
  void place(qiv_core::layout::LayoutOps& ops, std::span<const qiv_core::RNode> children,
             qiv_geometry::Rect bounds) override {
    if (children.empty()) return;
    ops.place_child(children.front(), {{0, 0}, bounds.size});
    for (std::size_t i = 1; i < children.size(); ++i) {
      auto s = ops.measure_child(children[i], qiv_core::layout::Proposal::exact(bounds.size));
      // The free space is shared out by the alignment factor. In bounds 100 wide, a child 20 wide
      // leaves 80, so a factor of 0.5 gives x 40 and a factor of 1 gives x 80.
      double x = (bounds.size.width - s.width) * qiv_core::layout::alignment_fx(alignment_);
      double y = (bounds.size.height - s.height) * qiv_core::layout::alignment_fy(alignment_);
      ops.place_child(children[i], {{x, y}, s});
    }
  }

 private:
  qiv_core::layout::Alignment alignment_;
};

}  // namespace qiv_pieces
