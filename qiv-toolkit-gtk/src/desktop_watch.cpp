// What the desktop changes under a running application: the theme and its dark preference
// (the engine reads its appearance and palette again) and animations (reduce motion). Each
// change reaches the engine in a posted task, never from inside GTK's notification, which may
// come while the engine is changing the appearance itself.
#include "internal.hpp"
#include "qiv_core/ambient/ambient.hpp"
#include "qiv_core/containment.hpp"
#include "qiv_core/tree/access.hpp"

namespace qiv_toolkit_gtk {
namespace {

void post_note(void (*note)()) {
  Gtk* gtk = current_backend();
  if (!gtk) return;
  gtk->post([note] { qiv_core::run_posted_or_defer([note] { note(); }); });
}

void on_theme(GObject*, GParamSpec*, gpointer) {
  qiv_core::containment::contain_native([] { post_appearance_changed(); });
}

void on_animations(GObject*, GParamSpec*, gpointer) {
  qiv_core::containment::contain_native([] { post_note(&qiv_core::note_motion_changed); });
}

}  // namespace

void post_appearance_changed() { post_note(&qiv_core::note_appearance_changed); }

DesktopWatch::DesktopWatch() : settings_(gtk_settings_get_default()) {
  if (!settings_) return;
  g_object_ref(settings_);
  handlers_[0] = g_signal_connect(settings_, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(on_theme), nullptr);
  handlers_[1] = g_signal_connect(settings_, "notify::gtk-theme-name", G_CALLBACK(on_theme), nullptr);
  handlers_[2] = g_signal_connect(settings_, "notify::gtk-enable-animations", G_CALLBACK(on_animations), nullptr);
}

DesktopWatch::~DesktopWatch() {
  if (!settings_) return;
  for (gulong h : handlers_) g_signal_handler_disconnect(settings_, h);
  g_object_unref(settings_);
}

}  // namespace qiv_toolkit_gtk
