// Input: key names, focus, gestures (tap with double-tap hold-back, press, hover, long
// press, drag and fling, pinch, rotate with its running total, pan at the pointer), cursors, tool tips, context and button menus,
// accessibility and what the native layer reports back.
#include <charconv>
#include <cmath>

#include "internal.hpp"
#include "renderers.hpp"
#include "qiv_process/ffi_guard.hpp"
#include "qiv_spec/keys.hpp"

namespace qiv_toolkit_gtk {
namespace {

using qiv_spec::Key;

// Folds keypad and variant keyvals into one Key, so keypad Enter and Return look alike to a node.
// Shift+Tab usually arrives as ISO_Left_Tab and becomes plain Tab, with the Shift left to the
// modifier bits. An empty result sends key_event_for on to the Unicode route.
std::optional<Key> named_key(guint keyval) {
  switch (keyval) {
    case GDK_KEY_Return: case GDK_KEY_KP_Enter: case GDK_KEY_ISO_Enter: return Key(Key::Kind::Enter);
    case GDK_KEY_Tab: case GDK_KEY_ISO_Left_Tab: case GDK_KEY_KP_Tab: return Key(Key::Kind::Tab);
    case GDK_KEY_BackSpace: return Key(Key::Kind::Backspace);
    case GDK_KEY_Escape: return Key(Key::Kind::Escape);
    case GDK_KEY_Home: case GDK_KEY_KP_Home: return Key(Key::Kind::Home);
    case GDK_KEY_Page_Up: case GDK_KEY_KP_Page_Up: return Key(Key::Kind::PageUp);
    case GDK_KEY_Delete: case GDK_KEY_KP_Delete: return Key(Key::Kind::Delete);
    case GDK_KEY_End: case GDK_KEY_KP_End: return Key(Key::Kind::End);
    case GDK_KEY_Page_Down: case GDK_KEY_KP_Page_Down: return Key(Key::Kind::PageDown);
    case GDK_KEY_Insert: case GDK_KEY_KP_Insert: return Key(Key::Kind::Insert);
    case GDK_KEY_Left: case GDK_KEY_KP_Left: return Key(Key::Kind::ArrowLeft);
    case GDK_KEY_Right: case GDK_KEY_KP_Right: return Key(Key::Kind::ArrowRight);
    case GDK_KEY_Down: case GDK_KEY_KP_Down: return Key(Key::Kind::ArrowDown);
    case GDK_KEY_Up: case GDK_KEY_KP_Up: return Key(Key::Kind::ArrowUp);
    default: break;
  }
  // F-key keyvals are consecutive, so the offset plus one is the number: F1 gives 0 + 1 = 1 and
  // F12 gives 11 + 1 = 12. Higher function keys fall through to the empty result.
  if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F12) return Key::f(static_cast<std::uint8_t>(keyval - GDK_KEY_F1 + 1));
  return std::nullopt;
}

// Finds the view state through the widget the controller sits on. The result is null once that
// widget has no state, so callers test it before they use the node.
ViewState* live(GtkEventController* controller) {
  return state_of(gtk_event_controller_get_widget(controller));
}

qiv_geometry::Point point(double x, double y) { return {x, y}; }

// Single taps wait out the double-click interval when the node also takes double taps.
guint double_click_ms() {
  // The preset 400 stands if the settings read leaves the variable alone. The lower bound of 1
  // matters because the value is cast to unsigned: a negative setting would otherwise become an
  // enormous delay.
  int ms = 400;
  g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &ms, nullptr);
  return static_cast<guint>(std::max(ms, 1));
}

// What a delayed single tap carries to its timeout. The struct owns one reference on the widget,
// taken in click_released and dropped by the timeout's destroy callback. The generation is
// compared with the view's current tap_generation to tell whether this tap still counts.
struct HeldTap {
  GtkWidget* widget;
  std::uint64_t generation;
  qiv_geometry::Point at;
};

// The signal handlers only look up the widget. The click rules live in click_pressed, click_moved,
// click_released and click_ended, which take a plain widget and coordinates and so do not depend
// on a gesture object.
void on_pressed(GtkGestureClick* gesture, int n_press, double x, double y, gpointer) {
  qiv_process::guard(
      [&] { click_pressed(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(gesture)), n_press, x, y); });
}

void on_released(GtkGestureClick* gesture, int n_press, double x, double y, gpointer) {
  qiv_process::guard(
      [&] { click_released(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(gesture)), n_press, x, y); });
}

}  // namespace

namespace {

// Past gtk-dnd-drag-threshold a click is a drag: its release is no tap.
double drag_threshold() {
  // The preset 8 stands if the settings read leaves the variable alone, and the result is at least
  // 1. click_moved compares with a strict greater-than, so with a threshold of 8 a move of exactly
  // 8 pixels is still a tap, while 6 across and 6 down (about 8.5) is not.
  int px = 8;
  g_object_get(gtk_settings_get_default(), "gtk-dnd-drag-threshold", &px, nullptr);
  return std::max(px, 1);
}

}  // namespace

// Opens a click: it records where the press began, makes a tap possible again and reports Press
// down. On the second press of a series it also turns the pair into a DoubleTap. Press goes out
// before DoubleTap.
void click_pressed(GtkWidget* widget, int n_press, double x, double y) {
  {
    ViewState* vs = state_of(widget);
    if (!vs) return;
    vs->press_start = vs->press_last = point(x, y);
    // The previous release or cancel left this flag set, so without the reset no click after the
    // first could become a tap.
    vs->tap_void = false;
    if (vs->gestures.contains(qiv_spec::GestureKind::Press)) {
      // Set before the event goes out. The flag pairs each reported press with one release:
      // click_released and click_ended both clear it with an exchange, and whichever comes first
      // sends the release.
      vs->press_down = true;
      emit_event(vs->node, qiv_spec::ev::Press{point(x, y), true});
    }
    vs = state_of(widget);  // the handler may have released the view
    if (!vs) return;
    // GTK numbers the presses of a quick series 1, 2, 3 and so on. The test is for exactly 2, so a
    // triple click yields one DoubleTap and its third press adds nothing.
    if (n_press == 2 && vs->gestures.contains(qiv_spec::GestureKind::DoubleTap)) {
      ++vs->tap_generation;  // drops the held single tap
      if (vs->held_tap) {
        // Removing the source runs its destroy callback, which frees the HeldTap and drops the
        // widget reference, so nothing is deleted here. The id is zeroed so that a later double
        // press does not try to remove a source that is gone.
        g_source_remove(vs->held_tap);
        vs->held_tap = 0;
      }
      emit_event(vs->node, qiv_spec::ev::DoubleTap{point(x, y)});
    }
  }
}

