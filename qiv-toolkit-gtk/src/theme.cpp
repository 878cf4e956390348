/*
 * Decides whether the appearance GTK draws is dark by trying evidence in order: the loaded theme's
 * background colour, then the forced value handed in by the caller, then GTK_THEME or the settings
 * by name. The colour lookup goes through one label kept for the life of the process, so the
 * default settings are checked first and the label is made only when they exist.
 */
#include "theme.hpp"

#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

namespace qiv_toolkit_gtk::theme {
namespace {

// A widget that is never shown: its style context answers the display's named colours,
// which GTK replaces when it loads another theme or variant.
GtkStyleContext* style_probe() {
  // The label gets no parent, so its floating reference is sunk here and kept.
  static GtkWidget* probe = [] {
    GtkWidget* w = gtk_label_new(nullptr);
    g_object_ref_sink(w);
    return w;
  }();
  return gtk_widget_get_style_context(probe);
}

}  // namespace

std::optional<qiv_geometry::Color> window_background() {
  if (!gtk_settings_get_default()) return std::nullopt;
  GtkStyleContext* style = style_probe();
  for (const char* name : {"window_bg_color", "theme_bg_color"}) {
    GdkRGBA c;
    if (gtk_style_context_lookup_color(style, name, &c)) return qiv_geometry::Color{c.red, c.green, c.blue, c.alpha};
  }
  return std::nullopt;
}

bool is_dark_background(const qiv_geometry::Color& background) {
  // Alpha is dropped, so a translucent background is judged by its colour channels alone.
  const qiv_geometry::Color opaque{background.r, background.g, background.b, 1};
  return opaque.contrast(qiv_geometry::Color{1, 1, 1, 1}) > opaque.contrast(qiv_geometry::Color{0, 0, 0, 1});
}

bool named_dark(const char* gtk_theme_env, std::string_view theme_name, bool prefer_dark) {
  if (gtk_theme_env && *gtk_theme_env) {
    // GTK loads this theme and ignores the settings.
    std::string_view env(gtk_theme_env);
    // "Adwaita:dark" splits into name "Adwaita" and variant "dark"; without a colon the whole
    // value is the name.
    std::string_view name = env, variant;
    if (auto colon = env.rfind(':'); colon != std::string_view::npos) {
      name = env.substr(0, colon);
      variant = env.substr(colon + 1);
    }
    return variant == "dark" || name.ends_with("-dark");
  }
  return prefer_dark || theme_name.ends_with("-dark");
}

bool dark_in_force(std::optional<std::uint8_t> forced) {
  if (auto bg = window_background()) return is_dark_background(*bg);
  if (forced) return *forced == 1;
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return false;
  gboolean prefer_dark = FALSE;
  gchar* theme = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme, nullptr);
  std::string name = theme ? theme : "";
  g_free(theme);
  return named_dark(std::getenv("GTK_THEME"), name, prefer_dark);
}

}  // namespace qiv_toolkit_gtk::theme
