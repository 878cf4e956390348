/*
 * Builds a scroll node from a ScrollConfig and keeps signals in step with its position and zoom.
 * build_scroll creates the node, and finish_scroll then attaches the event handlers and bindings;
 * both need the same config, because the reports requested in the first feed the handlers of the
 * second. A reported offset goes to the remembered cell and then to ScrollState, which publishes
 * the location, the direction and whether an edge is reached. A remembered offset travels the
 * other way, through a layout that applies it after its first placement.
 */
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>

#include "qiv_core/layout/layout_ops.hpp"
#include "qiv_core/layout/scroll_layout.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_pieces/containers.hpp"
#include "qiv_pieces/controls.hpp"
#include "qiv_process/panic.hpp"
#include "qiv_spec/patches.hpp"

namespace qiv_pieces {

namespace layout = qiv_core::layout;
using qiv_reactive::Signal;

// ---- ScrollState

ScrollState::ScrollState()
    : location_(Location{}), at_start_(true), at_end_(false), backward_(false) {}

void ScrollState::moved(bool vertical, double max, qiv_geometry::Point offset, bool user) const {
  // Written as a negation so that NaN is refused as well as negative numbers.
  if (!(max >= 0)) qiv_process::panic("qiv-pieces: a scroll extent must be a non-negative number");
  double along = clamp_checked(vertical ? offset.y : offset.x, 0, max, "scroll offset");
  Location current = location_.get_untracked();
  double stored = vertical ? current.y : current.x;
  // Only a user's move of more than rounding size sets the direction, so a programmatic move or a
  // repeated offset leaves the last one standing.
  if (user && std::abs(along - stored) > DBL_EPSILON) backward_.set_if_changed(along < stored);
  at_start_.set_if_changed(along <= 0.5);
  // Half a unit of slack absorbs fractional offsets: with max 600, an offset of 599.6 counts as
  // the end. Content that fits has max 0 and is at both start and end.
  at_end_.set_if_changed(along >= max - 0.5);
  // Starting from the current location keeps its row; only the coordinates are replaced, with the
  // cross axis set to 0.
  Location next = current;
  next.x = vertical ? 0 : along;
  next.y = vertical ? along : 0;
  // The edge flags and direction are already set here, so a reader woken by the location finds
  // them up to date.
  if (next != current) location_.set(next);
}

qiv_geometry::Point ScrollState::offset() const {
  // A tracked read, so a reaction that calls this runs again when the location changes.
  Location l = location_.get();
  return {l.x, l.y};
}

std::optional<std::size_t> ScrollState::first_row() const { return location_.get().row; }

// ---- RememberScroll

namespace {

// Passes measuring and placing through to its first child, and uses its first placement as the
// signal that the content has a size to scroll within.
class RestoreLayout final : public layout::Layout {
 public:
  RestoreLayout(RNode scroll, std::optional<qiv_geometry::Point> offset) : scroll_(scroll), offset_(offset) {}
  layout::Size measure(layout::LayoutOps& ops, std::span<const RNode> children, layout::Proposal p) override {
    return children.empty() ? layout::Size{} : ops.measure_child(children.front(), p);
  }
  void place(layout::LayoutOps& ops, std::span<const RNode> children, qiv_geometry::Rect bounds) override {
    if (!children.empty()) ops.place_child(children.front(), {{0, 0}, bounds.size});
    // Marked even when there is no offset to restore, so a later layout pass cannot pull the user
    // back to an old position.
    if (placed_) return;
    placed_ = true;
    if (!offset_) return;
    // The tree is busy with the pass: restore once it is free.
    qiv_core::run_posted_or_defer([scroll = scroll_, at = *offset_] {
      // The node and offset were captured by value, so this does not depend on the layout still
      // being alive.
      qiv_core::scroll_to_target(scroll, qiv_core::ScrollTarget::at(at.x, at.y), false);
    });
  }