// Follows the pointer during a click. Voiding is one-way: distance is measured from the press
// start, and coming back within the threshold does not make the click a tap again. The last point
// is kept because click_ended has no coordinates of its own.
void click_moved(GtkWidget* widget, double x, double y) {
  ViewState* vs = state_of(widget);
  if (!vs) return;
  vs->press_last = point(x, y);
  if (std::hypot(x - vs->press_start.x, y - vs->press_start.y) > drag_threshold()) vs->tap_void = true;
}

// Closes a click that may not have had a release. It also runs after a normal one, when the
// gesture ends; by then press_down is false, so no second release is reported. Otherwise the
// release is sent at the last known point.
void click_ended(GtkWidget* widget) {
  ViewState* vs = state_of(widget);
  if (!vs) return;
  vs->tap_void = true;
  if (!std::exchange(vs->press_down, false)) return;
  emit_event(vs->node, qiv_spec::ev::Press{vs->press_last, false});
}

// Decides what a release means. Press up is reported first, then Tap: at once if the node takes no
// double taps, otherwise after the double-click interval through a timeout that a second press
// cancels.
void click_released(GtkWidget* widget, int n_press, double x, double y) {
  {
    ViewState* vs = state_of(widget);
    if (!vs) return;
    // The release point counts as a move too, so a pointer that jumped with no update in between
    // still voids the tap. This has to run before tap_void is read below. A press at (10, 10)
    // released at (13, 14) has moved 5 pixels and stays a tap under a threshold of 8.
    click_moved(widget, x, y);
    qiv_spec::NodeId node = vs->node;
    // The verdict is copied into locals before tap_void is set and before the Press event runs,
    // because that handler may release the view and leave vs dangling.
    bool tap = vs->gestures.contains(qiv_spec::GestureKind::Tap) && !vs->tap_void;
    bool doubles = vs->gestures.contains(qiv_spec::GestureKind::DoubleTap);
    vs->tap_void = true;  // one release, one tap at most
    if (std::exchange(vs->press_down, false)) emit_event(node, qiv_spec::ev::Press{point(x, y), false});
    vs = state_of(widget);
    // The state is looked up again after the handler. A release with a count other than 1 belongs
    // to a double or longer click, which was already dealt with on its press.
    if (!vs || !tap || n_press != 1) return;
    if (!doubles) {
      emit_event(node, qiv_spec::ev::Tap{point(x, y)});
      return;
    }
    // Raising the generation stamps this tap as the newest. If it is stamped 5 and a second press
    // raises the counter to 6, a timeout carrying 5 no longer matches and reports nothing.
    auto* held = new HeldTap{widget, ++vs->tap_generation, point(x, y)};
    // Keeps the widget alive until the timeout is destroyed. The view state can still go away in
    // the meantime, which is why the callback looks it up again instead of keeping a pointer to
    // it.
    g_object_ref(widget);
    vs->held_tap = g_timeout_add_full(
        G_PRIORITY_DEFAULT, double_click_ms(),
        [](gpointer data) -> gboolean {
          qiv_process::guard([&] {
            auto* h = static_cast<HeldTap*>(data);
            ViewState* s = state_of(h->widget);
            if (!s || s->tap_generation != h->generation) return;
            // The source ends when this callback returns, so its id is forgotten now. This comes
            // before the event because the tap handler may release the view, after which the state
            // must not be touched.
            s->held_tap = 0;
            emit_event(s->node, qiv_spec::ev::Tap{h->at});
          });
          return G_SOURCE_REMOVE;
        },
        held,
        [](gpointer data) {
          // GLib runs this both after the timeout has fired and when g_source_remove cancels it,
          // so the HeldTap is freed once on either path.
          auto* h = static_cast<HeldTap*>(data);
          g_object_unref(h->widget);
          delete h;
        });
  }
}

namespace {

void on_click_update(GtkGesture* gesture, GdkEventSequence* sequence, gpointer) {
  qiv_process::guard([&] {
    double x = 0, y = 0;
    // GTK returns false when it has no point for the sequence; the move is then skipped rather
    // than read as a jump to (0, 0), which would void the tap.
    if (gtk_gesture_get_point(gesture, sequence, &x, &y))
      click_moved(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(gesture)), x, y);
  });
}

// A click denied, claimed by another gesture or cancelled ends without `released`.
void on_click_done(GtkGesture* gesture, GdkEventSequence*, gpointer) {
  qiv_process::guard([&] { click_ended(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(gesture))); });
}

void ensure_click(GtkWidget* w) {
  // Tap, DoubleTap and Press share one gesture, and the data key marks that it is attached. The
  // handlers read the view's gesture set when an event arrives, so enabling another of these kinds
  // later needs no new controller.
  if (g_object_get_data(G_OBJECT(w), "qiv-click")) return;
  GtkGesture* click = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), GDK_BUTTON_PRIMARY);
  g_signal_connect(click, "pressed", G_CALLBACK(on_pressed), nullptr);
  g_signal_connect(click, "released", G_CALLBACK(on_released), nullptr);
  g_signal_connect(click, "update", G_CALLBACK(on_click_update), nullptr);
  g_signal_connect(click, "cancel", G_CALLBACK(on_click_done), nullptr);
  // After the gesture's own end handler, which may still report the release.
  g_signal_connect_after(click, "end", G_CALLBACK(on_click_done), nullptr);
  // A widget hidden in the middle of a press gets its Press release here, so the node is not left
  // believing that the button is still down.
  g_signal_connect(w, "unmap", G_CALLBACK(+[](GtkWidget* widget, gpointer) {
                     qiv_process::guard([&] { click_ended(widget); });
                   }),
                   nullptr);
  // The widget takes ownership of the controller. The pointer stored under the data key is a plain
  // marker and holds no reference.
  gtk_widget_add_controller(w, GTK_EVENT_CONTROLLER(click));
  g_object_set_data(G_OBJECT(w), "qiv-click", click);
}

void hover(GtkEventControllerMotion* c, double x, double y, qiv_spec::GesturePhase phase) {
  qiv_process::guard([&] {
    if (ViewState* vs = live(GTK_EVENT_CONTROLLER(c))) emit_event(vs->node, qiv_spec::ev::Hover{point(x, y), phase});
  });
}

// GTK reports a drag as an offset from its start. The event carries both the current position and
// the offset: a start of (20, 30) with an offset of (5, -10) gives position (25, 20) and
// translation (5, -10).
void drag_event(GtkGestureDrag* g, double dx, double dy, qiv_spec::GesturePhase phase) {
  qiv_process::guard([&] {
    ViewState* vs = live(GTK_EVENT_CONTROLLER(g));
    if (!vs) return;
    double sx = 0, sy = 0;
    gtk_gesture_drag_get_start_point(g, &sx, &sy);
    emit_event(vs->node, qiv_spec::ev::Drag{point(sx + dx, sy + dy), point(dx, dy), phase});
  });
}

