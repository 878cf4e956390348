// Windows: creation by chrome, the window properties GTK can apply (the rest is recorded),
// size and state reports, close requests and keep-running.
//
// Title bar: GTK draws its own client-side title bar (or the window manager decorates the
// window); either way the window's child starts below it, so the content view is exactly the
// usable area and the title-bar inset reported to the engine is 0.
//
// Positions: only an X11 display lets a client place its windows. There a window's placement
// (centred on a monitor, or a top-left point) waits in its record until the window is mapped
// and has its size (the surface's first layout), and is then applied with Xlib.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "internal.hpp"
#include "placement.hpp"
#include "qiv_core/windows/frames.hpp"
#include "qiv_process/env.hpp"
#include "x11.hpp"
#include "qiv_process/ffi_guard.hpp"
#include "qiv_process/log.hpp"
#include "qiv_process/panic.hpp"

namespace qiv_toolkit_gtk {
namespace {

constexpr std::string_view kTarget = "qiv_toolkit_gtk::windows";
// The primary window's frame is kept under this name in the remembered-frames file.
constexpr std::string_view kAutosaveName = "qiv.main";

bool autosave_on() { return !qiv_process::env("QIV_SCRIPT") && !qiv_process::env("QIV_WINDOW"); }

struct WindowKey {
  Gtk* gtk;
  qiv_spec::NodeId key;
};

qiv_spec::WindowState current_state(GtkWidget* window) {
  if (!window) return qiv_spec::WindowState::Normal;
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  GdkToplevelState st = surface && GDK_IS_TOPLEVEL(surface) ? gdk_toplevel_get_state(GDK_TOPLEVEL(surface))
                                                             : GdkToplevelState(0);
  if (st & GDK_TOPLEVEL_STATE_MINIMIZED) return qiv_spec::WindowState::Minimized;
  if ((st & GDK_TOPLEVEL_STATE_FULLSCREEN) || gtk_window_is_fullscreen(GTK_WINDOW(window)))
    return qiv_spec::WindowState::Fullscreen;
  if ((st & GDK_TOPLEVEL_STATE_MAXIMIZED) || gtk_window_is_maximized(GTK_WINDOW(window)))
    return qiv_spec::WindowState::Maximized;
  return qiv_spec::WindowState::Normal;
}

qiv_geometry::Size clamped(qiv_geometry::Size size, const std::optional<qiv_geometry::Size>& max) {
  if (!max) return size;
  return {std::min(size.width, max->width), std::min(size.height, max->height)};
}

// Focus moving between two of our windows reports inactive, then active: judged together.
constexpr guint kActivitySettleMs = 100;

const char* state_name(qiv_spec::WindowState s) {
  switch (s) {
    case qiv_spec::WindowState::Normal: return "normal";
    case qiv_spec::WindowState::Minimized: return "minimized";
    case qiv_spec::WindowState::Maximized: return "maximized";
    case qiv_spec::WindowState::Fullscreen: return "fullscreen";
  }
  return "?";
}

void on_state_notify(GObject*, GParamSpec*, gpointer data) {
  qiv_process::guard([&] {
    auto* k = static_cast<WindowKey*>(data);
    GtkAccess::window_state_changed(*k->gtk, k->key);
  });
}

void on_surface_layout(GdkSurface*, int, int, gpointer data) {
  qiv_process::guard([&] {
    auto* k = static_cast<WindowKey*>(data);
    GtkAccess::window_laid_out(*k->gtk, k->key);
  });
}

// The index of the monitor a mapped window is on.
std::optional<std::size_t> monitor_index_of(GtkWidget* window) {
  if (!window) return std::nullopt;
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (!surface || !gdk_surface_get_mapped(surface)) return std::nullopt;
  GdkDisplay* display = gdk_surface_get_display(surface);
  GdkMonitor* monitor = gdk_display_get_monitor_at_surface(display, surface);
  GListModel* list = gdk_display_get_monitors(display);
  for (guint i = 0; monitor && i < g_list_model_get_n_items(list); ++i) {
    auto* m = GDK_MONITOR(g_list_model_get_item(list, i));
    g_object_unref(m);
    if (m == monitor) return i;
  }
  return std::nullopt;
}

// A window side in pixels: sizes may come from a hand-edited frames file, so anything that is
// not a sane length becomes one instead of overflowing an int.
int window_side(double points) {
  if (!std::isfinite(points)) return 1;
  return static_cast<int>(std::lround(std::clamp(points, 1.0, 32767.0)));
}

// Gives `measured` (the window or its content) `size`. The window's default size differs from
// both by what GTK adds around them (title bar, client-side borders), measured on the shown
// window; before it is shown nothing is known and the size is taken as it stands.
void set_size_of(GtkWidget* window, GtkWidget* measured, qiv_geometry::Size size) {
  int dw = 0, dh = 0;
  gtk_window_get_default_size(GTK_WINDOW(window), &dw, &dh);
  int mw = gtk_widget_get_width(measured), mh = gtk_widget_get_height(measured);
  int extra_w = mw > 0 && dw > 0 ? dw - mw : 0, extra_h = mh > 0 && dh > 0 ? dh - mh : 0;
  gtk_window_set_default_size(GTK_WINDOW(window), window_side(size.width) + extra_w,
                              window_side(size.height) + extra_h);
}

// A frame size whose content stays within the maximum (the frame adds title bar and borders).
qiv_geometry::Size frame_within(const WindowRecord& rec, qiv_geometry::Size frame) {
  if (!rec.max_size) return frame;
  int ww = gtk_widget_get_width(rec.window), wh = gtk_widget_get_height(rec.window);
  int cw = gtk_widget_get_width(rec.content.get()), ch = gtk_widget_get_height(rec.content.get());
  double extra_w = ww > 0 && cw > 0 ? ww - cw : 0, extra_h = wh > 0 && ch > 0 ? wh - ch : 0;
  return {std::min(frame.width, rec.max_size->width + extra_w), std::min(frame.height, rec.max_size->height + extra_h)};
}

}  // namespace

std::optional<std::size_t> parse_screen_number(std::string_view text) {
  auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::size_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

qiv_geometry::Point centred_in(qiv_geometry::Size size, qiv_geometry::Rect area) {
  return {area.x() + std::max(0.0, std::floor((area.width() - size.width) / 2)),
          area.y() + std::max(0.0, std::floor((area.height() - size.height) / 2))};
}

WindowRecord* Gtk::find_window(qiv_spec::NodeId root) {
  auto it = windows_.find(window_key(root).raw());
  return it == windows_.end() || !it->second.window ? nullptr : &it->second;
}

const WindowRecord* Gtk::window_record(qiv_spec::NodeId root) const {
  auto it = windows_.find(window_key(root).raw());
  return it == windows_.end() ? nullptr : &it->second;
}

GtkWidget* Gtk::primary_window() const {
  const WindowRecord* rec = window_record(qiv_spec::NodeId::none());
  return rec ? rec->window : nullptr;
}

Gtk::Handle Gtk::primary_content() const {
  const WindowRecord* rec = window_record(qiv_spec::NodeId::none());
  return rec ? rec->content : Handle{};
}

qiv_geometry::Size Gtk::primary_usable_size() const {
  const WindowRecord* rec = window_record(qiv_spec::NodeId::none());
  if (!rec) return {};
  if (rec->last_size.width >= 0) return rec->last_size;
  return state_->options.size;
}

namespace {

// While the engine holds the system back action, the mouse's back button (8) and Alt+Left
// send it (Dismiss to no node) instead of reaching the widgets.
void install_system_back(GtkWidget* window) {
  GtkGesture* back = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(back), 8);
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(back), GTK_PHASE_CAPTURE);
  g_signal_connect(back, "pressed", G_CALLBACK(+[](GtkGestureClick* g, int, double, double, gpointer) {
                     qiv_process::guard([&] {
                       Gtk* gtk = current_backend();
                       if (!gtk || !gtk->system_back_armed()) return;
                       gtk_gesture_set_state(GTK_GESTURE(g), GTK_EVENT_SEQUENCE_CLAIMED);
                       emit_event(qiv_spec::NodeId::none(), qiv_spec::ev::Dismiss{1});
                     });
                   }),
                   nullptr);
  gtk_widget_add_controller(window, GTK_EVENT_CONTROLLER(back));
  GtkEventController* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  g_signal_connect(keys, "key-pressed", G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType state, gpointer) -> gboolean {
                     return qiv_process::guard(FALSE, [&]() -> gboolean {
                       Gtk* gtk = current_backend();
                       const bool alt_left = (keyval == GDK_KEY_Left || keyval == GDK_KEY_KP_Left) &&
                                             (state & GDK_MODIFIER_MASK & ~GDK_LOCK_MASK) == GDK_ALT_MASK;
                       if (!gtk || !gtk->system_back_armed() || !alt_left) return FALSE;
                       emit_event(qiv_spec::NodeId::none(), qiv_spec::ev::Dismiss{1});
                       return TRUE;
                     });
                   }),
                   nullptr);
  gtk_widget_add_controller(window, keys);
}

}  // namespace

