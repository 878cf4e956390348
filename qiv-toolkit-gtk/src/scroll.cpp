// Scroll views (GtkScrolledWindow → GtkViewport → QivFrame document): the props, offsets,
// phases and magnifications reported as events, snapping and programmatic scrolls animated on
// the frame clock, and zoom emulated by scaling the document's children.
//
// Sections: state · reports · animation · phases · zoom · entry points.
#include <cmath>

#include "internal.hpp"
#include "qiv_core/scroll/scroll_motion.hpp"
#include "qiv_process/ffi_guard.hpp"
#include "scroll_views.hpp"

namespace qiv_toolkit_gtk {

namespace scroll = qiv_core::scroll;
namespace ev = qiv_spec::ev;

namespace {

// ---- state

constexpr double kAnimationSeconds = 0.3;

// One record per scroll view, kept as data on the scrolled window and freed with it. Callbacks
// receive the widget and look the record up with view_of(), which gives null for any other widget.
struct ScrollView {
  GtkWidget* widget = nullptr;  // the scrolled window (not owned)
  qiv_spec::NodeId node = qiv_spec::NodeId::none();
  bool vertical = true;
  bool horizontal = false;
  bool shows_indicators = true;
  // GTK 4.8 has no per-axis elasticity (its edges only glow): the setting is kept.
  std::uint8_t bounce = 0;
  bool reports_offsets = false;
  // The last offset sent, so that report_offset can drop repeats; empty until the first report.
  std::optional<qiv_geometry::Point> offset_reported;

  bool zoom_enabled = false;
  scroll::ZoomLimits limits;
  double magnification = 1;
  // Raised by each zoom request that is carried out. A zoom tween remembers the number it started
  // with and reports its landing only if the two still match.
  std::uint64_t zoom_generation = 0;
  double gesture_start = 1;

  scroll::ScrollMotion motion;
  // Above zero, on_value_changed does not take a change for live scrolling by the user, but the
  // new offset is still reported.
  int programmatic = 0;  // the engine is moving the adjustments
  bool touchpad = false;  // between scroll-begin and scroll-end
  int live = 0;           // scrollbar drags and touch pans in progress

  // One animation of the origin (a snap or an animated scroll_to) and one of the magnification.
  struct Tween {
    qiv_geometry::Point from, to;
    // Negative until the first tick, which stamps it with the frame time, so a delay before that
    // frame takes nothing from the animation.
    gint64 start = -1;
    bool snap = false;
  };
  std::optional<Tween> tween;
  struct ZoomTween {
    double from = 1, to = 1;
    gint64 start = -1;
    std::uint64_t generation = 0;
  };
  std::optional<ZoomTween> zoom_tween;
  guint tick = 0;
  guint rest_tick = 0;
  qiv_geometry::Point rest_at{NAN, NAN};
  guint quiet = 0;
};

GQuark scroll_quark() {
  static GQuark q = g_quark_from_static_string("qiv-scroll-view");
  return q;
}
ScrollView* view_of(GtkWidget* sw) {
  return sw ? static_cast<ScrollView*>(g_object_get_qdata(G_OBJECT(sw), scroll_quark())) : nullptr;
}

GtkAdjustment* hadj(ScrollView& s) { return gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(s.widget)); }
GtkAdjustment* vadj(ScrollView& s) { return gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(s.widget)); }
// With both axes on, the vertical one drives phases and snapping.
GtkAdjustment* axis_adj(ScrollView& s) { return s.vertical ? vadj(s) : hadj(s); }
// The largest scroll value: content of 1000 in a page of 300 gives 700, and content shorter than
// the page gives 0.
double max_of(GtkAdjustment* a) {
  return std::max(0.0, gtk_adjustment_get_upper(a) - gtk_adjustment_get_page_size(a));
}

qiv_geometry::Point offset_of(ScrollView& s) {
  return {gtk_adjustment_get_value(hadj(s)), gtk_adjustment_get_value(vadj(s))};
}

scroll::ScrollGeometry geometry(ScrollView& s) {
  GtkAdjustment* a = axis_adj(s);
  return {gtk_adjustment_get_value(a), gtk_adjustment_get_page_size(a), gtk_adjustment_get_upper(a)};
}