qiv_geometry::Point gesture_centre(GtkGesture* g) {
  double x = 0, y = 0;
  // A gesture with no event yet (its end after a cancel) has no points to centre on.
  if (!gtk_gesture_get_last_event(g, gtk_gesture_get_last_updated_sequence(g))) return {};
  // The centre of the box around the active touch points, which for two fingers is the point
  // midway between them.
  gtk_gesture_get_bounding_box_center(g, &x, &y);
  return point(x, y);
}

// GTK measures the turn in [0, 2π); a small turn back is a small negative angle.
double turned(double delta) {
  // The remainder takes off the nearest whole number of turns, so three quarters of a turn (3π/2)
  // becomes -π/2, while π/2 stays as it is. The next line folds -π into π, so a half turn has one
  // spelling and the result lies in (-π, π].
  double a = std::remainder(delta, 2 * G_PI);
  return a == -G_PI ? G_PI : a;
}

// Where the pointer is, in the controller's widget: from the event being handled, else from
// the pointer device.
qiv_geometry::Point pointer_in(GtkEventController* c) {
  // A widget that is not in a window, or whose window has no surface yet, has no pointer position;
  // this and the later failing steps return a default point instead of an error.
  GtkWidget* w = gtk_event_controller_get_widget(c);
  GtkNative* native = w ? gtk_widget_get_native(w) : nullptr;
  GdkSurface* surface = native ? gtk_native_get_surface(native) : nullptr;
  if (!surface) return {};
  double x = 0, y = 0;
  GdkEvent* event = gtk_event_controller_get_current_event(c);
  // Used when no event is being handled or when the event carries no position. The device is then
  // asked for its place on the same surface, so both routes yield surface coordinates.
  if (!event || !gdk_event_get_position(event, &x, &y)) {
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(w));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer || !gdk_surface_get_device_position(surface, pointer, &x, &y, nullptr)) return {};
  }
  double sx = 0, sy = 0;
  // The window widget need not start at the surface's corner, since client-side shadows take up a
  // margin. The offset is subtracted before translating into the widget: surface x 120 with an
  // offset of 20 is x 100 in the window.
  gtk_native_get_surface_transform(native, &sx, &sy);
  double wx = 0, wy = 0;
  if (!gtk_widget_translate_coordinates(GTK_WIDGET(native), w, x - sx, y - sy, &wx, &wy)) return {};
  return point(wx, wy);
}

// A true result tells GTK that the key was consumed and stops it there. False lets it travel on,
// so focus movement and shortcuts still work for keys the node does not take.
gboolean on_focus_key(GtkEventControllerKey* c, guint keyval, guint, GdkModifierType state, gpointer) {
  return qiv_process::guard(FALSE, [&]() -> gboolean {
    return view_key_pressed(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(c)), keyval, state);
  });
}

void on_focus_key_up(GtkEventControllerKey* c, guint keyval, guint, GdkModifierType, gpointer) {
  qiv_process::guard([&] {
    // Forgetting the key makes its next press count as Down again instead of Repeat. No event is
    // sent for the release from here.
    if (ViewState* vs = live(GTK_EVENT_CONTROLLER(c))) vs->keys_down.erase(keyval);
  });
}

void on_focus_change(GtkEventControllerFocus* c, gpointer entered) {
  qiv_process::guard([&] {
    ViewState* vs = live(GTK_EVENT_CONTROLLER(c));
    // The controllers stay attached after set_focusable(false), so the flag has to be checked at
    // each focus change.
    if (!vs || !vs->focusable) return;
    bool in = GPOINTER_TO_INT(entered) != 0;
    if (!in) {
      // Once the focus has left, key releases go to another widget. A keyval left in the set would
      // make the next real press of that key look like a repeat.
      vs->keys_down.clear();
      qiv_spec::keys::forget(vs->node);
    }
    emit_event(vs->node, qiv_spec::ev::FocusChanged{in});
  });
}

// Builds a new popover for each opening and disposes of it once closed. An empty item list opens
// nothing, which is also how a menu function can decline a point.
void popup_menu(GtkWidget* w, const std::vector<qiv_spec::MenuItem>& items, double x, double y) {
  if (items.empty()) return;
  GMenu* model = build_menu(items, w);
  GtkWidget* menu = gtk_popover_menu_new_from_model(G_MENU_MODEL(model));
  // The popover holds its own reference to the model, so the local one is dropped here.
  g_object_unref(model);
  gtk_widget_set_parent(menu, w);
  // A one-pixel rectangle at the pointer, with fractions cut off (12.7 becomes 12), anchors the
  // menu to the click instead of to the whole widget.
  GdkRectangle at{static_cast<int>(x), static_cast<int>(y), 1, 1};
  gtk_popover_set_pointing_to(GTK_POPOVER(menu), &at);
  gtk_popover_set_has_arrow(GTK_POPOVER(menu), FALSE);
  g_signal_connect(menu, "closed", G_CALLBACK(+[](GtkPopover* p, gpointer) {
                     // The popover is still emitting its signal at this point, so unparenting it
                     // directly could destroy it under GTK's feet. The idle callback does so once
                     // the main loop is back in control.
                     g_idle_add_once([](gpointer m) { gtk_widget_unparent(GTK_WIDGET(m)); }, p);
                   }),
                   nullptr);
  gtk_popover_popup(GTK_POPOVER(menu));
}

void on_secondary(GtkGestureClick* g, int, double x, double y, gpointer) {
  qiv_process::guard([&] {
    GtkWidget* w = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(g));
    ViewState* vs = state_of(w);
    if (!vs) return;
    // The function, when set, wins over the stored list and is called anew on each click with the
    // click's position. The items are held in a local vector while the menu is built.
    std::vector<qiv_spec::MenuItem> items = vs->context_menu_fn ? vs->context_menu_fn(point(x, y)) : vs->context_menu;
    popup_menu(w, items, x, y);
  });
}

void ensure_secondary(GtkWidget* w) {
  // The fixed list and the menu function share this one gesture. It stays attached if the list is
  // later emptied; popup_menu then finds no items and shows nothing.
  if (g_object_get_data(G_OBJECT(w), "qiv-menu-click")) return;
  GtkGesture* click = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), GDK_BUTTON_SECONDARY);
  g_signal_connect(click, "pressed", G_CALLBACK(on_secondary), nullptr);
  gtk_widget_add_controller(w, GTK_EVENT_CONTROLLER(click));
  g_object_set_data(G_OBJECT(w), "qiv-menu-click", click);
}

