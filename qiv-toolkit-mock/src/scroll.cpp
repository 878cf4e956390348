// Scroll views on the mock: the props that steer them, user scrolls fed to the shared phase
// machine (quiet timer on the task clock), least-movement scroll_to, zoom with its limits, and
// animations (snaps, animated scrolls and zooms) that end at the next tick.
#include <algorithm>
#include <cmath>

#include "qiv_toolkit_mock/mock.hpp"

namespace qiv_toolkit_mock {

namespace scroll = qiv_core::scroll;
namespace ev = qiv_spec::ev;

// State kept for one view, made by scroll_of on first use. It holds the settings from ScrollPatch,
// the phase machine, and the scroll and zoom targets that finish_scroll_animations lands.
struct MockScroll {
  bool vertical = true;
  bool reports_offsets = false;
  bool zoom_enabled = false;
  scroll::ZoomLimits limits;
  // Goes up with each accepted zoom request; a pending Zoom keeps the value it was made with, so a
  // mismatch at the tick means a later request replaced it.
  std::uint64_t zoom_generation = 0;
  scroll::ScrollMotion motion;
  // Last offset sent as ev::Scrolled. It starts empty, so the first report goes out even for an
  // offset of zero.
  std::optional<qiv_geometry::Point> reported;
  // The animation waiting for the next tick.
  std::optional<qiv_geometry::Point> animate_to;
  // True while animate_to came from the phase machine and not from scroll_to; whoever drops or
  // lands that target must then call snap_finished.
  bool animating_snap = false;
  struct Zoom {
    double to;
    std::uint64_t generation;
  };
  std::optional<Zoom> zoom_to;
};

namespace {

// Content 1000 long at magnification 2 in a 600 frame gives 1400. Content that fits gives 0, which
// keeps the bounds of std::clamp in order.
double max_along(const MockView& v, bool vertical) {
  double content = vertical ? v.scroll_content.height : v.scroll_content.width;
  double visible = vertical ? v.frame.height() : v.frame.width();
  return std::max(0.0, content * v.magnification - visible);
}

qiv_geometry::Point clamped(const MockView& v, qiv_geometry::Point p) {
  return {std::clamp(p.x, 0.0, max_along(v, false)), std::clamp(p.y, 0.0, max_along(v, true))};
}

scroll::ScrollGeometry geometry(const MockView& v, const MockScroll& s) {
  return {s.vertical ? v.scroll_offset.y : v.scroll_offset.x, s.vertical ? v.frame.height() : v.frame.width(),
          (s.vertical ? v.scroll_content.height : v.scroll_content.width) * v.magnification};
}

}  // namespace

MockScroll& Mock::scroll_of(MockView& view) {
  if (!view.scroll) view.scroll = std::make_shared<MockScroll>();
  return *view.scroll;
}

void Mock::report_scroll(MockView& view) {
  MockScroll& s = scroll_of(view);
  if (!s.reports_offsets || s.reported == view.scroll_offset) return;
  // Stored before the emit, so a handler that leads back here with the same offset sends no second
  // event.
  s.reported = view.scroll_offset;
  emit(view.node, ev::Scrolled{view.scroll_offset});
}

// Emits the phases first, then arms the timer, then stores the snap target; the offset itself
// doesn't move until the tick.
void Mock::run_scroll_effects(MockView& view, const scroll::ScrollMotion::Effects& fx) {
  MockScroll& s = scroll_of(view);
  for (auto phase : fx.reports) emit(view.node, ev::ScrollPhaseChanged{phase});
  if (fx.arm_quiet_timer) {
    // A weak pointer keeps the waiting timer from prolonging the view's life; a view gone or
    // released by then is skipped.
    std::weak_ptr<MockView> weak = by_node_[view.node.raw()];
    post_delayed(scroll::kQuietMs, [this, weak, generation = s.motion.generation()] {
      auto v = weak.lock();
      if (!v || v->released) return;
      run_scroll_effects(*v, scroll_of(*v).motion.quiet(generation, geometry(*v, scroll_of(*v))));
    });
  }
  if (fx.animate_to) {
    // Only the scrolling axis changes: a vertical view at (30, 120) with a snap to 200 gets (30,
    // 200).
    qiv_geometry::Point to = view.scroll_offset;
    (s.vertical ? to.y : to.x) = *fx.animate_to;
    s.animate_to = to;
    s.animating_snap = true;
  }
}

void Mock::apply_scroll_patch(MockView& view, const qiv_spec::props::ScrollPatch& patch, qiv_spec::Motion motion) {
  MockScroll& s = scroll_of(view);
  if (patch.vertical) s.vertical = *patch.vertical;
  // Horizontal counts only when it is true and the patch has no vertical value; a lone false
  // leaves the axis as it was.
  if (patch.horizontal && *patch.horizontal && !patch.vertical) s.vertical = false;
  if (patch.reports_offsets) s.reports_offsets = *patch.reports_offsets;
  auto config = s.motion.config();
  if (patch.snap) config.snap = *patch.snap <= 2 ? static_cast<scroll::SnapMode>(*patch.snap) : scroll::SnapMode::None;
  if (patch.snap_interval) config.interval = *patch.snap_interval;
  if (patch.reports_phases) config.reports_phases = *patch.reports_phases;
  s.motion.configure(config);
  if (patch.zoom_enabled) s.zoom_enabled = *patch.zoom_enabled;
  // A patch with just one limit keeps the other from the current limits.
  if (patch.min_magnification || patch.max_magnification)
    s.limits = scroll::ZoomLimits::of(patch.min_magnification ? patch.min_magnification : s.limits.min,
                                      patch.max_magnification ? patch.max_magnification : s.limits.max);
  if (!patch.magnification || !s.zoom_enabled) return;
  auto m = s.limits.clamp(*patch.magnification);
  // Asking for the present magnification is a no-op unless a zoom is pending. At 1 with an
  // animation to 2 waiting, a request for 1 must go through to replace it.
  if (!m || (*m == view.magnification && !s.zoom_to)) return;
  ++s.zoom_generation;
  if (motion) {
    s.zoom_to = MockScroll::Zoom{*m, s.zoom_generation};
    return;
  }
  s.zoom_to.reset();
  view.magnification = *m;
  emit(view.node, ev::Zoomed{*m});
}

void Mock::user_scroll(qiv_spec::NodeId node, qiv_geometry::Point offset, scroll::ScrollInput input) {
  MockView* v = view(node);
  if (!v) return;
  MockScroll& s = scroll_of(*v);
  // The interrupted snap is closed before the new input reaches the phase machine. Its target is
  // cleared first because the effects of snap_finished may set another.
  if (input != scroll::ScrollInput::Rest && s.animating_snap) {
    s.animate_to.reset();
    s.animating_snap = false;
    run_scroll_effects(*v, s.motion.snap_finished());
  }
  record({"user_scroll", node, qiv_spec::NodeId::none(), static_cast<std::size_t>(input), {}});
  // A scroll that begins is judged where it began; one that ends, where it ended.
  const bool begins = input == scroll::ScrollInput::Wheel || input == scroll::ScrollInput::Begin ||
                      input == scroll::ScrollInput::Live;
  // With the view at 0 and a new offset of 300, Wheel shows the phase machine 0, while Rest,
  // handled after the move, shows it 300 if that is in range.
  if (begins) run_scroll_effects(*v, s.motion.input(input, geometry(*v, s)));
  v->scroll_offset = clamped(*v, offset);
  report_scroll(*v);
  if (!begins) run_scroll_effects(*v, s.motion.input(input, geometry(*v, s)));
}

void Mock::user_zoom(qiv_spec::NodeId node, double magnification) {
  MockView* v = view(node);
  if (!v) return;
  MockScroll& s = scroll_of(*v);
  auto m = s.zoom_enabled ? s.limits.clamp(magnification) : std::nullopt;
  if (!m) return;
  ++s.zoom_generation;
  // Drops an animated zoom still waiting, so the user's value isn't overwritten at the tick.
  s.zoom_to.reset();
  v->magnification = *m;
  emit(node, ev::Zoomed{*m});
}

qiv_geometry::Point Mock::scroll_offset(Handle& view) { return view->scroll_offset; }

void Mock::scroll_to(Handle& view, qiv_spec::ScrollTarget target, bool animated) {
  MockScroll& s = scroll_of(*view);
  // A new scroll settles the one on its way first.
  if (s.animate_to) {
    // Settling leaves the view where it is and forgets the old target without jumping to it.
    bool snap = s.animating_snap;
    s.animate_to.reset();
    s.animating_snap = false;
    if (snap) run_scroll_effects(*view, s.motion.snap_finished());
  }
  const double m = view->magnification;
  qiv_geometry::Point to = view->scroll_offset;
  using K = qiv_spec::ScrollTarget::Kind;
  switch (target.kind) {
    case K::Top: to.y = 0; break;
    case K::Bottom: to.y = max_along(*view, true); break;
    // In a right-to-left view the leading edge is the far right, so Leading takes the largest
    // offset and Trailing takes 0.
    case K::Leading: to.x = view->right_to_left ? max_along(*view, false) : 0; break;
    case K::Trailing: to.x = view->right_to_left ? 0 : max_along(*view, false); break;
    case K::Rect:
      // The rect is in unmagnified content units while offsets are magnified: x 100 and width 50
      // at magnification 2 become 200 and 100.
      to.x = scroll::reveal(to.x, target.rect.x() * m, target.rect.width() * m, view->frame.width());
      to.y = scroll::reveal(to.y, target.rect.y() * m, target.rect.height() * m, view->frame.height());
      break;
  }
  to = clamped(*view, to);
  view->scrolled_to = target;
  record("scroll_to", view);
  // A target equal to the current offset starts no animation and falls through to the immediate
  // path, where report_scroll drops repeats.
  if (animated && to != view->scroll_offset) {
    s.animate_to = to;
    return;
  }
  view->scroll_offset = to;
  report_scroll(*view);
}

void Mock::finish_scroll_animations() {
  // Reports run the engine's handlers, which may realize views: walk a copy.
  auto views = all_views_;
  for (auto& weak : views) {
    auto v = weak.lock();
    if (!v || v->released || !v->scroll) continue;
    MockScroll& s = *v->scroll;
    // Zoom lands before scroll because the offset limit depends on magnification. Content 1000 in
    // a 600 frame allows 400 at 1 but 1400 at 2, so a target of 900 survives only after the zoom.
    if (s.zoom_to) {
      auto z = *s.zoom_to;
      s.zoom_to.reset();
      // Only the newest request lands.
      if (z.generation == s.zoom_generation) {
        v->magnification = z.to;
        emit(v->node, ev::Zoomed{z.to});
      }
    }
    if (s.animate_to) {
      // Clamped again, since the frame, content or magnification may have changed after the target
      // was stored.
      v->scroll_offset = clamped(*v, *s.animate_to);
      // Cleared before the report, so an animated scroll requested by a handler stays pending for
      // the next tick.
      s.animate_to.reset();
      report_scroll(*v);
      // The flag is cleared before the effects run, so a new snap they start keeps its own flag
      // and target.
      if (std::exchange(s.animating_snap, false)) run_scroll_effects(*v, s.motion.snap_finished());
    }
  }
}

}  // namespace qiv_toolkit_mock
