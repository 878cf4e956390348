// Writing direction of a locale, for the global layout direction.
#pragma once

#include <string_view>

#include "qiv_geometry/layout_direction.hpp"

namespace qiv_localization {

using qiv_geometry::LayoutDirection;

// Right to left exactly for the two-letter languages ar, he, iw, fa, ur, ps, sd, ug, yi, dv, ku.
LayoutDirection direction_of_locale(std::string_view tag);

}  // namespace qiv_localization
