// Toasts: a rounded bubble (radius 8, the label 12 in from its sides and 8 from its top and
// bottom) centred over the window content, 16 above its bottom and at most its width − 24. It
// takes no pointer input, lasts 3 s, and a newer toast in the same window replaces it; the
// older one's timer then leaves the newer in place.
#include "toasts.hpp"

#include <algorithm>
#include <string>

#include "qiv_process/ffi_guard.hpp"

namespace qiv_toolkit_gtk {

namespace {

GQuark toast_quark() {
  static GQuark q = g_quark_from_static_string("qiv-toast");
  return q;
}
GQuark current_quark() {
  static GQuark q = g_quark_from_static_string("qiv-current-toast");
  return q;
}

void install_style() {
  static bool done = false;
  GdkDisplay* display = gdk_display_get_default();
  if (done || !display) return;
  done = true;
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, ".qiv-toast { border-radius: 8px; padding: 0; margin: 0; }", -1);
  gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(css),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

void remove_toast(GtkWidget* content, GtkWidget* toast) {
  if (gtk_widget_get_parent(toast) == content) gtk_widget_unparent(toast);
  if (toast_of(content) == toast) g_object_set_qdata(G_OBJECT(content), current_quark(), nullptr);
}

}  // namespace

bool is_toast(GtkWidget* widget) { return g_object_get_qdata(G_OBJECT(widget), toast_quark()) != nullptr; }

GtkWidget* toast_of(GtkWidget* content) {
  return static_cast<GtkWidget*>(g_object_get_qdata(G_OBJECT(content), current_quark()));
}

void toast_show(GtkWidget* content, std::string_view text) {
  install_style();
  if (GtkWidget* old = toast_of(content)) remove_toast(content, old);
  GtkWidget* bubble = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_add_css_class(bubble, "app-notification");
  gtk_widget_add_css_class(bubble, "osd");
  gtk_widget_add_css_class(bubble, "qiv-toast");
  GtkWidget* label = gtk_label_new(std::string(text).c_str());
  gtk_label_set_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
  gtk_widget_set_margin_start(label, 12);
  gtk_widget_set_margin_end(label, 12);
  gtk_widget_set_margin_top(label, 8);
  gtk_widget_set_margin_bottom(label, 8);
  gtk_box_append(GTK_BOX(bubble), label);
  // Clicks go through to what lies under it.
  gtk_widget_set_can_target(bubble, FALSE);
  g_object_set_qdata(G_OBJECT(bubble), toast_quark(), GINT_TO_POINTER(1));
  gtk_widget_set_parent(bubble, content);  // the last child: drawn over the content
  g_object_set_qdata(G_OBJECT(content), current_quark(), bubble);
  struct Hold {
    GtkWidget* content;
    GtkWidget* toast;
  };
  auto* hold = new Hold{GTK_WIDGET(g_object_ref(content)), GTK_WIDGET(g_object_ref(bubble))};
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, kToastMs,
      [](gpointer data) -> gboolean {
        qiv_process::guard([&] {
          auto* h = static_cast<Hold*>(data);
          remove_toast(h->content, h->toast);
        });
        return G_SOURCE_REMOVE;
      },
      hold,
      [](gpointer data) {
        auto* h = static_cast<Hold*>(data);
        g_object_unref(h->toast);
        g_object_unref(h->content);
        delete h;
      });
  gtk_widget_queue_allocate(content);
}

void toast_allocate(GtkWidget* toast, int width, int height) {
  int min_w = 0, nat_w = 0, min_h = 0, nat_h = 0;
  gtk_widget_measure(toast, GTK_ORIENTATION_HORIZONTAL, -1, &min_w, &nat_w, nullptr, nullptr);
  int w = std::max(min_w, std::min(nat_w, width - 24));
  gtk_widget_measure(toast, GTK_ORIENTATION_VERTICAL, w, &min_h, &nat_h, nullptr, nullptr);
  graphene_point_t at = GRAPHENE_POINT_INIT(static_cast<float>((width - w) / 2), static_cast<float>(height - 16 - nat_h));
  gtk_widget_allocate(toast, w, nat_h, -1, gsk_transform_translate(nullptr, &at));
}

}  // namespace qiv_toolkit_gtk
