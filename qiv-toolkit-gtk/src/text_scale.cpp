// The desktop's text scaling: gtk-xft-dpi, read for the engine and watched for changes.
#include "internal.hpp"
#include "qiv_core/ambient/ambient.hpp"
#include "qiv_core/containment.hpp"

namespace qiv_toolkit_gtk {
namespace {

// Labels with an explicit size carry it as an absolute Pango size, which GTK does not scale.
void reapply_labels(GtkWidget* widget) {
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) reapply_labels(c);
  if (!GTK_IS_LABEL(widget)) return;
  ViewState* vs = state_of(widget);
  if (vs && vs->builtin == qiv_spec::Builtin::Label && !vs->placeholder) apply_label(*vs);
}

void on_xft_dpi(GObject*, GParamSpec*, gpointer) {
  qiv_core::containment::contain_native([] {
    GListModel* windows = gtk_window_get_toplevels();
    for (guint i = 0, n = g_list_model_get_n_items(windows); i < n; ++i) {
      auto* window = static_cast<GtkWidget*>(g_list_model_get_item(windows, i));
      reapply_labels(window);
      g_object_unref(window);
    }
    qiv_core::note_text_size_changed();
  });
}

}  // namespace

double desktop_text_scale() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return 1.0;
  int dpi = -1;
  g_object_get(settings, "gtk-xft-dpi", &dpi, nullptr);
  return dpi > 0 ? dpi / (96.0 * 1024.0) : 1.0;
}

double Gtk::text_scale(qiv_core::TextStyle) {
  check_main();
  return desktop_text_scale();
}

TextSizeWatch::TextSizeWatch() : settings_(gtk_settings_get_default()) {
  if (!settings_) return;
  g_object_ref(settings_);
  handler_ = g_signal_connect(settings_, "notify::gtk-xft-dpi", G_CALLBACK(on_xft_dpi), nullptr);
}

TextSizeWatch::~TextSizeWatch() {
  if (!settings_) return;
  g_signal_handler_disconnect(settings_, handler_);
  g_object_unref(settings_);
}

}  // namespace qiv_toolkit_gtk
