#pragma once
// Image views showing files, bytes and vectors: measured from the header at once, decoded on
// the pool at the size they are shown, through one cache of textures (least recently used
// first out, bounded in bytes). Built-in symbols and decoded bitmaps stay on the main thread.

#include <gtk/gtk.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>

#include "internal.hpp"

namespace qiv_toolkit_gtk {

class ImageViews;
// The backend's image views (its state holds one).
std::shared_ptr<ImageViews> make_image_views();

// Whether the source is shown through the pool (files and bytes; not symbols or bitmaps).
bool loads_on_pool(const qiv_spec::ImageSource& source);
// Shows the view's source and tint: a cached picture at once, otherwise a load of the size
// the view shows (once it has a frame). A newer source or size makes older loads land only
// in the cache; a failed load leaves the view empty.
void show_pool_image(Gtk& gtk, ViewState& vs);
// The view got a frame of another size: loads again when it would show more pixels than its
// picture has, or fewer than half.
void image_placed(Gtk& gtk, ViewState& vs);
// The view's natural size in points, from the header (pixels count as points).
std::optional<qiv_geometry::Size> image_natural_size(GtkWidget* picture);
// The engine released the view.
void forget_pool_image(GtkWidget* picture);

// A file's picture at most side × side pixels (proportions kept), through admission; for
// button icons, which are small and read at once. Owned; null when refused.
GdkTexture* admitted_icon_texture(const std::filesystem::path& file, int side);

void set_image_cache_limit(Gtk& gtk, std::size_t bytes);
// Loads started and not landed yet.
std::size_t image_loads_in_flight(Gtk& gtk);
Gtk::ImageCacheStats image_cache_stats(Gtk& gtk);

}  // namespace qiv_toolkit_gtk
