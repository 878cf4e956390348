/*
 * Turns a catalog source into a deferred launch step that installs the catalogs and mirrors the
 * layout when the negotiated locale reads right to left.
 */
#include "qiv/localization.hpp"

#include "qiv_core/ambient/ambient.hpp"
#include "qiv_geometry/layout_direction.hpp"
#include "qiv_localization/localized_text.hpp"

namespace qiv {

std::function<void()> localized(qiv_localization::CatalogSource source, std::string fallback) {
  return [source, fallback = std::move(fallback)] {
    auto direction = qiv_localization::install_localized(source, fallback);
    qiv_core::set_layout_direction(direction == qiv_geometry::LayoutDirection::RightToLeft);
  };
}

}  // namespace qiv