WindowRecord& Gtk::create_window(qiv_spec::NodeId key, qiv_spec::NodeId root, const qiv_spec::WindowOptions& options,
                                 bool secondary) {
  GtkWidget* window = state_->app && state_->running ? gtk_application_window_new(state_->app) : gtk_window_new();
  install_system_back(window);
  install_edit_shortcuts(*this, window);
  if (GTK_IS_APPLICATION_WINDOW(window) && !secondary)
    gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window), TRUE);
  std::string title = options.title_fn ? options.title_fn() : options.title;
  gtk_window_set_title(GTK_WINDOW(window), title.c_str());
  qiv_geometry::Size initial = clamped(options.size, options.max_size);
  // The options give the content's size; the menu bar GTK puts above it comes on top.
  int menubar = 0;
  if (GTK_IS_APPLICATION_WINDOW(window) && !secondary && state_->app) {
    if (GMenuModel* model = gtk_application_get_menubar(state_->app)) {
      GtkWidget* bar = g_object_ref_sink(gtk_popover_menu_bar_new_from_model(model));
      int min = 0, nat = 0;
      gtk_widget_measure(bar, GTK_ORIENTATION_VERTICAL, -1, &min, &nat, nullptr, nullptr);
      menubar = std::max(0, nat);
      g_object_unref(bar);
    }
  }
  gtk_window_set_default_size(GTK_WINDOW(window), window_side(initial.width),
                              window_side(initial.height) + menubar);
  // The chrome table: secondary windows are titled and closable only; frameless has no title bar.
  bool resizable = options.resizable && !secondary;
  gtk_window_set_resizable(GTK_WINDOW(window), resizable);
  if (options.chrome == qiv_spec::WindowChrome::Frameless) gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  if (options.chrome == qiv_spec::WindowChrome::OverlayTitleBar) {
    GtkWidget* bar = gtk_header_bar_new();
    gtk_header_bar_set_title_widget(GTK_HEADER_BAR(bar), gtk_label_new(""));
    gtk_window_set_titlebar(GTK_WINDOW(window), bar);
  }
  if (secondary && primary_window()) gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(primary_window()));

  GtkWidget* content = qiv_frame_new(GTK_ACCESSIBLE_ROLE_GROUP);
  ViewState& vs = attach_state(content);
  vs.node = root;
  vs.kind = "qiv.container";
  vs.builtin = qiv_spec::Builtin::Container;
  vs.document = content;
  vs.window_root = true;
  vs.window_of = key;
  if (options.min_size)
    gtk_widget_set_size_request(content, static_cast<int>(options.min_size->width),
                                static_cast<int>(options.min_size->height));
  // The content under the toolbar row that the first toolbar edit puts above it.
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_hexpand(content, TRUE);
  gtk_widget_set_vexpand(content, TRUE);
  gtk_box_append(GTK_BOX(box), content);
  g_object_set_data(G_OBJECT(box), "qiv-window-box", box);
  gtk_window_set_child(GTK_WINDOW(window), box);

  WindowRecord& rec = windows_[key.raw()];
  rec = WindowRecord{};
  rec.root = root;
  rec.window = window;
  rec.content = WidgetRef(content);
  rec.box = box;
  rec.secondary = secondary;
  rec.max_size = options.max_size;
  if (options.tabbing_mode.mode != qiv_spec::Tabbing::Mode::Disallowed && !secondary)
    rec.tab_group = options.tabbing_mode.group;

  auto* wk = new WindowKey{this, key};
  g_object_set_data_full(G_OBJECT(window), "qiv-window-key", wk, [](gpointer p) { delete static_cast<WindowKey*>(p); });
  g_signal_connect(window, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer data) -> gboolean {
                     return qiv_process::guard(FALSE, [&] {
                       auto* k = static_cast<WindowKey*>(data);
                       return GtkAccess::close_request(*k->gtk, k->key);
                     });
                   }),
                   wk);
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer data) {
                     qiv_process::guard([&] {
                       auto* k = static_cast<WindowKey*>(data);
                       if (current_backend() != k->gtk) return;
                       auto& all = GtkAccess::windows(*k->gtk);
                       auto it = all.find(k->key.raw());
                       if (it != all.end() && it->second.window == w) {
                         it->second.window = nullptr;
                         it->second.box = nullptr;
                         GtkAccess::state(*k->gtk).toolbars.erase(k->key.raw());
                       }
                     });
                   }),
                   wk);
  g_signal_connect(window, "notify::maximized", G_CALLBACK(on_state_notify), wk);
  g_signal_connect(window, "notify::fullscreened", G_CALLBACK(on_state_notify), wk);
  g_signal_connect(window, "notify::is-active", G_CALLBACK(+[](GObject* w, GParamSpec*, gpointer data) {
                     qiv_process::guard([&] {
                       auto* k = static_cast<WindowKey*>(data);
                       GtkAccess::window_active(*k->gtk, k->key, gtk_window_is_active(GTK_WINDOW(w)));
                     });
                   }),
                   wk);
  g_signal_connect(window, "realize", G_CALLBACK(+[](GtkWidget* w, gpointer data) {
                     qiv_process::guard([&] {
                       GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(w));
                       if (!surface) return;
                       g_signal_connect(surface, "notify::state", G_CALLBACK(on_state_notify), data);
                       g_signal_connect(surface, "layout", G_CALLBACK(on_surface_layout), data);
                     });
                   }),
                   wk);
  return rec;
}

