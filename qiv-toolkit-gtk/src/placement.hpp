#pragma once
// Where windows go: the pure parts (parsing QIV_WINDOW_SCREEN, centring), so they can be tested
// without a display.

#include <cstddef>
#include <optional>
#include <string_view>

#include "qiv_geometry/rect.hpp"

namespace qiv_toolkit_gtk {

// A screen number: decimal digits, surrounding white space and one leading "+" allowed. Screens
// are numbered from 0 in the order of gdk_display_get_monitors.
std::optional<std::size_t> parse_screen_number(std::string_view text);

// The top-left corner that centres a window of `size` in `area` (a larger window starts at the
// area's top-left corner rather than above or left of it).
qiv_geometry::Point centred_in(qiv_geometry::Size size, qiv_geometry::Rect area);

// How far each further primary window is moved from the one before it.
inline constexpr double kCascadeStep = 28;

}  // namespace qiv_toolkit_gtk
