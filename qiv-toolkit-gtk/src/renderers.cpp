/*
 * Builds, on first use, the one registry that maps a kind's name to its Renderer, and offers the
 * renderers a shared way to measure a widget against a minimum size.
 */
#include "renderers.hpp"

#include <cmath>

namespace qiv_toolkit_gtk {

const qiv_spec::Registry<Renderer>& renderers() {
  static const qiv_spec::Registry<Renderer> registry = [] {
    qiv_spec::Registry<Renderer> r;
    r.register_renderer(std::string(qiv_spec::kinds::text_area), text_area_renderer());
    r.register_renderer(std::string(qiv_spec::kinds::picker), picker_renderer());
    r.register_renderer(std::string(qiv_spec::kinds::stepper), stepper_renderer());
    r.register_renderer(std::string(qiv_spec::kinds::datepicker), date_renderer());
    r.register_renderer(std::string(qiv_spec::kinds::combobox), combo_renderer());
    r.register_renderer(std::string(qiv_spec::kinds::colorpicker), color_well_renderer());
    return r;
  }();
  return registry;
}

// The height is measured for the natural width, not the minimum: a widget 87 wide with a minimum
// of 100 is measured at 87 and returned as 100 wide.
qiv_geometry::Size fitting_at_least(GtkWidget* widget, double min_width, double min_height) {
  int width = 0, height = 0;
  gtk_widget_measure(widget, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &width, nullptr, nullptr);
  gtk_widget_measure(widget, GTK_ORIENTATION_VERTICAL, width, nullptr, &height, nullptr, nullptr);
  return {std::max(min_width, std::ceil(static_cast<double>(width))), std::max(min_height, std::ceil(static_cast<double>(height)))};
}

}  // namespace qiv_toolkit_gtk
