#pragma once
// Gives a GTK window the X server's keyboard focus (a window manager would; Xvfb has none).
// Its own file: Xlib's macros (None, Bool, ...) collide with the engine's names.

typedef struct _GtkWidget GtkWidget;

namespace qiv_script::testing {
void take_x_focus(GtkWidget* window);
}
