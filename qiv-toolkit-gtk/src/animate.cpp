// Implicit animations of frames, transforms and opacity, run natively on the widget's frame
// clock: each tick samples the animation spec and moves the shown value towards its target.
#include "internal.hpp"
#include "qiv_process/ffi_guard.hpp"

namespace qiv_toolkit_gtk {
namespace {

double lerp(double a, double b, double p) { return a + (b - a) * p; }

qiv_geometry::Rect lerp(const qiv_geometry::Rect& a, const qiv_geometry::Rect& b, double p) {
  return qiv_geometry::Rect::from_xywh(lerp(a.x(), b.x(), p), lerp(a.y(), b.y(), p), lerp(a.width(), b.width(), p),
                                       lerp(a.height(), b.height(), p));
}

qiv_geometry::Transform lerp(const qiv_geometry::Transform& a, const qiv_geometry::Transform& b, double p) {
  return {lerp(a.a, b.a, p), lerp(a.b, b.b, p), lerp(a.c, b.c, p), lerp(a.d, b.d, p), lerp(a.tx, b.tx, p), lerp(a.ty, b.ty, p)};
}

// Advances one tween; true while it runs.
template <class T, class Apply>
bool step(std::optional<ViewState::Tween<T>>& tween, gint64 now, Apply apply) {
  if (!tween) return false;
  if (tween->start < 0) tween->start = now;
  qiv_spec::AnimSample s = tween->spec.sample(static_cast<double>(now - tween->start) / 1e6);
  if (s.done) {
    apply(tween->to);
    tween.reset();
    return false;
  }
  apply(lerp(tween->from, tween->to, s.progress));
  return true;
}

gboolean on_tick(GtkWidget* widget, GdkFrameClock* clock, gpointer) {
  return qiv_process::guard(G_SOURCE_REMOVE, [&]() -> gboolean {
    ViewState* vs = state_of(widget);
    if (!vs) return G_SOURCE_REMOVE;
    gint64 now = gdk_frame_clock_get_frame_time(clock);
    bool running = false;
    running |= step(vs->frame_tween, now, [&](const qiv_geometry::Rect& r) { vs->frame = r; });
    running |= step(vs->transform_tween, now, [&](const qiv_geometry::Transform& t) {
      if (t == qiv_geometry::Transform{}) vs->transform.reset();
      else vs->transform = t;
    });
    running |= step(vs->opacity_tween, now, [&](double o) { gtk_widget_set_opacity(widget, std::clamp(o, 0.0, 1.0)); });
    if (GtkWidget* parent = gtk_widget_get_parent(widget)) gtk_widget_queue_allocate(parent);
    if (running) return G_SOURCE_CONTINUE;
    vs->tick_id = 0;
    return G_SOURCE_REMOVE;
  });
}

}  // namespace

bool animate(GtkWidget* widget) {
  ViewState* vs = state_of(widget);
  if (!vs || !gtk_widget_get_mapped(widget)) return false;
  if (!vs->tick_id) vs->tick_id = gtk_widget_add_tick_callback(widget, on_tick, nullptr, nullptr);
  return true;
}

}  // namespace qiv_toolkit_gtk
