#pragma once
// What tests read of a view's display frames (display_frames.cpp).

#include <gtk/gtk.h>

#include <cstddef>
#include <cstdint>

namespace qiv_toolkit_gtk {

// Tick callbacks added for the view so far (one per run of consecutive frames).
std::uint64_t frame_ticks_added(GtkWidget* widget);
std::size_t frame_requests_pending(GtkWidget* widget);

}  // namespace qiv_toolkit_gtk
