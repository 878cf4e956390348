// Render checkpoints for automation captures.
#include "image_views.hpp"
#include "internal.hpp"

namespace qiv_toolkit_gtk {
namespace {

void count_paint(GdkFrameClock*, gpointer data) { ++*static_cast<std::uint64_t*>(data); }

}  // namespace

Gtk::State::PaintWatch::~PaintWatch() {
  if (clock) {
    // A surface that was destroyed took the handler with it.
    if (g_signal_handler_is_connected(clock, handler)) g_signal_handler_disconnect(clock, handler);
    g_object_unref(clock);
  }
}

qiv_spec::capture::Readiness Gtk::capture_readiness(qiv_spec::NodeId root, std::uint64_t request) {
  using R = qiv_spec::capture::Readiness;
  check_main();
  WindowRecord* rec = find_window(root);
  if (!rec) return R::failed("no window for this root");
  if (!gtk_widget_get_mapped(rec->window)) return R::not_yet();
  GdkFrameClock* clock = gtk_widget_get_frame_clock(rec->window);
  if (!clock) return R::not_yet();
  auto& watches = state_->paint_watches;
  const std::uint64_t key = window_key(root).raw();
  auto it = watches.find(key);
  if (it != watches.end() && it->second.clock != clock) {
    watches.erase(it);
    it = watches.end();
  }
  if (it == watches.end()) {
    it = watches.try_emplace(key).first;
    auto& w = it->second;
    w.clock = GDK_FRAME_CLOCK(g_object_ref(clock));
    w.handler = g_signal_connect(clock, "after-paint", G_CALLBACK(count_paint), w.paints.get());
  }
  auto& w = it->second;
  auto [seen, fresh] = w.requests.try_emplace(request, *w.paints);
  if (fresh) {
    // Keep only recent requests; a new one asks for a frame so the checkpoint comes.
    while (w.requests.size() > 64) w.requests.erase(w.requests.begin());
    gtk_widget_queue_draw(rec->window);
    return R::not_yet();
  }
  if (image_loads_in_flight(*this) > 0) {
    // Pictures still decoding: the checkpoint is the first paint after the last one lands.
    seen->second = *w.paints;
    return R::not_yet();
  }
  if (*w.paints <= seen->second) return R::not_yet();
  return R::ready(static_cast<std::uint32_t>(request));
}

}  // namespace qiv_toolkit_gtk