Gtk::Handle Gtk::open_window(qiv_spec::NodeId root, const qiv_spec::WindowOptions& options, bool secondary) {
  check_main();
  if (WindowRecord* existing = find_window(root)) return existing->content;
  WindowRecord& rec = create_window(root, root, options, secondary);
  place_new_window(rec, options);
  if (!options.start_hidden) gtk_window_present(GTK_WINDOW(rec.window));
  return rec.content;
}

// A secondary window is centred on the primary window's monitor; another primary-kind window
// cascades from the last one (or from the primary window); then the options' placement.
void Gtk::place_new_window(WindowRecord& rec, const qiv_spec::WindowOptions& options) {
  if (!x11::is_x11_display()) return;
  std::optional<std::size_t> primary_monitor = monitor_index_of(primary_window());
  if (rec.secondary) {
    rec.placement = WindowPlacement{WindowPlacement::Kind::Centre, {}, primary_monitor};
  } else if (auto from = cascade_ ? cascade_ : x11::window_origin(primary_window())) {
    cascade_ = *from + qiv_geometry::Point{kCascadeStep, kCascadeStep};
    rec.placement = WindowPlacement{WindowPlacement::Kind::Point, *cascade_, std::nullopt};
  }
  if (std::holds_alternative<qiv_spec::PlaceCentered>(options.placement))
    rec.placement = WindowPlacement{WindowPlacement::Kind::Centre, {}, primary_monitor};
  else if (const auto* at = std::get_if<qiv_geometry::Point>(&options.placement))
    rec.placement = WindowPlacement{WindowPlacement::Kind::Point, *at, std::nullopt};
}

