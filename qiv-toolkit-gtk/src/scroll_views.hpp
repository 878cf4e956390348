#pragma once
// Scroll views (scroll.cpp): a GtkScrolledWindow set up to report offsets, phases and
// magnifications, snap, scroll and zoom as the engine asks.

#include <gtk/gtk.h>

#include <cstdint>

#include "qiv_spec/node_id.hpp"
#include "qiv_spec/patches.hpp"
#include "qiv_spec/platform_records.hpp"
#include "qiv_spec/toolkit.hpp"

namespace qiv_toolkit_gtk {

// Once, right after the scrolled window is made (its document is set by the caller).
void scroll_view_setup(GtkWidget* sw, qiv_spec::NodeId node);
bool is_scroll_view(GtkWidget* widget);
// A requested magnification animates when the patch carries motion.
void scroll_view_apply(GtkWidget* sw, const qiv_spec::props::ScrollPatch& patch, qiv_spec::Motion motion);
qiv_geometry::Point scroll_view_offset(GtkWidget* sw);
double scroll_view_magnification(GtkWidget* sw);
// The rectangle (document points) shown with the least movement, or an edge.
void scroll_view_to(GtkWidget* sw, const qiv_spec::ScrollTarget& target, bool animated);
// 0 idle, 1 the user is scrolling, 2 decelerating.
std::uint8_t scroll_view_phase(GtkWidget* sw);

}  // namespace qiv_toolkit_gtk
