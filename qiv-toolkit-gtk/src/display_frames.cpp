// Display frames (`request_frame`): one tick callback per view while requests are pending,
// removed after a tick that brought no new request, so an animation asking every frame keeps
// one callback. An unmapped view gets no ticks and is served by a 16 ms timer instead (a post
// every turn would spin the loop). A view destroyed first drops its callbacks unrun.
#include <vector>

#include "display_frames.hpp"
#include "internal.hpp"
#include "qiv_process/ffi_guard.hpp"

namespace qiv_toolkit_gtk {
namespace {

constexpr guint kUnmappedFrameMs = 16;

struct FrameRequests {
  GtkWidget* widget = nullptr;  // not owned: the record lives on it
  std::vector<qiv_spec::FrameCallback> pending;
  guint tick = 0;
  guint timer = 0;
  std::uint64_t ticks_added = 0;
};

GQuark frames_quark() {
  static GQuark q = g_quark_from_static_string("qiv-frame-requests");
  return q;
}

FrameRequests* requests_of(GtkWidget* widget) {
  return static_cast<FrameRequests*>(g_object_get_qdata(G_OBJECT(widget), frames_quark()));
}

void schedule(FrameRequests& r);

// Runs the callbacks asked for before this frame; those asked for meanwhile wait for the next.
void deliver(FrameRequests& r, double time) {
  auto due = std::exchange(r.pending, {});
  for (auto& callback : due)
    qiv_process::guard([&] {
      if (callback) callback(time);
    });
}

gboolean on_tick(GtkWidget* widget, GdkFrameClock* clock, gpointer) {
  return qiv_process::guard(G_SOURCE_REMOVE, [&]() -> gboolean {
    FrameRequests* r = requests_of(widget);
    if (!r) return G_SOURCE_REMOVE;
    deliver(*r, static_cast<double>(gdk_frame_clock_get_frame_time(clock)) / 1e6);
    if (!r->pending.empty() && gtk_widget_get_mapped(widget)) return G_SOURCE_CONTINUE;
    r->tick = 0;
    if (!r->pending.empty()) schedule(*r);
    return G_SOURCE_REMOVE;
  });
}

gboolean on_timer(gpointer data) {
  qiv_process::guard([&] {
    FrameRequests* r = requests_of(GTK_WIDGET(data));
    if (!r) return;
    r->timer = 0;
    deliver(*r, Gtk::now_secs());
    if (!r->pending.empty()) schedule(*r);
  });
  return G_SOURCE_REMOVE;
}

void schedule(FrameRequests& r) {
  if (r.tick || r.timer) return;
  if (gtk_widget_get_mapped(r.widget)) {
    r.tick = gtk_widget_add_tick_callback(r.widget, on_tick, nullptr, nullptr);
    ++r.ticks_added;
  } else {
    r.timer = g_timeout_add(kUnmappedFrameMs, on_timer, r.widget);
  }
}

FrameRequests& ensure_requests(GtkWidget* widget) {
  if (FrameRequests* r = requests_of(widget)) return *r;
  auto* r = new FrameRequests();
  r->widget = widget;
  g_object_set_qdata_full(G_OBJECT(widget), frames_quark(), r, [](gpointer data) {
    auto* r = static_cast<FrameRequests*>(data);
    if (r->timer) g_source_remove(r->timer);
    delete r;
  });
  return *r;
}

}  // namespace

std::uint64_t frame_ticks_added(GtkWidget* widget) {
  FrameRequests* r = requests_of(widget);
  return r ? r->ticks_added : 0;
}

std::size_t frame_requests_pending(GtkWidget* widget) {
  FrameRequests* r = requests_of(widget);
  return r ? r->pending.size() : 0;
}

void Gtk::request_frame(Handle& view, qiv_spec::FrameCallback callback) {
  check_main();
  if (!view) return;
  FrameRequests& r = ensure_requests(view.get());
  r.pending.push_back(std::move(callback));
  schedule(r);
}

double Gtk::now_secs() { return static_cast<double>(g_get_monotonic_time()) / 1e6; }

}  // namespace qiv_toolkit_gtk