// Turns GTK's role into the stable text that read_native puts in its snapshot. Roles not listed
// here come out as "other".
const char* role_name(GtkAccessibleRole role) {
  switch (role) {
    case GTK_ACCESSIBLE_ROLE_BUTTON: return "button";
    case GTK_ACCESSIBLE_ROLE_CHECKBOX: return "checkbox";
    case GTK_ACCESSIBLE_ROLE_SWITCH: return "switch";
    case GTK_ACCESSIBLE_ROLE_SLIDER: return "slider";
    case GTK_ACCESSIBLE_ROLE_TEXT_BOX: return "text-box";
    case GTK_ACCESSIBLE_ROLE_HEADING: return "heading";
    case GTK_ACCESSIBLE_ROLE_IMG: return "img";
    case GTK_ACCESSIBLE_ROLE_METER: return "meter";
    case GTK_ACCESSIBLE_ROLE_GROUP: return "group";
    case GTK_ACCESSIBLE_ROLE_TREE_GRID: return "tree-grid";
    case GTK_ACCESSIBLE_ROLE_ROW: return "row";
    case GTK_ACCESSIBLE_ROLE_TAB: return "tab";
    case GTK_ACCESSIBLE_ROLE_TAB_LIST: return "tab-list";
    case GTK_ACCESSIBLE_ROLE_LABEL: return "label";
    case GTK_ACCESSIBLE_ROLE_SEPARATOR: return "separator";
    case GTK_ACCESSIBLE_ROLE_PROGRESS_BAR: return "progress-bar";
    case GTK_ACCESSIBLE_ROLE_SCROLLBAR: return "scrollbar";
    case GTK_ACCESSIBLE_ROLE_WIDGET: return "widget";
    case GTK_ACCESSIBLE_ROLE_GENERIC: return "generic";
    default: return "other";
  }
}

}  // namespace

// Offers a key press to the view's node and returns whether it was consumed. The refusals run in
// order: no key handling on the node, a key that has no event, a Ctrl chord, and then the narrower
// rule for containers and canvases.
bool view_key_pressed(GtkWidget* widget, guint keyval, GdkModifierType state) {
  ViewState* vs = state_of(widget);
  if (!vs || !qiv_spec::keys::handled(vs->node)) return false;
  // Keyboard auto-repeat sends more presses without a release in between. A keyval already in the
  // set is therefore a Repeat; the first press is Down and is recorded further on.
  qiv_spec::KeyPhase phase = vs->keys_down.contains(keyval) ? qiv_spec::KeyPhase::Repeat : qiv_spec::KeyPhase::Down;
  auto event = key_event_for(keyval, state, phase);
  if (!event) return false;
  if (event->modifiers.has_primary()) return false;  // Ctrl chords belong to the menus
  vs->keys_down.insert(keyval);
  // A focusable container, and a canvas whose node takes no text, take only the arrows and
  // single digits, with no Ctrl, Alt or Super.
  if (is_frame(vs->widget) || (is_canvas(vs->widget) && !qiv_spec::keys::text(vs->node))) {
    auto k = event->key.kind();
    bool arrow = k == Key::Kind::ArrowLeft || k == Key::Kind::ArrowRight || k == Key::Kind::ArrowUp ||
                 k == Key::Kind::ArrowDown;
    bool digit = qiv_spec::KeyEvent::digit_name(event->key.scalar()).has_value();
    // Control here stands for Super or Meta, as modifiers_of maps them; the real Ctrl key was
    // turned away earlier as the primary modifier. Shift is let through, so Shift with an arrow
    // still reaches the node.
    if (!(arrow || digit) || event->modifiers.has_alt() || event->modifiers.has_control()) return false;
  }
  emit_event(vs->node, qiv_spec::ev::Key{*event});
  return true;
}

// ---- keys

qiv_spec::Modifiers modifiers_of(GdkModifierType state) {
  // Translates GDK's state word bit by bit, so Ctrl+Shift becomes kPrimary together with kShift.
  // Other state bits, such as Caps Lock and held mouse buttons, are dropped.
  std::uint8_t bits = 0;
  if (state & GDK_SHIFT_MASK) bits |= qiv_spec::Modifiers::kShift;
  if (state & GDK_CONTROL_MASK) bits |= qiv_spec::Modifiers::kPrimary;  // Ctrl is the primary modifier here
  if (state & GDK_ALT_MASK) bits |= qiv_spec::Modifiers::kAlt;
  if (state & (GDK_SUPER_MASK | GDK_META_MASK)) bits |= qiv_spec::Modifiers::kControl;
  return {bits};
}

std::optional<qiv_spec::KeyEvent> key_event_for(guint keyval, GdkModifierType state, qiv_spec::KeyPhase phase) {
  qiv_spec::KeyEvent event;
  event.phase = phase;
  event.modifiers = modifiers_of(state);
  // Named keys return before the text is filled in, so Enter, Tab or an arrow carries a key but no
  // text to insert.
  if (auto named = named_key(keyval)) {
    event.key = *named;
    return event;
  }
  gunichar c = gdk_keyval_to_unicode(keyval);
  // Control characters and private-use function keys have no character name.
  if (c == 0 || g_unichar_iscntrl(c) || (c >= 0xE000 && c <= 0xF8FF)) return std::nullopt;
  event.key = Key::character(c);
  // GLib writes at most six bytes and no terminator, so the returned length sets the string's
  // size. For é (U+00E9) that is two bytes. A key-up event gets no text, since the character was
  // already typed on the way down.
  char buf[8] = {};
  int n = g_unichar_to_utf8(c, buf);
  if (phase != qiv_spec::KeyPhase::Up) event.text = std::string(buf, static_cast<std::size_t>(n));
  return event;
}

qiv_spec::Modifiers Gtk::modifiers() {
  check_main();
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  // Reads the keyboard's state at the moment of the call, independent of any event being handled.
  // With no seat or keyboard the result is an empty set.
  GdkDevice* keyboard = seat ? gdk_seat_get_keyboard(seat) : nullptr;
  return keyboard ? modifiers_of(gdk_device_get_modifier_state(keyboard)) : qiv_spec::Modifiers{};
}

// ---- gestures

