// Implicit animations of frames, transforms, opacity and container colours, run natively on
// the widget's frame clock: each tick samples the animation spec (every curve exactly; GTK 4.8
// has no public animation objects) and moves the shown value towards its target, which it
// always ends on. Transforms move through their parts (centre, scales, rotation the shorter
// way), never through matrix entries, so a half turn keeps its size; colours mix in OKLab.
#include <cmath>

#include "internal.hpp"
#include "qiv_core/motion/tween.hpp"
#include "qiv_process/ffi_guard.hpp"

namespace qiv_toolkit_gtk {
namespace {

double lerp(double a, double b, double p) { return a + (b - a) * p; }

qiv_geometry::Rect lerp(const qiv_geometry::Rect& a, const qiv_geometry::Rect& b, double p) {
  return qiv_geometry::Rect::from_xywh(lerp(a.x(), b.x(), p), lerp(a.y(), b.y(), p), lerp(a.width(), b.width(), p),
                                       lerp(a.height(), b.height(), p));
}

qiv_geometry::Color lerp(const qiv_geometry::Color& a, const qiv_geometry::Color& b, double p) {
  return qiv_core::tween::lerp(a, b, p);
}

qiv_geometry::Transform lerp(const qiv_geometry::Transform& a, const qiv_geometry::Transform& b, double p) {
  if (p == 0) return a;
  if (p == 1) return b;
  TransformParts x = decompose(a), y = decompose(b);
  const double turn = std::remainder(y.rotation - x.rotation, 2 * M_PI);
  return compose({lerp(x.tx, y.tx, p), lerp(x.ty, y.ty, p), lerp(x.scale_x, y.scale_x, p),
                  lerp(x.scale_y, y.scale_y, p), x.rotation + turn * p});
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
    bool running = false, moved = false, coloured = false;
    moved |= static_cast<bool>(vs->frame_tween) || static_cast<bool>(vs->transform_tween);
    coloured |= static_cast<bool>(vs->background_tween) || static_cast<bool>(vs->border_tween);
    running |= step(vs->frame_tween, now, [&](const qiv_geometry::Rect& r) { vs->frame = r; });
    running |= step(vs->transform_tween, now, [&](const qiv_geometry::Transform& t) {
      if (t == qiv_geometry::Transform{}) vs->transform.reset();
      else vs->transform = t;
    });
    running |= step(vs->opacity_tween, now, [&](double o) { gtk_widget_set_opacity(widget, std::clamp(o, 0.0, 1.0)); });
    running |= step(vs->background_tween, now, [&](const qiv_geometry::Color& c) { vs->surface.background = c; });
    running |= step(vs->border_tween, now, [&](const qiv_geometry::Color& c) { vs->surface.border_color = c; });
    if (moved)
      if (GtkWidget* parent = gtk_widget_get_parent(widget)) gtk_widget_queue_allocate(parent);
    if (coloured) gtk_widget_queue_draw(widget);
    if (running) return G_SOURCE_CONTINUE;
    vs->tick_id = 0;
    return G_SOURCE_REMOVE;
  });
}

}  // namespace

TransformParts decompose(const qiv_geometry::Transform& t) {
  TransformParts out{t.tx, t.ty, std::hypot(t.a, t.b), 0, 0};
  if (out.scale_x > 1e-12) {
    out.rotation = std::atan2(t.b, t.a);
    out.scale_y = (t.a * t.d - t.b * t.c) / out.scale_x;
  } else {
    out.scale_y = std::hypot(t.c, t.d);
  }
  return out;
}

qiv_geometry::Transform compose(const TransformParts& p) {
  const double c = std::cos(p.rotation), s = std::sin(p.rotation);
  return {p.scale_x * c, p.scale_x * s, -p.scale_y * s, p.scale_y * c, p.tx, p.ty};
}

bool animate(GtkWidget* widget) {
  ViewState* vs = state_of(widget);
  if (!vs || !gtk_widget_get_mapped(widget)) return false;
  if (!vs->tick_id) vs->tick_id = gtk_widget_add_tick_callback(widget, on_tick, nullptr, nullptr);
  return true;
}

}  // namespace qiv_toolkit_gtk