// After the start-up function: unless it restored a remembered frame with a position, the
// frame saved under "qiv.main"; when neither, centre the window, then apply the options'
// placement; then QIV_WINDOW_SCREEN.
void Gtk::place_primary(WindowRecord& rec) {
  if (!rec.position_set && autosave_on()) {
    auto line = qiv_core::frames::load(kAutosaveName);
    if (line && qiv_core::frames::on_screen(line->rect, monitors())) {
      apply_window(qiv_spec::NodeId::none(), qiv_spec::window_prop::Geometry{line->rect.size, line->rect.origin});
      if (line->maximized) apply_window(qiv_spec::NodeId::none(), qiv_spec::window_prop::State{qiv_spec::WindowState::Maximized});
      rec.position_set = true;
    }
  }
  if (!x11::is_x11_display()) return;
  if (!rec.position_set) {
    rec.placement = WindowPlacement{};
    if (const auto* at = std::get_if<qiv_geometry::Point>(&state_->options.placement))
      rec.placement = WindowPlacement{WindowPlacement::Kind::Point, *at, std::nullopt};
  }
  auto screen = qiv_process::env("QIV_WINDOW_SCREEN");
  if (!screen) return;
  auto index = parse_screen_number(*screen);
  std::size_t count = g_list_model_get_n_items(gdk_display_get_monitors(gdk_display_get_default()));
  if (!index || *index >= count) {
    qiv_process::log::warn(kTarget, "qiv-toolkit-gtk: QIV_WINDOW_SCREEN \"{}\" names no screen (0 to {}) — ignored",
                           *screen, count == 0 ? 0 : count - 1);
    return;
  }
  rec.placement = WindowPlacement{WindowPlacement::Kind::Centre, {}, index};
}