void Gtk::enable_gesture(Handle& view, qiv_spec::NodeId, qiv_spec::GestureKind kind) {
  check_main();
  GtkWidget* w = view.get();
  ViewState* vs = state_of(w);
  // Each kind is set up once per view. A repeated call would otherwise attach a second controller,
  // and the node would get its events twice.
  if (!vs || vs->gestures.contains(kind)) return;
  vs->gestures.insert(kind);
  using G = qiv_spec::GestureKind;
  switch (kind) {
    case G::Tap: case G::DoubleTap: case G::Press:
      ensure_click(w);
      break;
    case G::Hover: {
      GtkEventController* motion = gtk_event_controller_motion_new();
      g_signal_connect(motion, "enter", G_CALLBACK(+[](GtkEventControllerMotion* c, double x, double y, gpointer) {
                         hover(c, x, y, qiv_spec::GesturePhase::Began);
                       }),
                       nullptr);
      g_signal_connect(motion, "motion", G_CALLBACK(+[](GtkEventControllerMotion* c, double x, double y, gpointer) {
                         hover(c, x, y, qiv_spec::GesturePhase::Changed);
                       }),
                       nullptr);
      g_signal_connect(motion, "leave", G_CALLBACK(+[](GtkEventControllerMotion* c, gpointer) {
                         // GTK's leave signal has no coordinates, so the Ended phase carries (0,
                         // 0), which is a filler and not a position.
                         hover(c, 0, 0, qiv_spec::GesturePhase::Ended);
                       }),
                       nullptr);
      gtk_widget_add_controller(w, motion);
      break;
    }
    case G::LongPress: {
      GtkGesture* g = gtk_gesture_long_press_new();
      g_signal_connect(g, "pressed", G_CALLBACK(+[](GtkGestureLongPress* lp, double x, double y, gpointer) {
                         qiv_process::guard([&] {
                           ViewState* s = live(GTK_EVENT_CONTROLLER(lp));
                           if (!s) return;
                           s->tap_void = true;  // the release that ends a long press is no tap
                           emit_event(s->node, qiv_spec::ev::LongPress{point(x, y)});
                         });
                       }),
                       nullptr);
      gtk_widget_add_controller(w, GTK_EVENT_CONTROLLER(g));
      break;
    }
    case G::Drag: {
      GtkGesture* g = gtk_gesture_drag_new();
      g_signal_connect(g, "drag-begin", G_CALLBACK(+[](GtkGestureDrag* d, double, double, gpointer) {
                         drag_event(d, 0, 0, qiv_spec::GesturePhase::Began);
                       }),
                       nullptr);
      g_signal_connect(g, "drag-update", G_CALLBACK(+[](GtkGestureDrag* d, double dx, double dy, gpointer) {
                         drag_event(d, dx, dy, qiv_spec::GesturePhase::Changed);
                       }),
                       nullptr);
      g_signal_connect(g, "drag-end", G_CALLBACK(+[](GtkGestureDrag* d, double dx, double dy, gpointer) {
                         drag_event(d, dx, dy, qiv_spec::GesturePhase::Ended);
                       }),
                       nullptr);
      gtk_widget_add_controller(w, GTK_EVENT_CONTROLLER(g));
      // A second gesture beside the drag, because the drag signals carry no velocity. GTK reports
      // the swipe's speed in pixels per second on each axis, and it reaches the node as a Fling in
      // addition to the drag's own phases.
      GtkGesture* swipe = gtk_gesture_swipe_new();
      g_signal_connect(swipe, "swipe", G_CALLBACK(+[](GtkGestureSwipe* s, double vx, double vy, gpointer) {
                         qiv_process::guard([&] {
                           if (ViewState* st = live(GTK_EVENT_CONTROLLER(s)))
                             emit_event(st->node, qiv_spec::ev::Fling{point(vx, vy), qiv_spec::GestureKind::Drag});
                         });
                       }),
                       nullptr);
      gtk_widget_add_controller(w, GTK_EVENT_CONTROLLER(swipe));
      break;
    }
    case G::Pinch: {
      GtkGesture* g = gtk_gesture_zoom_new();
      g_signal_connect(g, "begin", G_CALLBACK(+[](GtkGesture* z, GdkEventSequence*, gpointer) {
                         qiv_process::guard([&] {
                           if (ViewState* s = live(GTK_EVENT_CONTROLLER(z)))
                             emit_event(s->node, qiv_spec::ev::Pinch{gesture_centre(z), 1, qiv_spec::GesturePhase::Began});
                         });
                       }),
                       nullptr);
      // The scale is relative to the start of the gesture, not to the previous event: 1 means
      // unchanged and 1.5 means the fingers are one and a half times as far apart as when they
      // began. A handler should not multiply successive values together.
      g_signal_connect(g, "scale-changed", G_CALLBACK(+[](GtkGestureZoom* z, double scale, gpointer) {
                         qiv_process::guard([&] {
                           if (ViewState* s = live(GTK_EVENT_CONTROLLER(z)))
                             emit_event(s->node, qiv_spec::ev::Pinch{gesture_centre(GTK_GESTURE(z)), scale,
                                                                     qiv_spec::GesturePhase::Changed});
                         });
                       }),
                       nullptr);
      g_signal_connect(g, "end", G_CALLBACK(+[](GtkGesture* z, GdkEventSequence*, gpointer) {
                         qiv_process::guard([&] {
                           if (ViewState* s = live(GTK_EVENT_CONTROLLER(z)))
                             emit_event(s->node, qiv_spec::ev::Pinch{gesture_centre(z),
                                                                     gtk_gesture_zoom_get_scale_delta(GTK_GESTURE_ZOOM(z)),
                                                                     qiv_spec::GesturePhase::Ended});
                         });
                       }),
                       nullptr);
      gtk_widget_add_controller(w, GTK_EVENT_CONTROLLER(g));
      break;
    }
    case G::Rotate: {
      // The gesture reports the angle turned since it began; the node gets that running total,
      // clockwise positive, in the three phases.
      GtkGesture* g = gtk_gesture_rotate_new();
      g_signal_connect(g, "begin", G_CALLBACK(+[](GtkGesture* r, GdkEventSequence*, gpointer) {
                         qiv_process::guard([&] {
                           ViewState* s = live(GTK_EVENT_CONTROLLER(r));
                           if (!s) return;
                           // The angle is kept in the view because GTK's end signal does not carry
                           // one. It holds a value between begin and end and is empty otherwise.
                           s->rotate_angle = 0.0;
                           emit_event(s->node, qiv_spec::ev::Rotate{gesture_centre(r), 0, qiv_spec::GesturePhase::Began});
                         });
                       }),
                       nullptr);
      // GTK passes the absolute angle first and the change since the start second; the first is
      // ignored.
      g_signal_connect(g, "angle-changed", G_CALLBACK(+[](GtkGestureRotate* r, double, double delta, gpointer) {
                         qiv_process::guard([&] {
                           ViewState* s = live(GTK_EVENT_CONTROLLER(r));
                           if (!s) return;
                           double total = turned(delta);
                           s->rotate_angle = total;
                           emit_event(s->node, qiv_spec::ev::Rotate{gesture_centre(GTK_GESTURE(r)), total,
                                                                    qiv_spec::GesturePhase::Changed});
                         });
                       }),
                       nullptr);
      g_signal_connect(g, "end", G_CALLBACK(+[](GtkGesture* r, GdkEventSequence*, gpointer) {
                         qiv_process::guard([&] {
                           ViewState* s = live(GTK_EVENT_CONTROLLER(r));
                           if (!s) return;
                           // Repeats the last reported total, or 0 if none is stored. The stored
                           // angle is cleared before the event goes out, because the handler may
                           // release the view.
                           double total = s->rotate_angle.value_or(0);
                           s->rotate_angle.reset();
                           emit_event(s->node, qiv_spec::ev::Rotate{gesture_centre(r), total, qiv_spec::GesturePhase::Ended});
                         });
                       }),
                       nullptr);
      gtk_widget_add_controller(w, GTK_EVENT_CONTROLLER(g));
      break;
    }
    case G::Pan: {
      GtkEventController* scroll = gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_BOTH_AXES);
      g_signal_connect(scroll, "scroll", G_CALLBACK(+[](GtkEventControllerScroll* c, double dx, double dy, gpointer) -> gboolean {
                         return qiv_process::guard(FALSE, [&]() -> gboolean {
                           ViewState* s = live(GTK_EVENT_CONTROLLER(c));
                           if (!s) return FALSE;
                           emit_event(s->node, qiv_spec::ev::Pan{pointer_in(GTK_EVENT_CONTROLLER(c)), point(dx, dy),
                                                                 qiv_spec::GesturePhase::Changed});
                           // Stops the scroll here, so that a scrollable parent does not move as
                           // well.
                           return TRUE;
                         });
                       }),
                       nullptr);
      // Begin and end come from devices that can sense them, such as touchpads. A plain mouse
      // wheel sends steps alone, so a node may get Changed with no Began before it.
      g_signal_connect(scroll, "scroll-begin", G_CALLBACK(+[](GtkEventControllerScroll* c, gpointer) {
                         qiv_process::guard([&] {
                           if (ViewState* s = live(GTK_EVENT_CONTROLLER(c)))
                             emit_event(s->node, qiv_spec::ev::Pan{pointer_in(GTK_EVENT_CONTROLLER(c)), {},
                                                                   qiv_spec::GesturePhase::Began});
                         });
                       }),
                       nullptr);
      g_signal_connect(scroll, "scroll-end", G_CALLBACK(+[](GtkEventControllerScroll* c, gpointer) {
                         qiv_process::guard([&] {
                           if (ViewState* s = live(GTK_EVENT_CONTROLLER(c)))
                             emit_event(s->node, qiv_spec::ev::Pan{pointer_in(GTK_EVENT_CONTROLLER(c)), {},
                                                                   qiv_spec::GesturePhase::Ended});
                         });
                       }),
                       nullptr);
      gtk_widget_add_controller(w, scroll);
      break;
    }
    case G::Touches:
      break;  // multi-touch reports need a touch screen; none under X11 here
  }
}

