#pragma once

#include "qiv_core/layout/layout_host.hpp"
#include "qiv_core/layout/proposal.hpp"
#include "qiv_geometry/point.hpp"
#include "qiv_geometry/rect.hpp"

namespace qiv_core::layout {

// Entry points of the layout engine. All run on the main thread, over a host that must not
// change its structure while they run (other than inside send_frame / list_placed).

// The node's size for a proposal (sanitized first). Answered from the node's cache when
// `needs_measure` is clear and an entry has the proposal's key; otherwise the node's layout
// measures it and the answer is cached (a full cache is emptied first).
Size measure_node(LayoutHost& host, RNode node, Proposal proposal);

struct PlaceOptions {
  // Window roots: the window sizes its content view, so no frame is sent.
  bool skip_native_frame = false;
};

// Places a node at `rect` (relative to its parent) whose parent sits at `parent_offset`
// inside the nearest realized ancestor. Sends the frame when it moved by more than 0.25
// points, stores it, and places the children (a subtree with nothing dirty that is placed
// again at the same size, offset and direction is not walked again).
void place_node(LayoutHost& host, RNode node, const Rect& rect, qiv_geometry::Point parent_offset,
                PlaceOptions options = {});

// Walking up from the node: every node needs layout; up to and including the first
// measure boundary, every node needs measure (its cache is emptied). The caller then sets
// `layout_pending`.
void mark_needs_measure(LayoutHost& host, RNode node);

// Walking up from the node, every node needs layout (its cached sizes stay). For layouts
// whose placement reads shared state (split share, navigation mode, cover shown flag).
void mark_needs_layout(LayoutHost& host, RNode node);

// One layout pass when `layout_pending` is set: each root is measured with its exact size
// and placed at (0, 0, width, height) without a native frame; then finish_pass.
// Returns whether a pass ran.
bool run_layout_pass(LayoutHost& host);

// Right-to-left mirroring of a child's x inside a container of the given width.
constexpr double mirrored_x(double container_width, double x, double child_width) {
  return container_width - x - child_width;
}

}  // namespace qiv_core::layout
