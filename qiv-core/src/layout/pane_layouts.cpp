/*
 * Sizes the panes of split, navigation and inspector containers. Measuring ignores the children
 * and takes the proposal, with a fixed fallback for a missing dimension. Placing derives a size
 * for each pane from the shared state and the bounds, unless a size is recorded for that pane, and
 * passes it on through the native placement call.
 */
#include "qiv_core/layout/pane_layouts.hpp"

#include <algorithm>
#include <cmath>

#include "qiv_core/layout/layout_ops.hpp"

namespace qiv_core::layout {

using qiv_geometry::Rect;

namespace {

Size proposed_or(Proposal p, double width, double height) {
  return {p.width.value_or(width), p.height.value_or(height)};
}

void place_pane(LayoutOps& ops, const PaneSizes& panes, RNode pane, Size derived) {
  // A recorded size replaces the derived one as a whole, both width and height. The origin is zero
  // for each pane, so only the size carries information.
  ops.place_child_native(pane, {{0, 0}, panes.find(pane).value_or(derived)});
}

}  // namespace

std::optional<Size> PaneSizes::find(RNode pane) const {
  for (const auto& [node, size] : entries_) {
    if (node == pane) return size;
  }
  return std::nullopt;
}

// Overwrites an existing entry, which keeps one entry per node; find returns the first match and
// relies on this.
void PaneSizes::set(RNode pane, Size size) {
  for (auto& [node, stored] : entries_) {
    if (node == pane) {
      stored = size;
      return;
    }
  }
  entries_.emplace_back(pane, size);
}

void PaneSizes::erase(RNode pane) {
  std::erase_if(entries_, [&](const auto& e) { return e.first == pane; });
}

// --- SplitLayout ---

SplitLayout::SplitLayout(std::shared_ptr<const SplitState> state) : state_(std::move(state)) {}

Size SplitLayout::measure(LayoutOps&, std::span<const RNode>, Proposal p) {
  return proposed_or(p, 480, 640);
}

void SplitLayout::place(LayoutOps& ops, std::span<const RNode> children, Rect bounds) {
  static const SplitState kDefault;
  const SplitState& st = state_ ? *state_ : kDefault;
  // A share that is not finite would get through the clamp as NaN, so it falls back to an even
  // split.
  const double share = std::isfinite(st.share) ? std::clamp(st.share, 0.0, 1.0) : 0.5;
  const double W = bounds.size.width, H = bounds.size.height;
  for (std::size_t i = 0; i < children.size(); ++i) {
    const double fraction = i == 0 ? share : 1 - share;
    // Rounded down to whole units: a width of 301 at a share of 0.5 gives 150 to both panes and
    // leaves 1 over. Any pane after the first gets the second share.
    const Size derived = st.vertical ? Size{W, std::floor(H * fraction)} : Size{std::floor(W * fraction), H};
    place_pane(ops, st.panes, children[i], derived);
  }
}

// --- NavLayout ---

NavLayout::NavLayout(std::shared_ptr<const NavState> state, double inspector_width,
                     std::optional<double> collapse_width)
    : state_(std::move(state)),
      inspector_width_(std::isfinite(inspector_width) ? std::max(inspector_width, 0.0) : 0.0),
      collapse_width_(Proposal::sanitize(collapse_width)) {}

std::shared_ptr<NavLayout> NavLayout::stack(std::shared_ptr<NavState> state) {
  if (!state) state = std::make_shared<NavState>();
  // Changes the caller's state object, which the layout then shares; mode 1 makes each pane as
  // wide as the bounds.
  state->mode = 1;
  return std::make_shared<NavLayout>(std::move(state), 0.0, std::nullopt);
}

Size NavLayout::measure(LayoutOps&, std::span<const RNode>, Proposal p) {
  return proposed_or(p, 480, 640);
}

void NavLayout::place(LayoutOps& ops, std::span<const RNode> children, Rect bounds) {
  static const NavState kDefault;
  const NavState& st = state_ ? *state_ : kDefault;
  const double W = bounds.size.width, H = bounds.size.height;
  const double inspector = st.inspector && st.inspector_shown ? inspector_width_ : 0.0;
  // Below the collapse width the sidebar takes no room from the content, though the sidebar pane
  // itself is still given its usual width.
  const double sidebar_gap = collapse_width_ && W < *collapse_width_ ? 0.0 : kSidebarWidth + 1;
  for (RNode pane : children) {
    double width = W;
    if (st.mode != 1) {
      if (st.sidebar && pane == *st.sidebar) {
        width = kSidebarWidth;
      } else if (st.inspector && pane == *st.inspector) {
        width = inspector_width_;
      } else if (st.mode == 0) {
        // Only mode 0 takes the side panes off the content width. In other modes a pane that is
        // neither sidebar nor inspector keeps the full width.
        width = std::max(W - sidebar_gap - inspector, 0.0);
      }
    }
    place_pane(ops, st.panes, pane, {width, H});
  }
}

// --- InspectorLayout ---

InspectorLayout::InspectorLayout(std::shared_ptr<const InspectorState> state) : state_(std::move(state)) {}

Size InspectorLayout::measure(LayoutOps&, std::span<const RNode>, Proposal p) {
  return proposed_or(p, 0, 0);
}

void InspectorLayout::place(LayoutOps& ops, std::span<const RNode> children, Rect bounds) {
  static const InspectorState kDefault;
  const InspectorState& st = state_ ? *state_ : kDefault;
  const double W = bounds.size.width, H = bounds.size.height;
  // A hidden inspector counts as width 0, so the first pane gets it all. When shown at 300 in
  // bounds of 1000, the first pane gets 700.
  const double i = st.shown && std::isfinite(st.width) ? std::max(st.width, 0.0) : 0.0;
  for (std::size_t k = 0; k < children.size(); ++k) {
    place_pane(ops, st.panes, children[k], {k == 0 ? std::max(W - i, 0.0) : i, H});
  }
}

}  // namespace qiv_core::layout