void Gtk::set_hit_slop(Handle& view, const qiv_geometry::Insets& insets) {
  check_main();
  if (ViewState* vs = state_of(view.get())) vs->hit_slop = insets;
}

void Gtk::set_subtree_enabled(Handle& view, bool enabled) {
  check_main();
  // GTK insensitivity covers all descendants, so one call on the top widget is enough for the
  // subtree.
  gtk_widget_set_sensitive(view.get(), enabled);
}

void Gtk::set_focusable(Handle& view, qiv_spec::NodeId, bool focusable) {
  check_main();
  GtkWidget* w = view.get();
  ViewState* vs = state_of(w);
  if (!vs) return;
  vs->focusable = focusable;
  if (is_canvas(w)) return;  // a canvas has its own focus and key handling; the flag lets Tab stop at it
  gtk_widget_set_focusable(w, focusable);
  gtk_widget_set_focus_on_click(w, focusable);
  // The controllers below are attached the first time the view becomes focusable and then stay.
  // Turning focus off and on again changes the flags and adds nothing twice.
  if (!focusable || g_object_get_data(G_OBJECT(w), "qiv-focus")) return;
  GtkEventController* keys = gtk_event_controller_key_new();
  g_signal_connect(keys, "key-pressed", G_CALLBACK(on_focus_key), nullptr);
  g_signal_connect(keys, "key-released", G_CALLBACK(on_focus_key_up), nullptr);
  gtk_widget_add_controller(w, keys);
  GtkEventController* focus = gtk_event_controller_focus_new();
  // One handler serves both signals; the user data, 1 or 0, tells it whether the focus came or
  // went.
  g_signal_connect(focus, "enter", G_CALLBACK(on_focus_change), GINT_TO_POINTER(1));
  g_signal_connect(focus, "leave", G_CALLBACK(on_focus_change), GINT_TO_POINTER(0));
  gtk_widget_add_controller(w, focus);
  // A click gives a focusable view the focus, as a click on a control would.
  GtkGesture* click = gtk_gesture_click_new();
  g_signal_connect(click, "pressed", G_CALLBACK(+[](GtkGestureClick* g, int, double, double, gpointer) {
                     gtk_widget_grab_focus(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(g)));
                   }),
                   nullptr);
  gtk_widget_add_controller(w, GTK_EVENT_CONTROLLER(click));
  g_object_set_data(G_OBJECT(w), "qiv-focus", keys);
}

void Gtk::focus(Handle& view, std::string_view, bool focused) {
  check_main();
  ViewState* vs = state_of(view.get());
  // Some views wrap the real control, and the wrapper cannot usefully take the focus, so the inner
  // widget is preferred when there is one.
  GtkWidget* target = vs && vs->inner ? vs->inner : view.get();
  if (focused) {
    gtk_widget_grab_focus(target);
    return;
  }
  GtkRoot* root = gtk_widget_get_root(target);
  if (!root) return;
  GtkWidget* current = gtk_root_get_focus(root);
  // The focus is cleared when it sits on the target or somewhere inside the view. Without this
  // test, a late request to unfocus one view would take the focus away from another that has since
  // received it.
  if (current && (current == target || gtk_widget_is_ancestor(current, view.get()))) gtk_root_set_focus(root, nullptr);
}

