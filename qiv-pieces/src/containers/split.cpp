// Split: native split views when the backend has them, otherwise a composed split whose
// divider is a canvas that writes the share while it is dragged.

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "qiv_core/layout/layout_ops.hpp"
#include "qiv_core/layout/pane_layouts.hpp"
#include "qiv_core/layout/wrapper_layouts.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_pieces/canvas.hpp"
#include "qiv_pieces/containers.hpp"
#include "qiv_pieces/controls.hpp"
#include "qiv_process/panic.hpp"
#include "qiv_spec/cap.hpp"
#include "qiv_spec/draw_op.hpp"
#include "qiv_spec/patches.hpp"

namespace qiv_pieces {

namespace layout = qiv_core::layout;
using qiv_core::TreeOps;
using qiv_core::with_tree;
using qiv_reactive::Signal;

// Turns a wanted share into one that leaves both panes at least min_pane long, and reports the
// limits it used. With total 500 and min_pane 100 the limits are 0.2 and 0.8. The total is the
// length of the two panes together, so callers subtract the divider first.
ShareBounds clamp_share(double share, double total, double min_pane) {
  // NaN needs its own test because it compares false with everything and would slip past the
  // checks for negative lengths.
  if (std::isnan(total) || total < 0 || std::isnan(min_pane) || min_pane < 0)
    qiv_process::panic("qiv-pieces: split lengths must be non-negative numbers");
  ShareBounds out;
  out.min_total = 2 * min_pane;
  // When both minimums cannot fit, they are dropped and the share may take the whole range 0 to 1.
  // Total 150 with min_pane 100 would otherwise give a lower limit of 0.67 above an upper limit of
  // 0.33.
  if (!(total > 0) || total <= 2 * min_pane) {
    out.share = clamp_checked(share, 0, 1, "split share");
    return out;
  }
  out.lower = min_pane / total;
  out.upper = 1 - out.lower;
  out.share = clamp_checked(share, out.lower, out.upper, "split share");
  return out;
}

namespace {

// Both place and the drag handler subtract this from the node's length, and they must agree or the
// divider would drift from the pointer.
constexpr double kDividerThickness = 6;

// Shared by the layout, which reads it, and the handlers in build_composed, which write it and
// then invalidate the node's size so that the layout runs again.
struct ComposedState {
  double share = 0.5;
  bool vertical = false;
  double min_pane = 100;
};

// [first pane, divider, second pane] along the split axis.
class ComposedSplitLayout final : public layout::Layout {
 public:
  explicit ComposedSplitLayout(std::shared_ptr<const ComposedState> state) : state_(std::move(state)) {}
  // The children are not measured. A missing proposal falls back to 480 by 640, and the split axis
  // is raised to two minimum panes plus the divider: with min_pane 100, a proposed width of 150
  // becomes 206.
  layout::Size measure(layout::LayoutOps&, std::span<const RNode>, layout::Proposal p) override {
    double min_total = 2 * state_->min_pane + kDividerThickness;
    return {std::max(p.width.value_or(480), state_->vertical ? 0 : min_total),
            std::max(p.height.value_or(640), state_->vertical ? min_total : 0)};
  }
  void place(layout::LayoutOps& ops, std::span<const RNode> children, qiv_geometry::Rect bounds) override {
    if (children.size() < 3) return;
    const bool v = state_->vertical;
    // Kept at zero or above because clamp_share panics on a negative total, which a node thinner
    // than the divider would produce.
    double total = std::max((v ? bounds.size.height : bounds.size.width) - kDividerThickness, 0.0);
    // Rounding down puts the divider on a whole coordinate, and the second pane takes the
    // remainder. At length 507 and share 0.5 the total is 501: the first pane gets 250, the
    // divider starts at 250 and the second pane gets 251 from 256.
    double first = std::floor(total * clamp_share(state_->share, total, state_->min_pane).share);
    double cross = v ? bounds.size.width : bounds.size.height;
    auto rect = [&](double at, double length) {
      return v ? qiv_geometry::Rect{{0, at}, {cross, length}} : qiv_geometry::Rect{{at, 0}, {length, cross}};
    };
    ops.place_child(children[0], rect(0, first));
    ops.place_child(children[1], rect(first, kDividerThickness));
    ops.place_child(children[2], rect(first + kDividerThickness, total - first));
  }

