/*
 * Moves X input focus to a realized window, returning once the server has handled the request.
 */
#include "support/x_focus.hpp"

#include <gtk/gtk.h>
#include <gdk/x11/gdkx.h>

namespace qiv_script::testing {

void take_x_focus(GtkWidget* window) {
  GdkDisplay* display = gdk_display_get_default();
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (!surface || !GDK_IS_X11_DISPLAY(display)) return;
  Display* dpy = gdk_x11_display_get_xdisplay(display);
  // XSetInputFocus on a window that is not viewable raises BadMatch, which GDK's handler would
  // otherwise treat as fatal.
  gdk_x11_display_error_trap_push(display);
  XSetInputFocus(dpy, gdk_x11_surface_get_xid(surface), RevertToParent, CurrentTime);
  XSync(dpy, False);
  gdk_x11_display_error_trap_pop_ignored(display);
}

}  // namespace qiv_script::testing
