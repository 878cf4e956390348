// The colour well: a GtkColorButton (its GtkColorChooserDialog offers alpha when asked, with
// the props' title), at least 44 × 24.
//
//   "color-set" → Control "colorpicker:value" with the colour's display form ("r g b a")
// GdkRGBA holds floats: each is read as the shortest text of that float, so a chosen 0.2
// stays "0.2" instead of becoming 0.200000003.
#include <charconv>

#include "qiv_process/ffi_guard.hpp"
#include "renderers.hpp"

namespace qiv_toolkit_gtk {
namespace {

namespace p = qiv_spec::props;

double from_float(float f) {
  char buffer[32];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, f).ptr;
  double out = 0;
  std::from_chars(buffer, end, out);
  return out;
}

GdkRGBA rgba_of(const qiv_geometry::Color& c) {
  auto clamp = [](double v) { return static_cast<float>(std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0)); };
  return {clamp(c.r), clamp(c.g), clamp(c.b), clamp(c.a)};
}

void on_color_set(GtkColorButton* button, gpointer) {
  qiv_process::guard([&] {
    ViewState* vs = reporting(GTK_WIDGET(button));
    if (!vs) return;
    GdkRGBA rgba;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(button), &rgba);
    G_GNUC_END_IGNORE_DEPRECATIONS
    qiv_geometry::Color c{from_float(rgba.red), from_float(rgba.green), from_float(rgba.blue), from_float(rgba.alpha)};
    emit_event(vs->node, qiv_spec::ev::Control{c.to_string(), std::string(qiv_spec::ev::Control::kColorPickerValue)});
  });
}

GtkWidget* create(const qiv_spec::Props&, GtkWidget**) { return gtk_color_button_new(); }

void connect(ViewState& vs) { g_signal_connect(vs.widget, "color-set", G_CALLBACK(on_color_set), nullptr); }

void apply(ViewState& vs, const qiv_spec::Props& props) {
  const auto* w = props.get<p::ColorWellPatch>();
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  auto* button = GTK_COLOR_BUTTON(vs.widget);
  if (w->alpha) gtk_color_chooser_set_use_alpha(GTK_COLOR_CHOOSER(button), *w->alpha);
  if (w->color) {
    GdkRGBA rgba = rgba_of(*w->color);
    gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(button), &rgba);
  }
  if (w->title) gtk_color_button_set_title(button, w->title->c_str());
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (w->enabled) gtk_widget_set_sensitive(vs.widget, *w->enabled);
}

qiv_geometry::Size measure(ViewState& vs, qiv_spec::SizeProposal) { return fitting_at_least(vs.widget, 44, 24); }

void read_native(ViewState& vs, qiv_spec::NativeSnapshot& out) {
  GdkRGBA rgba;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(vs.widget), &rgba);
  G_GNUC_END_IGNORE_DEPRECATIONS
  out.value = qiv_geometry::Color{from_float(rgba.red), from_float(rgba.green), from_float(rgba.blue), from_float(rgba.alpha)}.to_string();
}

}  // namespace

Renderer color_well_renderer() { return {typeid(p::ColorWellPatch), create, connect, apply, measure, nullptr, nullptr, read_native}; }

}  // namespace qiv_toolkit_gtk