// The primary window's frame under "qiv.main", as a remembered frame is kept (not while
// minimized or full screen); runs with QIV_SCRIPT or QIV_WINDOW keep nothing.
void Gtk::autosave_primary() {
  WindowRecord* rec = find_window(qiv_spec::NodeId::none());
  if (!rec || !autosave_on() || !gtk_widget_get_mapped(rec->window)) return;
  qiv_spec::WindowState st = current_state(rec->window);
  if (st == qiv_spec::WindowState::Minimized || st == qiv_spec::WindowState::Fullscreen) return;
  if (auto frame = window_frame(qiv_spec::NodeId::none()))
    qiv_core::frames::save(kAutosaveName, *frame, st == qiv_spec::WindowState::Maximized);
}

// Moves a mapped window to its pending placement once its size is known.
void Gtk::apply_placement(WindowRecord& rec) {
  if (!rec.placement || !rec.window) return;
  int w = gtk_widget_get_width(rec.window), h = gtk_widget_get_height(rec.window);
  if (w <= 0 || h <= 0) return;  // not laid out yet: the next layout tries again
  WindowPlacement placement = *rec.placement;
  qiv_geometry::Point target = placement.point;
  if (placement.kind == WindowPlacement::Kind::Centre) {
    GdkDisplay* display = gtk_widget_get_display(rec.window);
    GListModel* list = gdk_display_get_monitors(display);
    GdkMonitor* monitor = nullptr;
    if (placement.monitor && *placement.monitor < g_list_model_get_n_items(list)) {
      monitor = GDK_MONITOR(g_list_model_get_item(list, static_cast<guint>(*placement.monitor)));
    } else if (GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(rec.window))) {
      monitor = gdk_display_get_monitor_at_surface(display, surface);
      if (monitor) g_object_ref(monitor);
    }
    if (!monitor && g_list_model_get_n_items(list) > 0) monitor = GDK_MONITOR(g_list_model_get_item(list, 0));
    if (!monitor) return;
    target = centred_in({static_cast<double>(w), static_cast<double>(h)}, x11::work_area(monitor));
    g_object_unref(monitor);
  }
  if (x11::move_window(rec.window, target)) rec.placement.reset();
}

