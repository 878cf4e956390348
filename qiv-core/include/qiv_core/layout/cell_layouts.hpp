#pragma once

#include <optional>

#include "qiv_core/layout/layout.hpp"
#include "qiv_core/layout/layout_ops.hpp"

// Layouts of list cells: CellCenter and CellMetrics.

namespace qiv_core::layout {

// The child centred vertically in the cell, never taller than the cell.
class CellCenter final : public Layout {
 public:
  Size measure(LayoutOps& ops, std::span<const RNode> children, Proposal proposal) override;
  void place(LayoutOps& ops, std::span<const RNode> children, qiv_geometry::Rect bounds) override;
};

// Row insets and a minimum height around the cell's content.
class CellMetrics final : public Layout {
 public:
  explicit CellMetrics(RowMetrics metrics);
  // A grouped list row: the metrics come from the engine's grouped_row_metrics.
  static CellMetrics grouped();

  // Effective metrics for the cell's child: descending from it while a node has exactly
  // one child (at most 8 nodes), a node with the cell-flush flag drops the top and bottom
  // insets and the minimum height.
  static RowMetrics for_child(LayoutOps& ops, RNode child, RowMetrics metrics);

  Size measure(LayoutOps& ops, std::span<const RNode> children, Proposal proposal) override;
  void place(LayoutOps& ops, std::span<const RNode> children, qiv_geometry::Rect bounds) override;

 private:
  CellMetrics() = default;
  RowMetrics metrics(LayoutOps& ops) const;
  std::optional<RowMetrics> metrics_;  // none: grouped
};

}  // namespace qiv_core::layout
