#pragma once

#include <optional>
#include <span>

#include "qiv_core/layout/proposal.hpp"
#include "qiv_core/rnode.hpp"
#include "qiv_geometry/rect.hpp"

namespace qiv_core::layout {

class LayoutOps;

// How one node sizes and positions its children. A piece chooses the object when it builds
// the node; the object is shared and must not keep per-node state that the engine does not
// know about (the measure cache lives in the node).
//
// Contract:
// - `measure` answers the node's size for a proposal. It measures children only through
//   `ops.measure_child` (which caches) and must not place them. It may be called several
//   times per pass with different proposals; proposals it receives are sanitized (finite,
//   not negative).
// - `place` positions every child inside `bounds`, the node's own rectangle with origin
//   (0, 0), through `ops.place_child` (mirrored in right-to-left contexts) or
//   `ops.place_child_native`. Positions are always computed left to right.
// - `baseline` answers the distance of the first text baseline from the top for a size.
// - None of them may change the tree's structure.
// - A pass does not walk again into a subtree that is clean (no node below was marked) and
//   is placed at the same size, offset and direction. A layout whose placement reads state
//   of its own (a split share, a navigation mode, a cover's shown flag, reported pane
//   sizes) must have its node marked when that state changes: invalidate_size (or
//   mark_needs_measure) when its size may change, mark_needs_layout otherwise.
class Layout {
 public:
  virtual ~Layout() = default;
  virtual Size measure(LayoutOps& ops, std::span<const RNode> children, Proposal proposal) = 0;
  virtual void place(LayoutOps& ops, std::span<const RNode> children, qiv_geometry::Rect bounds) = 0;
  virtual std::optional<double> baseline(LayoutOps& ops, std::span<const RNode> children, Size size);
};

}  // namespace qiv_core::layout
