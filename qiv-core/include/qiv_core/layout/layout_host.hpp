#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "qiv_core/layout/flex.hpp"
#include "qiv_core/layout/layout_ops.hpp"
#include "qiv_core/layout/layout_state.hpp"
#include "qiv_core/rnode.hpp"

namespace qiv_core::layout {

class Layout;

// What the engine needs to know about one node, as the host stores it. Pointers and the
// children span stay valid until the host's structure changes; the engine re-reads the
// view after every host call that may change it (send_frame, list_placed).
struct LayoutNode {
  LayoutState* state = nullptr;   // null: no such node (removed); the engine ignores it
  Layout* layout = nullptr;       // null: measures (0, 0) and places nothing
  std::span<const RNode> children;
  bool has_view = false;          // realized: its frame goes to the backend
  bool is_cover = false;          // "qiv.cover": its frame belongs to the presentation
  bool is_list = false;           // "qiv.list": live cells follow its size
};

// One window root (or open popover) that a pass lays out.
struct LayoutRoot {
  RNode root;
  double width = 0;
  double height = 0;
  bool has_popover_anchor = false;
};

// The services of the node tree that the layout engine uses. The tree implements it over
// its node storage and the backend; tests implement it over a small in-memory tree.
// Operations that touch the backend have a default that does nothing so hosts without one
// (tests, benchmarks) implement only the storage.
class LayoutHost {
 public:
  virtual ~LayoutHost() = default;

  // --- storage (required) ---
  virtual LayoutNode node(RNode n) = 0;
  virtual Flex flex_of(RNode n) = 0;
  virtual std::optional<RNode> parent_of(RNode n) = 0;

  // --- backend ---
  // Toolkit::measure of the node's native view ((0, 0) without one).
  virtual Size measure_leaf(RNode n, Proposal proposal);
  // Toolkit::first_baseline of the node's native view.
  virtual std::optional<double> leaf_baseline(RNode n, Size size);
  // The node's frame moved or resized by more than 0.25 points (or was never placed):
  // Toolkit::set_frame with the animation chosen as for patches, then the node's frame
  // patch, then a Resized event for "qiv.canvas" nodes and nodes whose frames are reported.
  virtual void send_frame(RNode n, const Rect& frame_in_realized_ancestor);
  // A "qiv.list" node was placed; `size_changed` when its width or height moved by more
  // than 0.25 points. The host re-lays out the live cells when needed.
  virtual void list_placed(RNode n, bool size_changed);
  // The direction the node is laid out in; the host tells the backend about explicit ones.
  virtual LayoutDirection place_direction(RNode n);

  // --- LayoutOps services forwarded for the node being laid out ---
  virtual RowMetrics grouped_row_metrics();
  virtual void set_section_separators(RNode n, std::span<const double> row_tops, double leading);
  virtual void set_scroll_content(RNode n, Size size);
  virtual double scroll_bar_inset(RNode n);
  virtual void report_overflow(RNode n, double total, double available);
  virtual qiv_geometry::Point origin_in_window(RNode n);

  // --- the pass (run_layout_pass) ---
  // Reads and clears `layout_pending`.
  virtual bool take_layout_pending();
  virtual std::size_t layout_root_count();
  virtual LayoutRoot layout_root(std::size_t index);
  // Measures the popover content anchored at a root entry and resizes it when it changed.
  virtual void refresh_popover(std::size_t index);
  // After the roots: re-lay out outline then list live cells, release removed views.
  virtual void finish_pass();
};

}  // namespace qiv_core::layout
