// Window positions through Xlib. Our headers come first: Xlib defines macros (None, Status,
// Bool) that would break them.
#include "x11.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <X11/Xatom.h>
#include <gdk/x11/gdkx.h>

namespace qiv_toolkit_gtk::x11 {
namespace {

struct XWindow {
  Display* display = nullptr;
  Window xid = 0;
  int scale = 1;
  double shadow_x = 0, shadow_y = 0;  // where the visible window starts inside its X window
};

std::optional<XWindow> x_window_of(GtkWidget* window) {
  if (!window || !GTK_IS_NATIVE(window)) return std::nullopt;
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (!surface || !GDK_IS_X11_SURFACE(surface) || !gdk_surface_get_mapped(surface)) return std::nullopt;
  XWindow w;
  w.display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
  w.xid = gdk_x11_surface_get_xid(surface);
  w.scale = std::max(1, gdk_surface_get_scale_factor(surface));
  // Client-side shadows make the X window larger than what the user sees.
  gtk_native_get_surface_transform(GTK_NATIVE(window), &w.shadow_x, &w.shadow_y);
  return w.xid ? std::optional<XWindow>(w) : std::nullopt;
}

// The window manager's frame around the window (left, top), in device pixels; 0 without one.
std::pair<long, long> frame_extents(const XWindow& w) {
  Atom property = XInternAtom(w.display, "_NET_FRAME_EXTENTS", True);
  if (property == None) return {0, 0};
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::pair<long, long> out{0, 0};
  if (XGetWindowProperty(w.display, w.xid, property, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) == Success &&
      type == XA_CARDINAL && format == 32 && count == 4 && data) {
    const long* v = reinterpret_cast<const long*>(data);  // left, right, top, bottom
    out = {v[0], v[2]};
  }
  if (data) XFree(data);
  return out;
}

}  // namespace

bool is_x11_display() {
  GdkDisplay* display = gdk_display_get_default();
  return display && GDK_IS_X11_DISPLAY(display);
}

std::optional<qiv_geometry::Point> window_origin(GtkWidget* window) {
  auto w = x_window_of(window);
  if (!w) return std::nullopt;
  int x = 0, y = 0;
  Window child = 0;
  if (!XTranslateCoordinates(w->display, w->xid, DefaultRootWindow(w->display), 0, 0, &x, &y, &child))
    return std::nullopt;
  auto [left, top] = frame_extents(*w);
  return qiv_geometry::Point{static_cast<double>(x - left) / w->scale + w->shadow_x,
                             static_cast<double>(y - top) / w->scale + w->shadow_y};
}

bool move_window(GtkWidget* window, qiv_geometry::Point top_left) {
  auto w = x_window_of(window);
  if (!w) return false;
  // The window manager places its frame's corner where we ask (north-west gravity); without
  // one the X window itself goes there.
  // X coordinates are 16-bit; a frame read from a hand-edited file may hold anything.
  auto coordinate = [](double v) {
    return std::isfinite(v) ? static_cast<int>(std::lround(std::clamp(v, -32767.0, 32767.0))) : 0;
  };
  int x = coordinate((top_left.x - w->shadow_x) * w->scale);
  int y = coordinate((top_left.y - w->shadow_y) * w->scale);
  XMoveWindow(w->display, w->xid, x, y);
  XFlush(w->display);
  return true;
}

qiv_geometry::Rect work_area(GdkMonitor* monitor) {
  GdkRectangle r;
  if (GDK_IS_X11_MONITOR(monitor)) gdk_x11_monitor_get_workarea(monitor, &r);
  else gdk_monitor_get_geometry(monitor, &r);
  return qiv_geometry::Rect::from_xywh(r.x, r.y, r.width, r.height);
}

}  // namespace qiv_toolkit_gtk::x11