 private:
  std::shared_ptr<const ComposedState> state_;
};

// The divider's hairline: one point across the middle of its thickness, along its length.
void draw_divider(Draw& d, qiv_geometry::Size size, bool vertical) {
  // A vertical split stacks its panes, so its line runs horizontally. A thickness of 6 puts the
  // line at offset 2, from floor(5 / 2).
  const Ink ink = Ink::role(qiv_spec::PaletteRole::Separator);
  if (vertical)
    d.fill(qiv_spec::Shape::rect(0, std::floor((size.height - 1) / 2), size.width, 1), ink);
  else
    d.fill(qiv_spec::Shape::rect(std::floor((size.width - 1) / 2), 0, 1, size.height), ink);
}

// The share travels both ways here: the binding carries the program's changes into the layout
// state, and the Resized handlers carry the user's drags back to the signal.
containers::SplitBuild build_native(BuildCx& cx, Signal<double> share, std::optional<Signal<SplitAxis>> axis) {
  auto state = std::make_shared<layout::SplitState>();
  state->share = clamp_checked(share.get_untracked(), 0, 1, "split share");
  state->vertical = axis && axis->get_untracked() == SplitAxis::Vertical;
  RNode node = cx.native("qiv.split", qiv_spec::Props::of(qiv_spec::props::ContainerPatch{}),
                         std::make_shared<layout::SplitLayout>(state));
  BuildCx in = cx.inside(node);
  RNode a = in.native("qiv.split_pane", {}, std::make_shared<layout::FillThrough>());
  RNode b = in.native("qiv.split_pane", {}, std::make_shared<layout::FillThrough>());
  // The share last written back from a user's drag; any other share comes from the program and
  // drops the reported sizes so that it takes effect.
  auto written = std::make_shared<std::optional<double>>();
  qiv_reactive::bind_seeded(state->share, [share] { return share.get(); }, [state, node, written](double s) {
    if (*written != s) state->panes.clear();
    state->share = clamp_checked(s, 0, 1, "split share");
    qiv_core::invalidate_size(node);
  });
  if (axis)
    qiv_reactive::bind_seeded(state->vertical, [axis] { return axis->get() == SplitAxis::Vertical; },
                              [state, node](bool v) {
                                state->vertical = v;
                                state->panes.clear();  // sizes along the old axis
                                qiv_core::invalidate_size(node);
                              });
  // The native split view reports each pane's size after the user moves its divider; the
  // first pane's part of both panes becomes the share.
  auto report = [state, share, written, node, a, b](RNode pane) {
    return [state, share, written, node, a, b, pane](const qiv_spec::Event& e) {
      const auto* resized = e.get<qiv_spec::ev::Resized>();
      if (!resized) return;
      state->panes.set(pane, resized->size);
      // A share needs both lengths, so the first report is stored and nothing more happens until
      // the other pane has reported too.
      auto first = state->panes.find(a), second = state->panes.find(b);
      if (!first || !second) return;
      auto along = [&](const qiv_geometry::Size& sz) { return state->vertical ? sz.height : sz.width; };
      double total = along(*first) + along(*second);
      if (!(total > 0) || !std::isfinite(total)) return;
      // Panes of 150 and 450 along the axis give 0.25. The divider is not part of either length.
      double s = std::clamp(along(*first) / total, 0.0, 1.0);
      // A report that matches the current share ends here, so layout passes that change nothing do
      // not write the signal again.
      if (s == state->share) return;
      *written = s;
      state->share = s;
      // The written value is recorded before this call, so the share binding recognises it and
      // keeps the pane sizes just reported.
      share.set(s);
      qiv_core::invalidate_size(node);
    };
  };
  in.on(a, report(a));
  in.on(b, report(b));
  return {node, a, b};
}

containers::SplitBuild build_composed(BuildCx& cx, Signal<double> share, std::optional<Signal<SplitAxis>> axis,
                                      double min_pane) {
  auto state = std::make_shared<ComposedState>();
  // Stored as given, since place clamps against the current size. A share of 0.1 with min_pane 100
  // is shown as 0.2 at total 500 and returns to 0.1 at total 2000, while the signal stays
  // untouched.
  state->share = share.get_untracked();
  state->vertical = axis && axis->get_untracked() == SplitAxis::Vertical;
  state->min_pane = min_pane;
  RNode node = cx.layout_only(std::make_shared<ComposedSplitLayout>(state));
  BuildCx in = cx.inside(node);
  RNode a = in.layout_only(std::make_shared<layout::FillThrough>());
  // Must be built between the two panes, because place picks its children by position.
  RNode divider = in.build(canvas([axis](Draw& d, qiv_geometry::Size size) {
    draw_divider(d, size, axis && axis->get() == SplitAxis::Vertical);
  }));
  RNode b = in.layout_only(std::make_shared<layout::FillThrough>());
  auto set_cursor = [divider](bool vertical) {
    with_tree([&](TreeOps& t) {
      t.set_node_cursor(divider, vertical ? qiv_spec::Cursor::ResizeUpDown : qiv_spec::Cursor::ResizeLeftRight);
    });
  };
  with_tree([&](TreeOps& t) { t.set_id(divider, "qiv_split_divider"); });
  set_cursor(state->vertical);
  qiv_core::enable_gesture(divider, qiv_spec::GestureKind::Drag);
  auto start = std::make_shared<double>(0);
  in.on(divider, [state, share, start, node](const qiv_spec::Event& e) {
    const auto* drag = e.get<qiv_spec::ev::Drag>();
    if (!drag) return;
    // The translation is added to the share at the start of the drag, not to the latest one, so
    // movement is not counted twice across events.
    if (drag->phase == qiv_spec::GesturePhase::Began) *start = share.get_untracked();
    // Read on each event, so a size change during a drag is taken into account. A node without a
    // frame yields 0 and the event is ignored.
    double total = with_tree([&](TreeOps& t) {
      auto f = t.node_frame(node);
      return f ? (state->vertical ? f->size.height : f->size.width) - kDividerThickness : 0.0;
    });
    if (!(total > 0)) return;
    double moved = state->vertical ? drag->translation.y : drag->translation.x;
    // From 0.5 with total 500, moving 100 gives 0.7, while moving 200 gives 0.9, which exceeds the
    // 0.8 limit for min_pane 100. The binding below passes the new share to the layout.
    share.set(clamp_share(*start + moved / total, total, state->min_pane).share);
  });
  qiv_reactive::bind_seeded(state->share, [share] { return share.get(); }, [state, node](double s) {
    state->share = s;
    qiv_core::invalidate_size(node);
  });
  if (axis)
    qiv_reactive::bind_seeded(state->vertical, [axis] { return axis->get() == SplitAxis::Vertical; },
                              [state, node, set_cursor](bool v) {
                                state->vertical = v;
                                set_cursor(v);  // the cursor shows the direction the divider moves
                                qiv_core::invalidate_size(node);
                              });
  return {node, a, b};
}

}  // namespace

namespace containers {

// The form is chosen once, at build. The min_pane limit applies to the composed form and is not
// passed to the native one.
SplitBuild build_split(BuildCx& cx, Signal<double> share, std::optional<Signal<SplitAxis>> axis, double min_pane) {
  bool native = with_tree([](TreeOps& t) { return t.capability(qiv_spec::Cap::Split); }) == qiv_spec::Support::Native;
  return native ? build_native(cx, share, axis) : build_composed(cx, share, axis, min_pane);
}

}  // namespace containers
}  // namespace qiv_pieces