void Gtk::set_input_traits(Handle& view, const qiv_spec::InputTraits& traits) {
  check_main();
  GtkWidget* w = view.get();
  using C = qiv_spec::TextContentKind;
  GtkInputPurpose purpose = GTK_INPUT_PURPOSE_FREE_FORM;
  switch (traits.content) {
    case C::Plain: case C::Search: purpose = GTK_INPUT_PURPOSE_FREE_FORM; break;
    case C::Email: purpose = GTK_INPUT_PURPOSE_EMAIL; break;
    case C::Url: purpose = GTK_INPUT_PURPOSE_URL; break;
    // GTK separates the two numeric purposes: DIGITS is for digits alone, while NUMBER also allows
    // a sign and a decimal mark. These values guide input methods and on-screen keyboards; they do
    // not filter what is typed.
    case C::Number: purpose = GTK_INPUT_PURPOSE_DIGITS; break;
    case C::Decimal: purpose = GTK_INPUT_PURPOSE_NUMBER; break;
    case C::Phone: purpose = GTK_INPUT_PURPOSE_PHONE; break;
    case C::Password: purpose = GTK_INPUT_PURPOSE_PASSWORD; break;
    case C::Name: purpose = GTK_INPUT_PURPOSE_NAME; break;
    case C::OneTimeCode: purpose = GTK_INPUT_PURPOSE_PIN; break;
  }
  int hints = GTK_INPUT_HINT_NONE;
  // An unset option adds no hint and leaves the choice to the input method, while true and false
  // map to opposite hints. For the next two options, false and unset come to the same thing.
  if (traits.spell_check) hints |= *traits.spell_check ? GTK_INPUT_HINT_SPELLCHECK : GTK_INPUT_HINT_NO_SPELLCHECK;
  if (traits.autocorrect && *traits.autocorrect) hints |= GTK_INPUT_HINT_WORD_COMPLETION;
  if (traits.autocapitalize && *traits.autocapitalize) hints |= GTK_INPUT_HINT_UPPERCASE_SENTENCES;
  // A single-line field is the entry itself, while a multi-line one is a text view held inside the
  // wrapper. Other widgets take no traits and are left as they are.
  if (GTK_IS_ENTRY(w)) {
    gtk_entry_set_input_purpose(GTK_ENTRY(w), purpose);
    gtk_entry_set_input_hints(GTK_ENTRY(w), static_cast<GtkInputHints>(hints));
  } else if (ViewState* vs = state_of(w); vs && vs->inner && GTK_IS_TEXT_VIEW(vs->inner)) {
    gtk_text_view_set_input_purpose(GTK_TEXT_VIEW(vs->inner), purpose);
    gtk_text_view_set_input_hints(GTK_TEXT_VIEW(vs->inner), static_cast<GtkInputHints>(hints));
  }
}

void Gtk::set_selectable(Handle& view, bool selectable) {
  check_main();
  if (GTK_IS_LABEL(view.get())) gtk_label_set_selectable(GTK_LABEL(view.get()), selectable);
}

void Gtk::set_cursor(Handle& view, qiv_spec::Cursor cursor) {
  check_main();
  gtk_widget_set_cursor_from_name(view.get(), cursor_css_name(cursor));
}

void Gtk::set_tooltip(Handle& view, std::string_view text) {
  check_main();
  if (ViewState* vs = state_of(view.get())) vs->tooltip = std::string(text);
  // The view may not end in a null byte, so it is copied into a string that lives until the call
  // is over. Null, used for empty text, removes the tip instead of showing an empty one.
  gtk_widget_set_tooltip_text(view.get(), text.empty() ? nullptr : std::string(text).c_str());
}

void Gtk::set_drag_region(Handle& view, bool region) {
  check_main();
  GtkWidget* w = view.get();
  ViewState* vs = state_of(w);
  if (!vs) return;
  vs->drag_region = region;
  if (!region || g_object_get_data(G_OBJECT(w), "qiv-drag-region")) return;
  GtkGesture* click = gtk_gesture_click_new();
  g_signal_connect(click, "pressed", G_CALLBACK(+[](GtkGestureClick* g, int, double x, double y, gpointer) {
                     qiv_process::guard([&] {
                       GtkWidget* widget = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(g));
                       ViewState* s = state_of(widget);
                       // The gesture stays attached when the region is switched off, so the flag
                       // is checked on each press.
                       if (!s || !s->drag_region) return;
                       GtkNative* native = gtk_widget_get_native(widget);
                       GdkSurface* surface = native ? gtk_native_get_surface(native) : nullptr;
                       // A move can be started on a top-level window alone; a popover's surface is
                       // another type and is skipped.
                       if (!surface || !GDK_IS_TOPLEVEL(surface)) return;
                       double nx = x, ny = y;
                       gtk_widget_translate_coordinates(widget, GTK_WIDGET(native), x, y, &nx, &ny);
                       // Hands the move over to the window system. The device, button and time of
                       // the press identify which pointer action the window should follow.
                       gdk_toplevel_begin_move(GDK_TOPLEVEL(surface),
                                               gtk_gesture_get_device(GTK_GESTURE(g)),
                                               static_cast<int>(gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(g))),
                                               nx, ny, gtk_event_controller_get_current_event_time(GTK_EVENT_CONTROLLER(g)));
                     });
                   }),
                   nullptr);
  gtk_widget_add_controller(w, GTK_EVENT_CONTROLLER(click));
  g_object_set_data(G_OBJECT(w), "qiv-drag-region", click);
}

// ---- menus

void Gtk::set_context_menu(Handle& view, const std::vector<qiv_spec::MenuItem>& items) {
  check_main();
  ViewState* vs = state_of(view.get());
  if (!vs) return;
  vs->context_menu = items;
  // An empty list still replaces the stored one, which switches the menu off, but it is no reason
  // to attach a gesture.
  if (!items.empty()) ensure_secondary(view.get());
}

void Gtk::set_context_menu_fn(Handle& view, qiv_spec::NodeId, qiv_spec::MenuAtFn fn) {
  check_main();
  ViewState* vs = state_of(view.get());
  if (!vs) return;
  vs->context_menu_fn = std::move(fn);
  ensure_secondary(view.get());
}

void Gtk::set_button_menu(Handle& view, qiv_spec::MenuFn fn) {
  check_main();
  if (ViewState* vs = state_of(view.get())) vs->button_menu = std::move(fn);
}

// ---- accessibility

