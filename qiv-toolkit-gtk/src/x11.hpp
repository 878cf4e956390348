#pragma once
// Window positions on X11. GTK 4 cannot place a top-level window, and Wayland does not let a
// client do it at all; on an X11 display the window is moved with Xlib once it is mapped.
// Everything here is in the desktop's top-left coordinates, in GTK's (logical) pixels; the
// Xlib types stay inside x11.cpp.

#include <gtk/gtk.h>

#include <optional>

#include "qiv_geometry/rect.hpp"

namespace qiv_toolkit_gtk::x11 {

// Whether the default display is an X11 one (window positions can be set and read).
bool is_x11_display();

// The top-left corner of the window as the user sees it (the window manager's frame included)
// while it is mapped; none elsewhere or before.
std::optional<qiv_geometry::Point> window_origin(GtkWidget* window);

// Moves the mapped window so that its top-left corner (frame included) lands at `top_left`.
// False when that cannot be done (not X11, not mapped).
bool move_window(GtkWidget* window, qiv_geometry::Point top_left);

// The monitor's area without panels and docks (the window manager's work area on X11, the
// whole monitor elsewhere).
qiv_geometry::Rect work_area(GdkMonitor* monitor);

}  // namespace qiv_toolkit_gtk::x11
