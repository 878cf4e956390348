#pragma once
// Renderers of the kinds drawn by their own files: the text area, the picker and the input
// extension kinds (stepper, date picker, combo box, colour well). They are found by kind in one
// registry; each draws only its own props type (other props realize as the placeholder).

#include <gtk/gtk.h>

#include <typeindex>

#include "internal.hpp"
#include "qiv_spec/input_patches.hpp"
#include "qiv_spec/native_state.hpp"
#include "qiv_spec/registry.hpp"

namespace qiv_toolkit_gtk {

struct Renderer {
  std::type_index props;  // the props type it draws
  // The widget for the initial props (and the control inside a wrapper, in `inner`).
  GtkWidget* (*create)(const qiv_spec::Props& props, GtkWidget** inner);
  // Signals and per-view data, once the view state is attached.
  void (*connect)(ViewState& vs);
  // The initial props and every patch of the renderer's type, with the view's events held.
  void (*apply)(ViewState& vs, const qiv_spec::Props& props);
  qiv_geometry::Size (*measure)(ViewState& vs, qiv_spec::SizeProposal proposal);
  void (*release)(ViewState& vs) = nullptr;
  // The engine gave the view a new frame.
  void (*placed)(ViewState& vs, qiv_geometry::Rect frame) = nullptr;
  // What the control shows beyond the common fields (title and value).
  void (*read_native)(ViewState& vs, qiv_spec::NativeSnapshot& out) = nullptr;
};

const qiv_spec::Registry<Renderer>& renderers();

Renderer text_area_renderer();
Renderer picker_renderer();
Renderer stepper_renderer();
Renderer date_renderer();
Renderer combo_renderer();
Renderer color_well_renderer();

// The view state of a renderer's widget while it may report: none during an engine change.
inline ViewState* reporting(GtkWidget* widget) {
  ViewState* vs = state_of(widget);
  return vs && vs->suppress == 0 ? vs : nullptr;
}

// The widget's natural size for its own width, rounded up and at least `min_width` × `min_height`.
qiv_geometry::Size fitting_at_least(GtkWidget* widget, double min_width, double min_height);

// Data a renderer keeps on its widget, freed with it.
template <class T>
T& renderer_data(GtkWidget* widget) {
  static const GQuark key = g_quark_from_static_string(typeid(T).name());
  if (auto* data = static_cast<T*>(g_object_get_qdata(G_OBJECT(widget), key))) return *data;
  auto* data = new T();
  g_object_set_qdata_full(G_OBJECT(widget), key, data, [](gpointer p) { delete static_cast<T*>(p); });
  return *data;
}

}  // namespace qiv_toolkit_gtk