GtkWidget* document_of(ScrollView& s) {
  ViewState* vs = state_of(s.widget);
  return vs ? vs->document : nullptr;
}

// Sets the adjustments as the engine (no user scroll is seen).
void set_origin(ScrollView& s, qiv_geometry::Point p) {
  // "value-changed" is emitted inside gtk_adjustment_set_value, so the counter must be up around
  // both calls. A diagonal move can report twice: first the new x with the old y, then both.
  ++s.programmatic;
  gtk_adjustment_set_value(hadj(s), std::clamp(p.x, 0.0, max_of(hadj(s))));
  gtk_adjustment_set_value(vadj(s), std::clamp(p.y, 0.0, max_of(vadj(s))));
  --s.programmatic;
}

// ---- reports

void report_offset(ScrollView& s) {
  if (!s.reports_offsets) return;
  qiv_geometry::Point now = offset_of(s);
  if (s.offset_reported == now) return;
  // Stored before emitting, so a change that leads back here with the same offset is not sent
  // again.
  s.offset_reported = now;
  emit_event(s.node, ev::Scrolled{now});
}

void report_zoom(ScrollView& s) {
  if (s.zoom_enabled) emit_event(s.node, ev::Zoomed{s.magnification});
}

// Declared early because the calls form a loop: effects can start a snap, and a snap that ends
// produces further effects.
void run_effects(ScrollView& s, const scroll::ScrollMotion::Effects& fx);

// ---- animation

double ease_out(double t) { return 1 - std::pow(1 - std::clamp(t, 0.0, 1.0), 3); }

void apply_magnification(ScrollView& s, double m);

gboolean animation_tick(GtkWidget* widget, GdkFrameClock* clock, gpointer) {
  return qiv_process::guard(G_SOURCE_REMOVE, [&]() -> gboolean {
    ScrollView* s = view_of(widget);
    if (!s) return G_SOURCE_REMOVE;
    const gint64 now = gdk_frame_clock_get_frame_time(clock);
    // Frame times are in microseconds. The first tick gives 0; 150000 later it is 0.15 / 0.3 =
    // 0.5, which ease_out turns into 0.875, so a move from 0 to 200 stands at 175.
    auto progress = [&](gint64& start) {
      if (start < 0) start = now;
      return static_cast<double>(now - start) / 1e6 / kAnimationSeconds;
    };
    // Zoom goes first because it changes the adjustments' bounds, to which set_origin then clamps
    // the origin.
    if (s->zoom_tween) {
      auto& z = *s->zoom_tween;
      double t = progress(z.start);
      apply_magnification(*s, z.from + (z.to - z.from) * ease_out(t));
      if (t >= 1) {
        // Copied out first: `z` refers into the optional that the next line empties.
        std::uint64_t generation = z.generation;
        s->zoom_tween.reset();
        // Only the newest request lands.
        if (generation == s->zoom_generation) report_zoom(*s);
      }
    }
    if (s->tween) {
      auto& tw = *s->tween;
      double t = progress(tw.start), e = ease_out(t);
      set_origin(*s, {tw.from.x + (tw.to.x - tw.from.x) * e, tw.from.y + (tw.to.y - tw.from.y) * e});
      report_offset(*s);
      if (t >= 1) {
        // The tween is cleared before the effects run, since they may start a new one. `tick` is
        // still set then, so start_ticking adds no second callback, and the check below keeps this
        // one going.
        bool snap = tw.snap;
        s->tween.reset();
        if (snap) run_effects(*s, s->motion.snap_finished());
      }
    }
    if (s->tween || s->zoom_tween) return G_SOURCE_CONTINUE;
    // Returning G_SOURCE_REMOVE drops the callback; the id must be zero for start_ticking to
    // install another.
    s->tick = 0;
    return G_SOURCE_REMOVE;
  });
}

void start_ticking(ScrollView& s) {
  if (!s.tick) s.tick = gtk_widget_add_tick_callback(s.widget, animation_tick, nullptr, nullptr);
}

// A running origin animation stops where it is; a snap counts as arrived.
void settle_animation(ScrollView& s) {
  if (!s.tween) return;
  bool snap = s.tween->snap;
  // Cleared before the effects run, so that a nested call finds nothing left to settle and a new
  // tween they start is not wiped out.
  s.tween.reset();
  if (snap) run_effects(s, s.motion.snap_finished());
}

