// The native stepper: a GtkSpinButton whose text is written and read by the engine's number
// forms ("output" / "input" with fmt_value and from_chars; its own follow LC_NUMERIC, which
// GTK sets from the environment, so a comma locale would show "2,5").
//
//   "value-changed"         → ValueChanged
//   Return in its text, focus leave → ValueCommitted
#include <cmath>

#include "qiv_process/ffi_guard.hpp"
#include "qiv_spec/controls/value_text.hpp"
#include "renderers.hpp"

namespace qiv_toolkit_gtk {
namespace {

namespace p = qiv_spec::props;

GtkSpinButton* spin(ViewState& vs) { return GTK_SPIN_BUTTON(vs.widget); }

gboolean on_output(GtkSpinButton* button, gpointer) {
  return qiv_process::guard(FALSE, [&]() -> gboolean {
    std::string text = qiv_spec::controls::fmt_value(gtk_spin_button_get_value(button), gtk_spin_button_get_digits(button));
    if (text != gtk_editable_get_text(GTK_EDITABLE(button))) gtk_editable_set_text(GTK_EDITABLE(button), text.c_str());
    return TRUE;
  });
}

gint on_input(GtkSpinButton* button, gdouble* value, gpointer) {
  return qiv_process::guard(GTK_INPUT_ERROR, [&]() -> gint {
    auto parsed = qiv_spec::controls::parse_value_text(gtk_editable_get_text(GTK_EDITABLE(button)));
    if (!parsed) return GTK_INPUT_ERROR;
    *value = *parsed;
    return TRUE;
  });
}

void on_value(GtkSpinButton* button, gpointer) {
  qiv_process::guard([&] {
    if (ViewState* vs = reporting(GTK_WIDGET(button)))
      emit_event(vs->node, qiv_spec::ev::ValueChanged{gtk_spin_button_get_value(button)});
  });
}

void commit(GtkWidget* widget) {
  ViewState* vs = reporting(widget);
  if (!vs) return;
  gtk_spin_button_update(spin(*vs));  // typed text becomes the value first
  emit_event(vs->node, qiv_spec::ev::ValueCommitted{gtk_spin_button_get_value(spin(*vs))});
}

void on_activate(GtkWidget* button) {
  qiv_process::guard([&] { commit(button); });
}

void on_leave(GtkEventControllerFocus* focus, gpointer) {
  qiv_process::guard([&] { commit(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(focus))); });
}

GtkWidget* create(const qiv_spec::Props& props, GtkWidget**) {
  const auto* s = props.get<p::StepperPatch>();
  double lo = s->min.value_or(0), hi = std::max(lo, s->max.value_or(100));
  double step = s->step && *s->step > 0 && std::isfinite(*s->step) ? *s->step : 1;
  GtkWidget* w = gtk_spin_button_new_with_range(lo, hi, step);
  gtk_spin_button_set_numeric(GTK_SPIN_BUTTON(w), FALSE);  // our "input" reads the text
  gtk_spin_button_set_update_policy(GTK_SPIN_BUTTON(w), GTK_UPDATE_IF_VALID);
  return w;
}

void connect(ViewState& vs) {
  g_signal_connect(vs.widget, "output", G_CALLBACK(on_output), nullptr);
  g_signal_connect(vs.widget, "input", G_CALLBACK(on_input), nullptr);
  g_signal_connect(vs.widget, "value-changed", G_CALLBACK(on_value), nullptr);
  // GTK 4.8's spin button has no "activate" of its own: Return activates its text.
  if (GtkEditable* text = gtk_editable_get_delegate(GTK_EDITABLE(vs.widget)))
    g_signal_connect_swapped(text, "activate", G_CALLBACK(on_activate), vs.widget);
  GtkEventController* focus = gtk_event_controller_focus_new();
  g_signal_connect(focus, "leave", G_CALLBACK(on_leave), nullptr);
  gtk_widget_add_controller(vs.widget, focus);
}

void apply(ViewState& vs, const qiv_spec::Props& props) {
  const auto* s = props.get<p::StepperPatch>();
  GtkSpinButton* b = spin(vs);
  if (s->min || s->max) {
    double lo, hi;
    gtk_spin_button_get_range(b, &lo, &hi);
    lo = s->min.value_or(lo);
    hi = std::max(lo, s->max.value_or(hi));
    gtk_spin_button_set_range(b, lo, hi);
  }
  if (s->step && *s->step > 0 && std::isfinite(*s->step)) gtk_spin_button_set_increments(b, *s->step, *s->step * 10);
  if (s->decimals) gtk_spin_button_set_digits(b, std::min(*s->decimals, 17u));
  if (s->value && std::isfinite(*s->value)) gtk_spin_button_set_value(b, *s->value);
  if (s->decimals || s->value) on_output(b, nullptr);  // the text in our form at once
  if (s->enabled) gtk_widget_set_sensitive(vs.widget, *s->enabled);
}

qiv_geometry::Size measure(ViewState& vs, qiv_spec::SizeProposal) { return fitting_at_least(vs.widget, 80, 22); }

}  // namespace

Renderer stepper_renderer() { return {typeid(p::StepperPatch), create, connect, apply, measure}; }

}  // namespace qiv_toolkit_gtk