void Gtk::close_window(qiv_spec::NodeId root) {
  check_main();
  if (WindowRecord* rec = find_window(root)) gtk_window_close(GTK_WINDOW(rec->window));
}

void Gtk::focus_window(qiv_spec::NodeId root) {
  check_main();
  if (WindowRecord* rec = find_window(root)) gtk_window_present(GTK_WINDOW(rec->window));
}

void Gtk::set_window_title(qiv_spec::NodeId root, std::string_view title) {
  check_main();
  if (WindowRecord* rec = find_window(root)) gtk_window_set_title(GTK_WINDOW(rec->window), std::string(title).c_str());
}

std::optional<qiv_geometry::Rect> Gtk::window_frame(qiv_spec::NodeId root) {
  check_main();
  WindowRecord* rec = find_window(root);
  if (!rec) return std::nullopt;
  int w = gtk_widget_get_width(rec->window), h = gtk_widget_get_height(rec->window);
  if (w <= 0 || h <= 0) gtk_window_get_default_size(GTK_WINDOW(rec->window), &w, &h);
  // X11 tells where a mapped window is (a pending point is where it is going); elsewhere the
  // position is unknown and the origin is the desktop's top-left corner.
  qiv_geometry::Point origin;
  if (auto at = x11::window_origin(rec->window)) origin = *at;
  else if (rec->placement && rec->placement->kind == WindowPlacement::Kind::Point) origin = rec->placement->point;
  return qiv_geometry::Rect::from_xywh(origin.x, origin.y, w, h);
}

void Gtk::fit_window(qiv_spec::NodeId root, qiv_geometry::Size size) {
  check_main();
  // `size` is the content's; the window's default size also holds the title bar.
  if (WindowRecord* rec = find_window(root)) set_size_of(rec->window, rec->content.get(), clamped(size, rec->max_size));
}

void Gtk::group_windows(std::span<const qiv_spec::NodeId> roots) {
  check_main();
  if (roots.empty()) return;
  std::string group = "qiv.group." + std::to_string(roots.front().raw());
  for (auto r : roots)
    if (WindowRecord* rec = find_window(r)) rec->tab_group = group;
}

std::vector<qiv_spec::NodeId> Gtk::window_tab_order(qiv_spec::NodeId root) {
  check_main();
  // GTK has no window tabs: a window is alone in its tab order.
  if (!find_window(root)) return {};
  return {root};
}

bool Gtk::toggle_sidebar(Handle&) { return false; }

