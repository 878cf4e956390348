#pragma once

#include <optional>
#include <span>

#include "qiv_core/layout/flex.hpp"
#include "qiv_core/layout/proposal.hpp"
#include "qiv_core/rnode.hpp"
#include "qiv_geometry/point.hpp"
#include "qiv_geometry/rect.hpp"

namespace qiv_core::layout {

// Insets and minimum height of a list row (CellMetrics).
struct RowMetrics {
  double top = 0;
  double leading = 0;
  double bottom = 0;
  double trailing = 0;
  double min_height = 0;
  constexpr bool operator==(const RowMetrics&) const = default;
};

// The engine's services to a layout, bound to the node being laid out (the engine's
// EngineCx implements it; tests may implement it directly).
class LayoutOps {
 public:
  virtual ~LayoutOps() = default;

  // Metrics of a grouped list row: 6, 16, 6, 16 and a minimum height of 44 here.
  virtual RowMetrics grouped_row_metrics() = 0;
  // Tops of the visible rows after the first, and the leading inset of the separators.
  virtual void set_section_separators(std::span<const double> row_tops, double leading) = 0;
  // A child's size for a proposal; answered from the child's measure cache when it can.
  virtual Size measure_child(RNode child, Proposal proposal) = 0;
  // Places a child at a rectangle in this node's coordinates; in a right-to-left context
  // its x is mirrored first: x' = width - x - child width.
  virtual void place_child(RNode child, qiv_geometry::Rect rect) = 0;
  // As place_child, never mirrored (native containers that arrange panes themselves).
  virtual void place_child_native(RNode child, qiv_geometry::Rect rect) = 0;
  virtual Flex flex_of(RNode child) = 0;
  virtual std::span<const RNode> children_of(RNode node) = 0;
  // The backend's measurement of this node's native view.
  virtual Size measure_leaf(Proposal proposal) = 0;
  virtual std::optional<double> baseline_of(RNode child, Size size) = 0;
  // Scroll views: the scrollable content size, insets included.
  virtual void set_scroll_content(Size size) = 0;
  // The space a native scroll bar takes across the scroll axis (0 here).
  virtual double scroll_bar_inset() = 0;
  // Diagnostic hook: children need `total` along the main axis but only `available` is there.
  virtual void report_overflow(double total, double available) = 0;
  virtual qiv_geometry::Point origin_in_window() = 0;
  // The backend's first text baseline of this node's native view at a size (leaves).
  virtual std::optional<double> leaf_baseline(Size size) = 0;
};

}  // namespace qiv_core::layout
