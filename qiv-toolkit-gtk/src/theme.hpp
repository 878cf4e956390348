#pragma once
// The appearance GTK really renders. The window background colour of the loaded theme, read
// back from its style, decides; the theme's name and the dark preference (in the order GTK
// itself picks what to load: GTK_THEME "name[:variant]" over the settings) only where the
// theme defines no window colour.

#include <cstdint>
#include <optional>
#include <string_view>

#include "qiv_geometry/color.hpp"

namespace qiv_toolkit_gtk::theme {

// The theme's window background ("window_bg_color", else "theme_bg_color"); none when the
// theme names neither or no display is open.
std::optional<qiv_geometry::Color> window_background();
// Whether a background reads as dark: white text contrasts with it better than black.
bool is_dark_background(const qiv_geometry::Color& background);
// The decision by names alone, for a GTK_THEME value (null: unset) and the settings.
bool named_dark(const char* gtk_theme_env, std::string_view theme_name, bool prefer_dark);
// The appearance in force: the window colour, else a forced appearance, else the names.
bool dark_in_force(std::optional<std::uint8_t> forced);

}  // namespace qiv_toolkit_gtk::theme