void animate_to(ScrollView& s, qiv_geometry::Point to, bool snap) {
  // Starts from the current offset and replaces a running tween, so a change of target in
  // mid-flight does not jump.
  s.tween = ScrollView::Tween{offset_of(s), to, -1, snap};
  if (gtk_widget_get_mapped(s.widget)) {
    start_ticking(s);
  } else {
    // Nothing is drawn: arrive at once.
    set_origin(s, to);
    // An unmapped widget gets no frame ticks, so the tween would never end. Settling clears it
    // and, for a snap, tells the motion that it arrived.
    report_offset(s);
    settle_animation(s);
  }
}

// ---- phases

gboolean quiet_fired(gpointer data);

void run_effects(ScrollView& s, const scroll::ScrollMotion::Effects& fx) {
  for (auto phase : fx.reports) emit_event(s.node, ev::ScrollPhaseChanged{phase});
  if (fx.arm_quiet_timer) {
    // At most one quiet timer runs; arming it again restarts the wait. The timer holds a plain
    // widget pointer, so the record's destroy function has to remove it.
    if (s.quiet) g_source_remove(s.quiet);
    s.quiet = g_timeout_add(scroll::kQuietMs, quiet_fired, s.widget);
  }
  if (fx.animate_to) {
    // Effects carry one coordinate, for the main axis; the other axis stays where it is.
    qiv_geometry::Point to = offset_of(s);
    (s.vertical ? to.y : to.x) = *fx.animate_to;
    animate_to(s, to, true);
  }
}

gboolean quiet_fired(gpointer data) {
  qiv_process::guard([&] {
    ScrollView* s = view_of(GTK_WIDGET(data));
    if (!s) return;
    // Zeroed before the effects run: they may arm a new timer, and run_effects would otherwise try
    // to remove the one now firing. The new id is then kept.
    s->quiet = 0;
    run_effects(*s, s->motion.quiet(s->motion.generation(), geometry(*s)));
  });
  return G_SOURCE_REMOVE;
}

// User input reaches the motion through here, with the geometry read at that moment, and the
// resulting effects are carried out at once.
void feed(ScrollView& s, scroll::ScrollInput input) { run_effects(s, s.motion.input(input, geometry(s))); }

// Deceleration has ended once the adjustments stayed put for a frame.
gboolean rest_tick(GtkWidget* widget, GdkFrameClock*, gpointer) {
  return qiv_process::guard(G_SOURCE_REMOVE, [&]() -> gboolean {
    ScrollView* s = view_of(widget);
    if (!s) return G_SOURCE_REMOVE;
    // A new gesture or a snap that has taken over ends the watch without sending Rest.
    if (s->motion.phase() != 2 || s->motion.snapping()) {
      s->rest_tick = 0;
      return G_SOURCE_REMOVE;
    }
    qiv_geometry::Point now = offset_of(*s);
    // With offsets 120, 131, 131 on successive ticks, the first two store and continue and the
    // third sends Rest.
    if (now != s->rest_at) {
      s->rest_at = now;
      return G_SOURCE_CONTINUE;
    }
    s->rest_tick = 0;
    feed(*s, scroll::ScrollInput::Rest);
    return G_SOURCE_REMOVE;
  });
}

// Called for the engine's moves as well as the user's. An offset reported here is dropped as a
// repeat when the code that moved the adjustments reports it again.
void on_value_changed(GtkAdjustment*, gpointer sw) {
  qiv_process::guard([&] {
    ScrollView* s = view_of(GTK_WIDGET(sw));
    if (!s) return;
    // Scrollbar drags and touch pans have no phases of their own.
    if (!s->programmatic && s->live > 0 && !s->touchpad) feed(*s, scroll::ScrollInput::Live);
    // Magnifications are reported when a zoom lands, not on the way.
    report_offset(*s);
  });
}

