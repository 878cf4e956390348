#include "qiv/localization.hpp"
#include "qivapp/app.hpp"
#include "qivapp/res/str.hpp"

namespace qivapp::res {

qiv_spec::WindowOptions window_options() {
  qiv_spec::WindowOptions options;
  options.title = "Qiv Travel";
  // The application's identity (its GTK id, its desktop file) must not change with the language.
  options.app_name = "Qiv Travel";
  options.title_fn = [] { return str::app_title().format(); };
  options.size = {1040, 860};
  options.min_size = qiv_geometry::Size{320, 400};
  options.version_mark = "0.2.0";
  options.localization = qiv::localized(catalog_source(), "en");
  return options;
}

}  // namespace qivapp::res
