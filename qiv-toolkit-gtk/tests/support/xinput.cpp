// XTest events on the display GTK uses. X11's headers stay in this file: their macros (None,
// Bool, Status) collide with the engine's names.
#include "xinput.hpp"

#ifdef QIV_HAVE_XTEST
#include <X11/extensions/XTest.h>
#include <gdk/x11/gdkx.h>
#endif

namespace qiv_toolkit_gtk::testing::xinput {

#ifdef QIV_HAVE_XTEST
namespace {

// Turns points in widget coordinates into pointer, button and key events made by the X server. A
// point is carried from widget to surface to root window, the pointer is moved there, and the
// button events that follow land at the pointer. The display is looked up anew in each step, so
// nothing is kept between calls, and without an X11 display no event is sent. Requests are flushed
// but not waited for, so a test must run the main loop before it can see their effect.
Display* xdisplay() {
  GdkDisplay* display = gdk_display_get_default();
  return display && GDK_IS_X11_DISPLAY(display) ? gdk_x11_display_get_xdisplay(display) : nullptr;
}

// The root-window position of a point of a widget.
bool root_point(GtkWidget* widget, double x, double y, int* rx, int* ry) {
  Display* dpy = xdisplay();
  GtkNative* native = gtk_widget_get_native(widget);
  GdkSurface* surface = native ? gtk_native_get_surface(native) : nullptr;
  if (!dpy || !surface) return false;
  double nx = 0, ny = 0, sx = 0, sy = 0;
  if (!gtk_widget_translate_coordinates(widget, GTK_WIDGET(native), x, y, &nx, &ny)) return false;
  gtk_native_get_surface_transform(native, &sx, &sy);
  // The surface transform adds the native widget's offset inside its surface: a point at (25, 35)
  // in the native with a transform of (10, 10) is asked for as (35, 45). The casts drop fractions.
  Window child = 0;
  return XTranslateCoordinates(dpy, gdk_x11_surface_get_xid(surface), DefaultRootWindow(dpy),
                               static_cast<int>(nx + sx), static_cast<int>(ny + sy), rx, ry, &child);
}

}  // namespace

bool available() {
  Display* dpy = xdisplay();
  int event = 0, error = 0, major = 0, minor = 0;
  return dpy && XTestQueryExtension(dpy, &event, &error, &major, &minor);
}

void focus_window(GtkWidget* widget) {
  Display* dpy = xdisplay();
  GtkNative* native = gtk_widget_get_native(widget);
  GdkSurface* surface = native ? gtk_native_get_surface(native) : nullptr;
  if (!dpy || !surface) return;
  GdkDisplay* display = gdk_display_get_default();
  // The X server answers XSetInputFocus with an error when the window is not viewable, and
  // untrapped that would end the process. XSync brings the answer in before the trap is popped.
  gdk_x11_display_error_trap_push(display);
  XSetInputFocus(dpy, gdk_x11_surface_get_xid(surface), RevertToParent, CurrentTime);
  XSync(dpy, False);
  gdk_x11_display_error_trap_pop_ignored(display);
}

void move_to(GtkWidget* widget, double x, double y) {
  int rx = 0, ry = 0;
  if (!root_point(widget, x, y, &rx, &ry)) return;
  Display* dpy = xdisplay();
  // Screen -1 means the one the pointer is on.
  XTestFakeMotionEvent(dpy, -1, rx, ry, CurrentTime);
  XFlush(dpy);
}

void click(GtkWidget* widget, double x, double y, unsigned button) {
  // Button events carry no position, so the move has to be sent first.
  move_to(widget, x, y);
  Display* dpy = xdisplay();
  if (!dpy) return;
  XTestFakeButtonEvent(dpy, button, True, CurrentTime);
  XTestFakeButtonEvent(dpy, button, False, CurrentTime);
  XFlush(dpy);
}

void press(GtkWidget* widget, double x, double y, unsigned button) {
  move_to(widget, x, y);
  press(button);
}

void press(unsigned button) {
  if (Display* dpy = xdisplay()) {
    XTestFakeButtonEvent(dpy, button, True, CurrentTime);
    XFlush(dpy);
  }
}

void release(GtkWidget* widget, double x, double y, unsigned button) {
  move_to(widget, x, y);
  release(button);
}

void release(unsigned button) {
  if (Display* dpy = xdisplay()) {
    XTestFakeButtonEvent(dpy, button, False, CurrentTime);
    XFlush(dpy);
  }
}

void type_key(unsigned keyval, std::initializer_list<unsigned> held) {
  Display* dpy = xdisplay();
  if (!dpy) return;
  for (unsigned k : held) XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, k), True, CurrentTime);
  // XTest takes keycodes, not keysyms: 'a' and 'A' usually share one, so a capital needs Shift
  // among the held keys.
  KeyCode code = XKeysymToKeycode(dpy, keyval);
  XTestFakeKeyEvent(dpy, code, True, CurrentTime);
  XTestFakeKeyEvent(dpy, code, False, CurrentTime);
  for (unsigned k : held) XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, k), False, CurrentTime);
  XFlush(dpy);
}

#else

bool available() { return false; }
void focus_window(GtkWidget*) {}
void move_to(GtkWidget*, double, double) {}
void click(GtkWidget*, double, double, unsigned) {}
void press(GtkWidget*, double, double, unsigned) {}
void release(GtkWidget*, double, double, unsigned) {}
void press(unsigned) {}
void release(unsigned) {}
void type_key(unsigned, std::initializer_list<unsigned>) {}

#endif

}  // namespace qiv_toolkit_gtk::testing::xinput