gboolean on_scroll(GtkEventControllerScroll* controller, double, double dy, gpointer sw) {
  return qiv_process::guard(FALSE, [&]() -> gboolean {
    ScrollView* s = view_of(GTK_WIDGET(sw));
    if (!s) return FALSE;
    GdkModifierType state = gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(controller));
    if (s->zoom_enabled && (state & GDK_CONTROL_MASK)) {
      // Ctrl and the wheel zoom instead of scrolling.
      if (auto m = s->limits.clamp(s->magnification * std::pow(1.1, -dy))) {
        // Raising the generation and dropping the tween makes the wheel win over an animated zoom.
        // From 1, one notch up (dy = -1) asks for 1.1 and one notch down for about 0.91, before
        // the limits.
        ++s->zoom_generation;
        s->zoom_tween.reset();
        apply_magnification(*s, *m);
        report_zoom(*s);
      }
      // Taken even when the limits gave no value, so a Ctrl scroll never moves the content.
      return TRUE;
    }
    // The user's scroll takes over from a running animation. Wheel is fed only outside a
    // scroll-begin and scroll-end pair, because inside one the pair itself supplies the phases.
    settle_animation(*s);
    if (gtk_event_controller_scroll_get_unit(controller) == GDK_SCROLL_UNIT_WHEEL && !s->touchpad)
      feed(*s, scroll::ScrollInput::Wheel);
    return FALSE;  // the scrolled window scrolls
  });
}

void on_scroll_begin(GtkEventControllerScroll*, gpointer sw) {
  qiv_process::guard([&] {
    if (ScrollView* s = view_of(GTK_WIDGET(sw))) {
      // Settled before Begin is fed, so that the motion hears of a snap's end before the new
      // gesture starts.
      settle_animation(*s);
      s->touchpad = true;
      feed(*s, scroll::ScrollInput::Begin);
    }
  });
}

void on_scroll_end(GtkEventControllerScroll*, gpointer sw) {
  qiv_process::guard([&] {
    if (ScrollView* s = view_of(GTK_WIDGET(sw))) {
      s->touchpad = false;
      feed(*s, scroll::ScrollInput::End);
    }
  });
}

void on_decelerate(GtkEventControllerScroll*, double, double, gpointer sw) {
  qiv_process::guard([&] {
    ScrollView* s = view_of(GTK_WIDGET(sw));
    if (!s) return;
    feed(*s, scroll::ScrollInput::Decelerate);
    // The starting point for rest_tick: if the first tick finds the same offset, the deceleration
    // counts as over. An existing tick callback is reused.
    s->rest_at = offset_of(*s);
    if (!s->rest_tick) s->rest_tick = gtk_widget_add_tick_callback(s->widget, rest_tick, nullptr, nullptr);
  });
}

// Presses on a scrollbar or touches on the view: live scrolling while they last.
void on_live_begin(GtkGestureDrag*, double, double, gpointer sw) {
  if (ScrollView* s = view_of(GTK_WIDGET(sw))) ++s->live;
}
void on_live_end(GtkGestureDrag*, double, double, gpointer sw) {
  qiv_process::guard([&] {
    ScrollView* s = view_of(GTK_WIDGET(sw));
    // Keeps the count from going below zero when an end arrives without a begin. Only the last
    // release can feed End, and only if the motion is still in phase 1, which an earlier input may
    // have left.
    if (!s || s->live == 0) return;
    if (--s->live == 0 && s->motion.phase() == 1) feed(*s, scroll::ScrollInput::End);
  });
}

void watch_live(GtkWidget* target, GtkWidget* sw, bool touch_only) {
  GtkGesture* drag = gtk_gesture_drag_new();
  // Capturing lets the gesture see a press before the scrollbar or the content handles it. With
  // `touch_only`, mouse drags over the content do not count as scrolling. `sw` is passed along
  // because `target` may be a scrollbar, which has no record.
  gtk_gesture_single_set_touch_only(GTK_GESTURE_SINGLE(drag), touch_only);
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(drag), GTK_PHASE_CAPTURE);
  g_signal_connect(drag, "drag-begin", G_CALLBACK(on_live_begin), sw);
  g_signal_connect(drag, "drag-end", G_CALLBACK(on_live_end), sw);
  // "cancel" has a different signature from "drag-end", so this adapter forwards it; without it a
  // cancelled drag would leave `live` raised.
  g_signal_connect(drag, "cancel", G_CALLBACK(+[](GtkGesture*, GdkEventSequence*, gpointer sw) {
                     on_live_end(nullptr, 0, 0, sw);
                   }),
                   sw);
  gtk_widget_add_controller(target, GTK_EVENT_CONTROLLER(drag));
}

