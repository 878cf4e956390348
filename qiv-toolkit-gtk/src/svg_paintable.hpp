#pragma once
// A paintable that draws an SVG document at whatever size it is shown (through cairo in the
// snapshot), so vector artwork stays sharp at every size and scale factor.

#include <filesystem>

#include <gtk/gtk.h>

namespace qiv_toolkit_gtk {

// None when the file is not an SVG document librsvg can read; the caller then loads a texture.
GdkPaintable* svg_paintable_new(const std::filesystem::path& file);

}  // namespace qiv_toolkit_gtk