void Gtk::apply_window(qiv_spec::NodeId root, const qiv_spec::WindowProp& prop) {
  check_main();
  WindowRecord* rec = find_window(root);
  if (!rec) return;
  GtkWindow* window = GTK_WINDOW(rec->window);
  std::visit(
      [&](const auto& p) {
        using T = std::decay_t<decltype(p)>;
        namespace wp = qiv_spec::window_prop;
        if constexpr (std::is_same_v<T, wp::State>) {
          qiv_spec::WindowState now = current_state(rec->window);
          if (now == p.state) return;
          if (now == qiv_spec::WindowState::Fullscreen) gtk_window_unfullscreen(window);
          if (now == qiv_spec::WindowState::Maximized) gtk_window_unmaximize(window);
          if (now == qiv_spec::WindowState::Minimized) gtk_window_present(window);
          switch (p.state) {
            case qiv_spec::WindowState::Minimized: gtk_window_minimize(window); break;
            case qiv_spec::WindowState::Maximized: gtk_window_maximize(window); break;
            case qiv_spec::WindowState::Fullscreen: gtk_window_fullscreen(window); break;
            case qiv_spec::WindowState::Normal: break;
          }
        } else if constexpr (std::is_same_v<T, wp::ContentProtection>) {
          rec->content_protected = p.on;
        } else if constexpr (std::is_same_v<T, wp::Geometry>) {
          // The size of a frame, as window_frame reports it (title bar included), so that a
          // remembered frame comes back as it was instead of growing by the title bar.
          if (p.size) set_size_of(rec->window, rec->window, frame_within(*rec, *p.size));
          // Only X11 lets us move a window; elsewhere the origin is ignored.
          if (p.top_left) rec->position_set = true;  // a remembered frame: no further restore
          if (p.top_left && x11::is_x11_display()) {
            rec->placement.reset();
            if (!x11::move_window(rec->window, *p.top_left))
              rec->placement = WindowPlacement{WindowPlacement::Kind::Point, *p.top_left, std::nullopt};
          }
        } else if constexpr (std::is_same_v<T, wp::Limits>) {
          qiv_geometry::Size min = p.min.value_or(qiv_geometry::Size{0, 0});
          gtk_widget_set_size_request(rec->content.get(), static_cast<int>(min.width), static_cast<int>(min.height));
          // No maximum in GTK 4: kept for the sizes we set, and a larger content is shrunk now.
          rec->max_size = p.max;
          if (p.max && rec->last_size.width >= 0 && clamped(rec->last_size, p.max) != rec->last_size)
            set_size_of(rec->window, rec->content.get(), clamped(rec->last_size, p.max));
        } else if constexpr (std::is_same_v<T, wp::Floating>) {
          rec->floating = p.on;
        } else if constexpr (std::is_same_v<T, wp::OnAllWorkspaces>) {
          rec->on_all_workspaces = p.on;
        } else if constexpr (std::is_same_v<T, wp::SkipTaskbar>) {
          rec->skip_taskbar = p.on;
        } else if constexpr (std::is_same_v<T, wp::Resizable>) {
          gtk_window_set_resizable(window, p.on);
        } else if constexpr (std::is_same_v<T, wp::Minimizable>) {
          rec->minimizable = p.on;
        } else if constexpr (std::is_same_v<T, wp::Maximizable>) {
          rec->maximizable = p.on;
        } else if constexpr (std::is_same_v<T, wp::Closable>) {
          gtk_window_set_deletable(window, p.on);
        } else if constexpr (std::is_same_v<T, wp::Visible>) {
          if (p.on) gtk_window_present(window);
          else gtk_widget_set_visible(rec->window, FALSE);
        } else if constexpr (std::is_same_v<T, wp::Appearance>) {
          // GTK themes the whole application at once.
          set_appearance(p.mode);
          post_appearance_changed();
        } else if constexpr (std::is_same_v<T, wp::RequestAttention>) {
          if (!gtk_window_is_active(window)) {
            rec->attention = p.critical;
            gtk_window_present(window);
          }
        }
      },
      prop);
}

void Gtk::report_window_size(WindowRecord& rec) {
  emit(rec.root, qiv_spec::ev::WindowResized{rec.last_size});
  report_window_state(rec);
}