// ---- zoom

// Keeps the middle of the visible area where it is while the document grows or shrinks.
void apply_magnification(ScrollView& s, double m) {
  GtkWidget* doc = document_of(s);
  ViewState* ds = doc ? state_of(doc) : nullptr;
  // Without a document nothing changes, not even the stored magnification.
  if (!ds || m == s.magnification) return;
  const double old = s.magnification;
  GtkAdjustment* axes[2] = {hadj(s), vadj(s)};
  double centre[2], content[2] = {ds->content_width, ds->content_height};
  // The centre is kept in unscaled units. At 1 with value 100 and page 200 it is (100 + 100) / 1 =
  // 200; at 2 the value becomes 200 * 2 - 100 = 300. Both axes are read before anything moves.
  for (int i = 0; i < 2; ++i) centre[i] = (gtk_adjustment_get_value(axes[i]) + gtk_adjustment_get_page_size(axes[i]) / 2) / old;
  s.magnification = m;
  ds->magnification = m;
  gtk_widget_queue_resize(doc);
  ++s.programmatic;
  for (int i = 0; i < 2; ++i) {
    GtkAdjustment* a = axes[i];
    double page = gtk_adjustment_get_page_size(a);
    // Never less than the page: content of 150 at 1 in a page of 200 gives 200, so the only
    // possible value is 0.
    double upper = std::max(page, std::ceil(content[i] * m));
    // The viewport sets the same bounds at its next allocation; the value needs them now.
    gtk_adjustment_configure(a, std::clamp(centre[i] * m - page / 2, 0.0, std::max(0.0, upper - page)), 0, upper,
                             gtk_adjustment_get_step_increment(a), gtk_adjustment_get_page_increment(a), page);
  }
  --s.programmatic;
  report_offset(s);
}

void request_zoom(ScrollView& s, double requested, bool animated) {
  auto m = s.limits.clamp(requested);
  if (!m) return;  // not a finite, positive magnification
  // During a tween the current magnification is just a point on the way, so a request equal to it
  // must still go through and stop the tween.
  if (*m == s.magnification && !s.zoom_tween) return;  // already there (an echo of a report)
  ++s.zoom_generation;
  if (animated && gtk_widget_get_mapped(s.widget)) {
    // Starts from the magnification now shown, so replacing a running zoom does not jump. The
    // report waits for the landing in animation_tick.
    s.zoom_tween = ScrollView::ZoomTween{s.magnification, *m, -1, s.zoom_generation};
    start_ticking(s);
    return;
  }
  s.zoom_tween.reset();
  apply_magnification(s, *m);
  report_zoom(s);
}

void on_zoom_begin(GtkGesture*, GdkEventSequence*, gpointer sw) {
  // GTK gives the scale relative to the start of the gesture, so it multiplies this stored value:
  // from 2, scales 1.1 and then 1.2 ask for 2.2 and 2.4, not 2.64.
  if (ScrollView* s = view_of(GTK_WIDGET(sw))) s->gesture_start = s->magnification;
}
void on_zoom_scale(GtkGestureZoom*, double scale, gpointer sw) {
  qiv_process::guard([&] {
    ScrollView* s = view_of(GTK_WIDGET(sw));
    if (!s || !s->zoom_enabled) return;
    if (auto m = s->limits.clamp(s->gesture_start * scale)) {
      // The pinch takes over from an animated zoom, whose landing is then never reported;
      // on_zoom_end sends the final value once.
      ++s->zoom_generation;
      s->zoom_tween.reset();
      apply_magnification(*s, *m);
    }
  });
}
void on_zoom_end(GtkGesture*, GdkEventSequence*, gpointer sw) {
  qiv_process::guard([&] {
    if (ScrollView* s = view_of(GTK_WIDGET(sw)); s && s->zoom_enabled) report_zoom(*s);
  });
}