GtkAccessibleRole accessible_role(qiv_spec::Role role, std::string_view kind) {
  using K = qiv_spec::Role::Kind;
  // An explicit role wins over the kind. With None, the kind decides: "qiv.label" gives the label
  // role, "qiv.image" the image role, and anything else is generic.
  switch (role.kind()) {
    case K::Button: return GTK_ACCESSIBLE_ROLE_BUTTON;
    case K::Toggle: return GTK_ACCESSIBLE_ROLE_CHECKBOX;
    case K::Slider: return GTK_ACCESSIBLE_ROLE_SLIDER;
    case K::TextInput: return GTK_ACCESSIBLE_ROLE_TEXT_BOX;
    case K::Heading: return GTK_ACCESSIBLE_ROLE_HEADING;
    case K::Image: return GTK_ACCESSIBLE_ROLE_IMG;
    case K::Meter: return GTK_ACCESSIBLE_ROLE_METER;
    case K::Group: return GTK_ACCESSIBLE_ROLE_GROUP;
    case K::Tree: return GTK_ACCESSIBLE_ROLE_TREE_GRID;
    case K::TreeItem: return GTK_ACCESSIBLE_ROLE_ROW;
    case K::Tab: return GTK_ACCESSIBLE_ROLE_TAB;
    case K::TabList: return GTK_ACCESSIBLE_ROLE_TAB_LIST;
    case K::None: break;
  }
  // Plain text, or a wrapper that is not announced itself (GTK 4.8 drops the whole subtree of
  // a presentation role, so wrappers are generic).
  if (kind == "qiv.label") return GTK_ACCESSIBLE_ROLE_LABEL;
  if (kind == "qiv.image") return GTK_ACCESSIBLE_ROLE_IMG;
  return GTK_ACCESSIBLE_ROLE_GENERIC;
}

void Gtk::set_a11y(Handle& view, const qiv_spec::A11yProps& a11y) {
  check_main();
  GtkWidget* w = view.get();
  ViewState* vs = state_of(w);
  if (!vs) return;
  vs->a11y = a11y;
  // What assistive technology hears comes with set_accessible (the engine's record, these
  // props laid over the node's own); the identifier names the widget for inspectors.
  if (a11y.identifier) gtk_widget_set_name(w, a11y.identifier->c_str());
}

namespace {
// Shortest round trip, untouched by LC_NUMERIC (GTK sets it from the user's locale).
std::string shortest_decimal(double v) {
  // The shortest form of a double takes at most 24 characters, so 32 is enough. No terminator is
  // written, hence the end pointer: 0.1 gives "0.1" and 3.0 gives "3".
  char buffer[32];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
  return std::string(buffer, end);
}
}  // namespace

// Reports what the widget really shows. The stored accessibility props go in first, the widget's
// own title and value are laid over them, then the renderer may adjust the result.
qiv_spec::NativeSnapshot Gtk::read_native(Handle& view) {
  check_main();
  qiv_spec::NativeSnapshot out;
  GtkWidget* w = view.get();
  ViewState* vs = state_of(w);
  // A switch sits inside a wrapper together with its label. The role is read from the inner
  // switch, since the wrapper's role would say nothing about the control.
  GtkWidget* control = vs && vs->inner && GTK_IS_SWITCH(vs->inner) ? vs->inner : w;
  out.role = role_name(gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(control)));
  if (vs) {
    out.identifier = vs->a11y.identifier.value_or("");
    out.label = vs->a11y.label.value_or("");
    out.value = vs->a11y.value.value_or("");
    out.selected = vs->a11y.selected;
    out.expanded = vs->a11y.expanded;
  }
  // The first match supplies the title. For a wrapped switch, the wrapper's first child has to be
  // its label, because it is cast to one.
  if (GTK_IS_LABEL(w)) out.title = gtk_label_get_text(GTK_LABEL(w));
  else if (GTK_IS_BUTTON(w) && gtk_button_get_label(GTK_BUTTON(w))) out.title = gtk_button_get_label(GTK_BUTTON(w));
  else if (GTK_IS_BUTTON(w) && vs && vs->button.title) out.title = *vs->button.title;  // shown beside an icon
  else if (GTK_IS_CHECK_BUTTON(w) && gtk_check_button_get_label(GTK_CHECK_BUTTON(w)))
    out.title = gtk_check_button_get_label(GTK_CHECK_BUTTON(w));
  else if (vs && vs->inner && GTK_IS_SWITCH(vs->inner)) out.title = gtk_label_get_text(GTK_LABEL(gtk_widget_get_first_child(w)));
  // The live value replaces the one from the accessibility props. Ranges use the
  // locale-independent form, so 0.5 does not turn into "0,5", and two-state controls report "1" or
  // "0".
  if (GTK_IS_EDITABLE(w)) out.value = editable_text(GTK_EDITABLE(w));
  else if (GTK_IS_RANGE(w)) out.value = shortest_decimal(gtk_range_get_value(GTK_RANGE(w)));
  else if (vs && vs->inner && GTK_IS_SWITCH(vs->inner)) out.value = gtk_switch_get_active(GTK_SWITCH(vs->inner)) ? "1" : "0";
  else if (GTK_IS_CHECK_BUTTON(w)) out.value = gtk_check_button_get_active(GTK_CHECK_BUTTON(w)) ? "1" : "0";
  // Runs after the generic title and value, so a renderer can replace them. The enabled, focused
  // and frame fields are filled in afterwards and overwrite whatever it set there.
  if (vs && vs->renderer && vs->renderer->read_native) vs->renderer->read_native(*vs, out);
  // Takes the ancestors into account as well: a view inside a disabled subtree reads as disabled
  // even if its own flag is on.
  out.enabled = gtk_widget_is_sensitive(w);
  GtkRoot* root = gtk_widget_get_root(w);
  GtkWidget* focus = root ? gtk_root_get_focus(root) : nullptr;
  // Focus on a descendant counts as focus on the view. GTK's entry needs this, because the focus
  // rests on the text widget inside it.
  out.focused = focus && (focus == w || gtk_widget_is_ancestor(focus, w));
  out.frame = read_displayed(view).frame;
  return out;
}

// Gives the CSS cursor names that GTK looks up in the cursor theme. The switch has no default
// branch, so a compiler can warn when a new cursor is added without a name; the final return
// covers values outside the listed ones.
const char* cursor_css_name(qiv_spec::Cursor cursor) {
  using C = qiv_spec::Cursor;
  switch (cursor) {
    case C::Arrow: return "default";
    case C::IBeam: return "text";
    case C::VerticalIBeam: return "vertical-text";
    case C::Crosshair: return "crosshair";
    case C::OpenHand: return "grab";
    case C::ClosedHand: return "grabbing";
    case C::PointingHand: return "pointer";
    case C::ResizeLeftRight: return "ew-resize";
    case C::ResizeUpDown: return "ns-resize";
    case C::ColumnResize: return "col-resize";
    case C::RowResize: return "row-resize";
    case C::ContextualMenu: return "context-menu";
    case C::DisappearingItem: return "no-drop";
    case C::DragCopy: return "copy";
    case C::DragLink: return "alias";
    case C::NotAllowed: return "not-allowed";
    case C::ZoomIn: return "zoom-in";
    case C::ZoomOut: return "zoom-out";
  }
  return "default";
}

}  // namespace qiv_toolkit_gtk