 private:
  RNode scroll_;
  std::optional<qiv_geometry::Point> offset_;
  bool placed_ = false;
};

}  // namespace

// The cell is held by shared pointer, so copies of this object remember and restore the same
// offset.
RememberScroll::RememberScroll() : cell_(std::make_shared<Cell>()) {}

std::shared_ptr<layout::Layout> RememberScroll::restore(RNode scroll) const {
  // The offset is taken now; scrolling reported later does not alter what this layout restores.
  return std::make_shared<RestoreLayout>(scroll, cell_->offset);
}

// ---- Scroll

namespace containers {

// Returns the scroll node and the node that content is to be built in. They are the same unless a
// position is remembered, when the second is the restoring host inside the first.
std::pair<RNode, RNode> build_scroll(BuildCx& cx, const ScrollConfig& config) {
  qiv_spec::props::ScrollPatch props;
  props.vertical = config.axis == Axis::Vertical;
  props.horizontal = config.axis == Axis::Horizontal;
  if (config.hides_indicators) props.shows_indicators = false;
  if (config.bounce) props.bounce = static_cast<std::uint8_t>(*config.bounce);
  if (config.snap != ScrollSnap::None) {
    props.snap = static_cast<std::uint8_t>(config.snap);
    props.snap_interval = config.snap_interval;
  }
  // A state or a remembered position follows the offset, and the phases come with it.
  const bool observed = config.state || config.remember;
  // The Scrolled handler in finish_scroll depends on these reports for both the state and the
  // remembered offset.
  if (observed) props.reports_offsets = true;
  if (observed || config.on_phase) props.reports_phases = true;
  if (config.zoom) {
    props.zoom_enabled = true;
    props.min_magnification = config.zoom->min;
    props.max_magnification = config.zoom->max;
    // Read untracked, as this only seeds the node; finish_scroll binds later changes.
    if (config.zoom->magnification) props.magnification = config.zoom->magnification->get_untracked();
  }
  RNode scroll = cx.native("qiv.scroll", qiv_spec::Props::of(props),
                           std::make_shared<layout::ScrollLayout>(0, 0, 0, 0, config.axis));
  if (!config.remember) return {scroll, scroll};
  RNode host = cx.inside(scroll).layout_only(config.remember->restore(scroll));
  return {scroll, host};
}

void finish_scroll(RNode scroll, const ScrollConfig& config) {
  const bool vertical = config.axis == Axis::Vertical;
  if (config.on_phase || (config.zoom && config.zoom->magnification)) {
    BuildCx cx(scroll);
    auto on_phase = config.on_phase;
    std::optional<Signal<double>> magnification;
    if (config.zoom) magnification = config.zoom->magnification;
    cx.on(scroll, [on_phase, magnification](const qiv_spec::Event& e) {
      if (const auto* p = e.get<qiv_spec::ev::ScrollPhaseChanged>(); p && on_phase) on_phase(p->phase);
      // Stores the user's zoom in the same signal that the binding below sends to the node; an
      // unchanged value is not set again.
      if (const auto* z = e.get<qiv_spec::ev::Zoomed>(); z && magnification) magnification->set_if_changed(z->magnification);
    });
    if (magnification) {
      Signal<double> m = *magnification;
      qiv_reactive::bind_seeded(m.get_untracked(), [m] { return m.get(); }, [scroll](const double& value) {
        qiv_spec::props::ScrollPatch zoom;
        zoom.magnification = value;
        qiv_core::with_tree([&](qiv_core::TreeOps& t) { t.patch(scroll, qiv_spec::Props::of(zoom), false); });
      });
    }
  }
  if (config.state || config.remember) {
    BuildCx cx(scroll);
    auto state = config.state;
    auto remember = config.remember;
    cx.on(scroll, [scroll, vertical, state, remember](const qiv_spec::Event& e) {
      const auto* moved = e.get<qiv_spec::ev::Scrolled>();
      if (!moved) return;
      // Comes before the state check, so a position is remembered even without a state, and as
      // reported rather than clamped.
      if (remember) remember->remember(moved->offset);
      if (!state) return;
      // The extent along the axis: the content's far edge minus the viewport.
      double max = qiv_core::with_tree([&](qiv_core::TreeOps& t) {
        auto frame = t.node_frame(scroll);
        // A node without a frame yet counts as a viewport of 0.
        double viewport = frame ? (vertical ? frame->size.height : frame->size.width) : 0;
        double content = 0;
        for (RNode c : t.children_of(scroll))
          if (auto f = t.node_frame(c))
            content = std::max(content, vertical ? f->origin.y + f->size.height : f->origin.x + f->size.width);
        // Content ending at 1000 in a viewport of 400 gives 600. Shorter content would give a
        // negative extent, which moved refuses, hence the floor of 0.
        return std::max(content - viewport, 0.0);
      });
      state->moved(vertical, max, moved->offset, true);
    });
  }
  if (config.target) {
    Signal<std::optional<qiv_core::ScrollTarget>> target = *config.target;
    qiv_reactive::bind_seeded(target.get_untracked(), [target] { return target.get(); },
                              [scroll](const std::optional<qiv_core::ScrollTarget>& t) {
                                // An empty target leaves the position alone, so clearing the
                                // signal does not scroll.
                                if (t) qiv_core::scroll_to(scroll, *t);
                              });
  }
}

}  // namespace containers
}  // namespace qiv_pieces