void apply_policy(ScrollView& s) {
  // Overlay indicators on the scroll axis only; hidden ones leave the axis scrollable.
  auto along = [&](bool axis) {
    // NEVER would make the window as large as its content on that axis. With zoom on, a magnified
    // document can overflow there too, so EXTERNAL keeps it scrollable without a bar.
    if (!axis) return s.zoom_enabled ? GTK_POLICY_EXTERNAL : GTK_POLICY_NEVER;
    return s.shows_indicators ? GTK_POLICY_AUTOMATIC : GTK_POLICY_EXTERNAL;
  };
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(s.widget), along(s.horizontal), along(s.vertical));
}

}  // namespace

// ---- entry points

void scroll_view_setup(GtkWidget* sw, qiv_spec::NodeId node) {
  auto* s = new ScrollView();
  s->widget = sw;
  s->node = node;
  // The widget owns the record. The quiet timer goes first because it is a main-loop source that
  // would otherwise outlive the widget it points to.
  g_object_set_qdata_full(G_OBJECT(sw), scroll_quark(), s, [](gpointer data) {
    auto* s = static_cast<ScrollView*>(data);
    if (s->quiet) g_source_remove(s->quiet);
    delete s;
  });
  GtkScrolledWindow* w = GTK_SCROLLED_WINDOW(sw);
  gtk_scrolled_window_set_overlay_scrolling(w, TRUE);  // never eats the content's width
  gtk_scrolled_window_set_kinetic_scrolling(w, TRUE);
  gtk_scrolled_window_set_has_frame(w, FALSE);
  apply_policy(*s);
  g_signal_connect(gtk_scrolled_window_get_hadjustment(w), "value-changed", G_CALLBACK(on_value_changed), sw);
  g_signal_connect(gtk_scrolled_window_get_vadjustment(w), "value-changed", G_CALLBACK(on_value_changed), sw);
  // Phases from our own scroll controller, which sees every scroll first and claims none.
  GtkEventController* phases = gtk_event_controller_scroll_new(
      static_cast<GtkEventControllerScrollFlags>(GTK_EVENT_CONTROLLER_SCROLL_BOTH_AXES | GTK_EVENT_CONTROLLER_SCROLL_KINETIC));
  gtk_event_controller_set_propagation_phase(phases, GTK_PHASE_CAPTURE);
  g_signal_connect(phases, "scroll", G_CALLBACK(on_scroll), sw);
  g_signal_connect(phases, "scroll-begin", G_CALLBACK(on_scroll_begin), sw);
  g_signal_connect(phases, "scroll-end", G_CALLBACK(on_scroll_end), sw);
  g_signal_connect(phases, "decelerate", G_CALLBACK(on_decelerate), sw);
  gtk_widget_add_controller(sw, phases);
  // The bars are watched for mouse and touch, the view itself for touch alone.
  for (GtkWidget* bar : {gtk_scrolled_window_get_hscrollbar(w), gtk_scrolled_window_get_vscrollbar(w)})
    if (bar) watch_live(bar, sw, false);
  watch_live(sw, sw, true);
  GtkGesture* zoom = gtk_gesture_zoom_new();
  g_signal_connect(zoom, "begin", G_CALLBACK(on_zoom_begin), sw);
  g_signal_connect(zoom, "scale-changed", G_CALLBACK(on_zoom_scale), sw);
  g_signal_connect(zoom, "end", G_CALLBACK(on_zoom_end), sw);
  gtk_widget_add_controller(sw, GTK_EVENT_CONTROLLER(zoom));
}

bool is_scroll_view(GtkWidget* widget) { return view_of(widget) != nullptr; }

