#pragma once
// Toasts (toasts.cpp): a bubble over a window's content that takes no input.

#include <gtk/gtk.h>

#include <string_view>

namespace qiv_toolkit_gtk {

// How long a toast stays (a newer one in the same window replaces it sooner).
inline constexpr guint kToastMs = 3000;

// Shows `text` over the window content `content` (a frame), replacing its current toast.
void toast_show(GtkWidget* content, std::string_view text);
// The toast shown over `content` now, if any.
GtkWidget* toast_of(GtkWidget* content);
bool is_toast(GtkWidget* widget);
// Places the toast in a content of this size: at most 24 narrower, centred, 16 above the bottom.
void toast_allocate(GtkWidget* toast, int width, int height);

}  // namespace qiv_toolkit_gtk