void Gtk::report_window_state(WindowRecord& rec) {
  qiv_spec::WindowState now = current_state(rec.window);
  if (now == rec.last_state) return;
  rec.last_state = now;
  qiv_process::log::debug(kTarget, "window {} is {}", rec.root.raw(), state_name(now));
  emit(rec.root, qiv_spec::ev::WindowStateChanged{now});
}

void GtkAccess::frame_resized(Gtk& gtk, qiv_spec::NodeId key, int width, int height) {
  WindowRecord* rec = gtk.find_window(key);
  if (!rec) return;
  qiv_geometry::Size size{static_cast<double>(width), static_cast<double>(height)};
  if (size == rec->last_size) return;
  rec->last_size = size;
  gtk.report_window_size(*rec);
}

void GtkAccess::window_laid_out(Gtk& gtk, qiv_spec::NodeId key) {
  if (WindowRecord* rec = gtk.find_window(key)) gtk.apply_placement(*rec);
}

void GtkAccess::window_state_changed(Gtk& gtk, qiv_spec::NodeId key) {
  if (WindowRecord* rec = gtk.find_window(key)) gtk.report_window_state(*rec);
}

void GtkAccess::window_active(Gtk& gtk, qiv_spec::NodeId key, bool active) {
  WindowRecord* rec = gtk.find_window(key);
  if (!rec) return;
  rec->active = active;
  if (active) rec->attention.reset();
  if (rec->secondary) gtk.emit(rec->root, qiv_spec::ev::WindowKey{active});
  Gtk::State& st = *gtk.state_;
  if (st.activity_check) return;
  st.activity_check = g_timeout_add(kActivitySettleMs, [](gpointer data) -> gboolean {
    qiv_process::guard([&] {
      auto* g = static_cast<Gtk*>(data);
      g->state_->activity_check = 0;
      judge_activity(*g);
    });
    return G_SOURCE_REMOVE;
  }, &gtk);
}

// Active while any window of ours is: our records, and the other windows (alerts, panels).
void GtkAccess::judge_activity(Gtk& gtk) {
  bool active = false;
  std::set<GtkWidget*> ours;
  for (auto& [_, rec] : gtk.windows_) {
    if (!rec.window) continue;
    ours.insert(rec.window);
    active |= rec.active;
  }
  GListModel* all = gtk_window_get_toplevels();
  for (guint i = 0, n = g_list_model_get_n_items(all); i < n && !active; ++i) {
    auto* w = static_cast<GtkWidget*>(g_list_model_get_item(all, i));
    active = !ours.contains(w) && gtk_window_is_active(GTK_WINDOW(w));
    g_object_unref(w);
  }
  Gtk::State& st = *gtk.state_;
  if (active == st.app_active) return;
  st.app_active = active;
  gtk.emit(qiv_spec::NodeId::none(), qiv_spec::ev::Lifecycle{active ? qiv_spec::Lifecycle::DidBecomeActive
                                                                    : qiv_spec::Lifecycle::WillResignActive});
}

gboolean GtkAccess::close_request(Gtk& gtk, qiv_spec::NodeId key) {
  WindowRecord* rec = gtk.find_window(key);
  if (!rec) return FALSE;
  // A handler that fails is contained and lets the window close, and the close still goes
  // through the engine below so that its records and scope go with the window.
  qiv_spec::NodeId root = rec->root;
  if (gtk.close_handler_ && !qiv_process::guard(true, [&] { return gtk.close_handler_(root); }))
    return TRUE;  // the engine keeps it open
  rec = gtk.find_window(key);
  if (!rec) return FALSE;
  if (!key.is_none()) {
    gtk.emit(rec->root, qiv_spec::ev::WindowClosing{});
    return FALSE;
  }
  gtk.autosave_primary();
  if (gtk.keep_running_) {
    gtk.emit(qiv_spec::NodeId::none(), qiv_spec::ev::WindowClosing{});
    return FALSE;
  }
  gtk.quit_app();
  return FALSE;
}

}  // namespace qiv_toolkit_gtk