void scroll_view_apply(GtkWidget* sw, const qiv_spec::props::ScrollPatch& patch, qiv_spec::Motion motion) {
  ScrollView* s = view_of(sw);
  if (!s) return;
  if (patch.horizontal) s->horizontal = *patch.horizontal;
  if (patch.vertical) s->vertical = *patch.vertical;
  // Turning horizontal on without naming vertical turns vertical off; a patch that sets both keeps
  // both.
  if (patch.horizontal && *patch.horizontal && !patch.vertical) s->vertical = false;
  if (patch.shows_indicators) s->shows_indicators = *patch.shows_indicators;
  if (patch.bounce) s->bounce = *patch.bounce;
  if (patch.reports_offsets) s->reports_offsets = *patch.reports_offsets;
  // Starts from the current configuration, so fields missing from the patch keep their values. A
  // snap number above 2 falls back to None.
  auto config = s->motion.config();
  if (patch.snap) config.snap = *patch.snap <= 2 ? static_cast<scroll::SnapMode>(*patch.snap) : scroll::SnapMode::None;
  if (patch.snap_interval) config.interval = *patch.snap_interval;
  if (patch.reports_phases) config.reports_phases = *patch.reports_phases;
  s->motion.configure(config);
  if (patch.zoom_enabled) s->zoom_enabled = *patch.zoom_enabled;
  if (patch.min_magnification || patch.max_magnification) {
    // A limit missing from the patch keeps its present value. A magnification outside the new
    // limits is corrected at once, without a Zoomed event.
    s->limits = scroll::ZoomLimits::of(patch.min_magnification ? patch.min_magnification : s->limits.min,
                                       patch.max_magnification ? patch.max_magnification : s->limits.max);
    if (auto m = s->limits.clamp(s->magnification); m && *m != s->magnification) apply_magnification(*s, *m);
  }
  // Runs after the axes, indicators and `zoom_enabled` are updated, since the policy depends on
  // all of them. The requested magnification comes last, to be held against the new limits.
  apply_policy(*s);
  if (patch.magnification && s->zoom_enabled) request_zoom(*s, *patch.magnification, motion != nullptr);
}

qiv_geometry::Point scroll_view_offset(GtkWidget* sw) {
  if (!sw || !GTK_IS_SCROLLED_WINDOW(sw)) return {};
  ScrollView plain;  // a scrolled window of another kind (a list): its adjustments
  plain.widget = sw;
  ScrollView* s = view_of(sw);
  return offset_of(s ? *s : plain);
}

double scroll_view_magnification(GtkWidget* sw) {
  ScrollView* s = view_of(sw);
  return s ? s->magnification : 1;
}

void scroll_view_to(GtkWidget* sw, const qiv_spec::ScrollTarget& target, bool animated) {
  if (!sw || !GTK_IS_SCROLLED_WINDOW(sw)) return;
  ScrollView plain;  // a scrolled window of another kind (a list): moved at once, unreported
  plain.widget = sw;
  ScrollView* s = view_of(sw);
  if (!s) {
    // `plain` lives on the stack and has no record on the widget, so a tick callback could not
    // find it: it must not be animated. Its defaults, no offset reports and magnification 1, suit
    // the rest of the function.
    s = &plain;
    animated = false;
  }
  GtkAdjustment* h = hadj(*s);
  GtkAdjustment* v = vadj(*s);
  // A new scroll settles the one on its way first.
  settle_animation(*s);
  // Read after settling, whose effects may have moved the view.
  qiv_geometry::Point to = offset_of(*s);
  const double m = s->magnification;
  bool rtl = gtk_widget_get_direction(sw) == GTK_TEXT_DIR_RTL;
  using K = qiv_spec::ScrollTarget::Kind;
  switch (target.kind) {
    case K::Rect:
      // Target rectangles are in unscaled document units, while the adjustments hold scaled ones:
      // x = 50 and width 20 at magnification 2 become 100 and 40. The page size is already in the
      // view's units.
      to.x = scroll::reveal(to.x, target.rect.x() * m, target.rect.width() * m, gtk_adjustment_get_page_size(h));
      to.y = scroll::reveal(to.y, target.rect.y() * m, target.rect.height() * m, gtk_adjustment_get_page_size(v));
      break;
    case K::Top: to.y = 0; break;
    case K::Bottom: to.y = max_of(v); break;
    // In a right-to-left layout the leading edge is the right one, which is the largest x.
    case K::Leading: to.x = rtl ? max_of(h) : 0; break;
    case K::Trailing: to.x = rtl ? 0 : max_of(h); break;
  }
  to.x = std::clamp(to.x, 0.0, max_of(h));
  to.y = std::clamp(to.y, 0.0, max_of(v));
  // Compared after clamping, so a target beyond the end does nothing when the view is already
  // there.
  if (to == offset_of(*s)) return;
  if (animated) {
    animate_to(*s, to, false);
    return;
  }
  set_origin(*s, to);
  report_offset(*s);
}

std::uint8_t scroll_view_phase(GtkWidget* sw) {
  ScrollView* s = view_of(sw);
  return s ? s->motion.phase() : 0;
}

}  // namespace qiv_toolkit_gtk
