// Controls to events, and labels drawn with Pango attributes.
//
//   button "clicked"              → Activate (an on/off button snaps back to the engine's state)
//   switch (in its titled box), check button → Toggled
//   scale "value-changed"         → ValueChanged; ValueCommitted once the pointer is released
//   entry "changed"               → TextChanged; "activate" (Return) → Submit
//   entry focus leave             → FocusChanged false (key claims dropped); enter → true
//   Escape / ArrowUp / ArrowDown  → Key, when the field's node claims them
//   label click on a link run     → LinkActivated
#include <cmath>

#include "internal.hpp"
#include "qiv_process/ffi_guard.hpp"
#include "qiv_spec/keys.hpp"

namespace qiv_toolkit_gtk {
namespace {

// Turns signals from buttons, switches, check buttons, sliders, entries and labels into engine
// events, and renders label properties as Pango attributes. connect_controls picks the handlers by
// widget type; a handler finds the view's state from the widget and emits on its node. While the
// state's suppress count is not zero, live() returns null and the handlers built on it stay quiet,
// so changes made in code are not reported as the user's. Sliders also share a dragging flag
// between the pointer and value handlers, which decides when a value counts as committed.
ViewState* live(gpointer widget) {
  ViewState* vs = state_of(GTK_WIDGET(widget));
  return vs && vs->suppress == 0 ? vs : nullptr;
}

void on_clicked(GtkButton* button, gpointer) {
  qiv_process::guard([&] {
    ViewState* vs = state_of(GTK_WIDGET(button));
    if (!vs) return;
    if (vs->suppress) return;
    // A button with a menu opens it and emits no Activate. The items are asked for on each click,
    // so the menu shows what is current at that moment.
    if (vs->button_menu) {
      auto items = vs->button_menu();
      GMenu* model = build_menu(items, GTK_WIDGET(button));
      GtkWidget* menu = gtk_popover_menu_new_from_model(G_MENU_MODEL(model));
      // The popover keeps its own reference to the model, so ours can go.
      g_object_unref(model);
      gtk_widget_set_parent(menu, GTK_WIDGET(button));
      // A popover parented by hand must also be unparented by hand. That waits for an idle turn,
      // because unparenting can destroy the popover, and here it is still in the middle of
      // emitting "closed".
      g_signal_connect(menu, "closed", G_CALLBACK(+[](GtkPopover* p, gpointer) {
                         g_idle_add_once([](gpointer w) { gtk_widget_unparent(GTK_WIDGET(w)); }, p);
                       }),
                       nullptr);
      gtk_popover_popup(GTK_POPOVER(menu));
      return;
    }
    qiv_spec::NodeId node = vs->node;
    if (GTK_IS_TOGGLE_BUTTON(button)) {
      // Only the engine changes an on/off button's state.
      ++vs->suppress;
      // GTK has already flipped the toggle when "clicked" arrives. If an off button is pressed, it
      // is on by now and goes back to off here; Activate then lets the engine decide. An unset
      // selected counts as off. The raised suppress count silences handlers on this widget during
      // the write.
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), vs->button.selected.value_or(false));
      --vs->suppress;
    }
    emit_event(node, qiv_spec::ev::Activate{});
  });
}

// The switch sits in its toggle's box, which holds the node's state.
void on_switch(GObject* object, GParamSpec*, gpointer box) {
  qiv_process::guard([&] {
    if (ViewState* vs = live(box)) emit_event(vs->node, qiv_spec::ev::Toggled{gtk_switch_get_active(GTK_SWITCH(object)) != 0});
  });
}

void on_check(GtkCheckButton* check, gpointer) {
  qiv_process::guard([&] {
    if (ViewState* vs = live(check)) emit_event(vs->node, qiv_spec::ev::Toggled{gtk_check_button_get_active(check) != 0});
  });
}

void on_value(GtkRange* range, gpointer) {
  qiv_process::guard([&] {
    ViewState* vs = live(range);
    if (!vs) return;
    double value = gtk_range_get_value(range);
    // The node and the drag flag are copied before the first event, so the second one does not
    // read vs after the engine has reacted to the first.
    qiv_spec::NodeId node = vs->node;
    bool settled = !vs->slider_dragging;
    emit_event(node, qiv_spec::ev::ValueChanged{value});
    // A keyboard step has settled at once; a drag settles when the pointer is released.
    if (settled) emit_event(node, qiv_spec::ev::ValueCommitted{value});
  });
}

// Watches raw pointer events because "value-changed" alone does not tell when the user lets go. A
// cancelled touch ends the drag just as a release does.
gboolean on_scale_event(GtkEventControllerLegacy*, GdkEvent* event, gpointer widget) {
  qiv_process::guard([&] {
    GdkEventType type = gdk_event_get_event_type(event);
    if (type == GDK_BUTTON_PRESS || type == GDK_TOUCH_BEGIN) slider_pointer(GTK_WIDGET(widget), true);
    if (type == GDK_BUTTON_RELEASE || type == GDK_TOUCH_END || type == GDK_TOUCH_CANCEL)
      slider_pointer(GTK_WIDGET(widget), false);
  });
  return FALSE;  // the scale handles the event itself
}

void on_text_changed(GtkEditable* editable, gpointer) {
  qiv_process::guard([&] {
    if (ViewState* vs = live(editable)) emit_event(vs->node, qiv_spec::ev::TextChanged{editable_text(editable)});
  });
}

void on_activate(GtkWidget* entry, gpointer) {
  qiv_process::guard([&] {
    if (ViewState* vs = live(entry)) emit_event(vs->node, qiv_spec::ev::Submit{});
  });
}

// Serves both focus signals: the user data is 1 for "enter" and 0 for "leave".
void on_field_focus(GtkEventControllerFocus* controller, gpointer entered) {
  qiv_process::guard([&] {
    ViewState* vs = live(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller)));
    if (!vs) return;
    bool in = GPOINTER_TO_INT(entered) != 0;
    // Dropped before the event goes out, so a claim made while the engine handles the event is not
    // wiped.
    if (!in) qiv_spec::keys::forget(vs->node);
    emit_event(vs->node, qiv_spec::ev::FocusChanged{in});
  });
}

gboolean on_field_key(GtkEventControllerKey* controller, guint keyval, guint, GdkModifierType state, gpointer) {
  return qiv_process::guard(FALSE, [&]() -> gboolean {
    return field_key_pressed(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller)), keyval, state);
  });
}

void on_label_click(GtkGestureClick* gesture, int, double x, double y, gpointer) {
  qiv_process::guard([&] {
    GtkWidget* w = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(gesture));
    ViewState* vs = live(w);
    if (!vs || !vs->label.runs || !GTK_IS_LABEL(w)) return;
    int ox = 0, oy = 0;
    gtk_label_get_layout_offsets(GTK_LABEL(w), &ox, &oy);
    int index = 0, trailing = 0;
    // Pango wants layout coordinates in its own units: a click at x = 30 with the layout starting
    // at 10 becomes 20 * 1024 = 20480. A click outside the text yields false and activates
    // nothing.
    if (!pango_layout_xy_to_index(gtk_label_get_layout(GTK_LABEL(w)), static_cast<int>((x - ox) * PANGO_SCALE),
                                  static_cast<int>((y - oy) * PANGO_SCALE), &index, &trailing))
      return;
    for (const auto& run : *vs->label.runs) {
      // The index and the run bounds are byte offsets and the end is exclusive: a run from 4 to 9
      // is hit by 4 through 8. The first matching link wins.
      if (run.link && static_cast<std::size_t>(index) >= run.start && static_cast<std::size_t>(index) < run.end) {
        emit_event(vs->node, qiv_spec::ev::LinkActivated{*run.link});
        return;
      }
    }
  });
}

void add_focus_reports(GtkWidget* w) {
  GtkEventController* focus = gtk_event_controller_focus_new();
  g_signal_connect(focus, "enter", G_CALLBACK(on_field_focus), GINT_TO_POINTER(1));
  g_signal_connect(focus, "leave", G_CALLBACK(on_field_focus), GINT_TO_POINTER(0));
  // The widget takes ownership of the controller, so nothing is released here.
  gtk_widget_add_controller(w, focus);
}

// Maps 0..1 to Pango's 16-bit channels, clamping first so that the cast cannot wrap: 0.5 gives
// 32768 and 1.5 gives 65535.
guint16 channel(double v) { return static_cast<guint16>(std::lround(std::clamp(v, 0.0, 1.0) * 65535)); }

void add_color(PangoAttrList* list, const qiv_geometry::Color& c, guint start, guint end) {
  PangoAttribute* fg = pango_attr_foreground_new(channel(c.r), channel(c.g), channel(c.b));
  fg->start_index = start;
  fg->end_index = end;
  pango_attr_list_insert(list, fg);
  // Pango's foreground attribute carries no alpha, so a translucent colour needs a second
  // attribute over the same range.
  if (c.a < 1) {
    PangoAttribute* alpha = pango_attr_foreground_alpha_new(channel(c.a));
    alpha->start_index = start;
    alpha->end_index = end;
    pango_attr_list_insert(list, alpha);
  }
}

// Sets the byte range and passes ownership of the attribute to the list; the caller must not free
// it.
void add(PangoAttrList* list, PangoAttribute* attr, guint start, guint end) {
  attr->start_index = start;
  attr->end_index = end;
  pango_attr_list_insert(list, attr);
}

}  // namespace

// True means the key was consumed, which stops GTK from handling it further. A key that has no
// engine event, or that the node does not claim, returns false and reaches the field as usual, so
// ordinary typing is unaffected.
bool field_key_pressed(GtkWidget* field, guint keyval, GdkModifierType state) {
  ViewState* vs = live(field);
  if (!vs) return false;
  auto event = key_event_for(keyval, state, qiv_spec::KeyPhase::Down);
  if (!event) return false;
  if (!qiv_spec::keys::field_claims(vs->node, event->key.name(), event->modifiers)) return false;
  emit_event(vs->node, qiv_spec::ev::Key{*event});
  return true;
}

void slider_pointer(GtkWidget* scale, bool pressed) {
  // Uses state_of rather than live, so the drag flag follows the pointer even while events are
  // suppressed.
  ViewState* vs = state_of(scale);
  if (!vs) return;
  if (pressed) {
    vs->slider_dragging = true;
    return;
  }
  // A release without a recorded press does nothing, so one drag commits at most once. The flag is
  // cleared before the suppress check; otherwise a suppressed release would leave the slider
  // dragging and later keyboard steps would no longer commit.
  if (!vs->slider_dragging) return;
  vs->slider_dragging = false;
  if (vs->suppress) return;
  emit_event(vs->node, qiv_spec::ev::ValueCommitted{gtk_range_get_value(GTK_RANGE(scale))});
}

// Rebuilds the label's look from the properties held in the state. The attribute list starts empty
// each time, so a property that is no longer set falls back to the theme instead of lingering.
void apply_label(ViewState& vs) {
  auto* label = GTK_LABEL(vs.widget);
  const auto& p = vs.label;
  const std::string text = p.text.value_or("");
  gtk_label_set_text(label, text.c_str());
  PangoAttrList* list = pango_attr_list_new();
  constexpr guint kAll = PANGO_ATTR_INDEX_TO_TEXT_END;
  // GTK scales the theme's font by the desktop text scaling itself; explicit sizes follow it.
  if (p.font_size && *p.font_size > 0)
    add(list, pango_attr_size_new_absolute(static_cast<int>(std::lround(*p.font_size * desktop_text_scale() * PANGO_SCALE))), 0, kAll);
  if (p.weight && *p.weight > 0) add(list, pango_attr_weight_new(static_cast<PangoWeight>(*p.weight)), 0, kAll);
  if (p.italic && *p.italic) add(list, pango_attr_style_new(PANGO_STYLE_ITALIC), 0, kAll);
  if (p.color) add_color(list, *p.color, 0, kAll);
  if (p.line_height && *p.line_height > 0) add(list, pango_attr_line_height_new(*p.line_height), 0, kAll);
  // Runs are inserted after the label-wide attributes, so over their own range they override the
  // label's weight, style and colour.
  if (p.runs) {
    for (const auto& run : *p.runs) {
      // Bounds are clamped to the text's byte length: with 5 bytes of text, a run 3..9 becomes
      // 3..5, while 7..9 becomes 5..5 and is skipped as empty.
      guint s = static_cast<guint>(std::min(run.start, text.size()));
      guint e = static_cast<guint>(std::min(run.end, text.size()));
      if (e <= s) continue;
      if (run.bold) add(list, pango_attr_weight_new(PANGO_WEIGHT_BOLD), s, e);
      if (run.italic) add(list, pango_attr_style_new(PANGO_STYLE_ITALIC), s, e);
      if (run.underline || run.link) add(list, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), s, e);
      if (run.strikethrough) add(list, pango_attr_strikethrough_new(TRUE), s, e);
      if (run.monospace) add(list, pango_attr_family_new("monospace"), s, e);
      if (run.small_caps) add(list, pango_attr_variant_new(PANGO_VARIANT_SMALL_CAPS), s, e);
      // Relative to whatever size is in force over the run (the label's or the theme's).
      if (std::isfinite(run.size_factor) && run.size_factor > 0 && run.size_factor != 1)
        add(list, pango_attr_scale_new(run.size_factor), s, e);
      // A run's own colour takes the place of the default link blue.
      if (run.color) add_color(list, *run.color, s, e);
      else if (run.link) add_color(list, {0x1b / 255.0, 0x6a / 255.0, 0xcb / 255.0, 1}, s, e);
    }
  }
  // The label takes its own reference to the list, so ours is dropped right after.
  gtk_label_set_attributes(label, list);
  pango_attr_list_unref(list);
  if (p.secondary.value_or(false)) {
    ensure_engine_css();
    gtk_widget_add_css_class(vs.widget, "qiv-secondary");
  } else {
    gtk_widget_remove_css_class(vs.widget, "qiv-secondary");
  }
  std::uint32_t lines = p.max_lines.value_or(0);
  // A limit of one line turns wrapping off and cuts the text with an ellipsis at its end.
  if (lines == 1) {
    gtk_label_set_wrap(label, FALSE);
    gtk_label_set_single_line_mode(label, TRUE);
    gtk_label_set_ellipsize(label, PANGO_ELLIPSIZE_END);
  } else {
    // Undoes the single-line setup that an earlier apply may have left on the same widget.
    gtk_label_set_single_line_mode(label, FALSE);
    gtk_label_set_wrap(label, TRUE);
    // A limit of 3 wraps to at most three lines and ends in an ellipsis; 0 or unset becomes -1,
    // which is GTK's value for no limit, with no ellipsis. GTK honours the line count only when
    // the label both wraps and ellipsizes.
    gtk_label_set_lines(label, lines > 0 ? static_cast<int>(lines) : -1);
    gtk_label_set_ellipsize(label, lines > 0 ? PANGO_ELLIPSIZE_END : PANGO_ELLIPSIZE_NONE);
  }
  // Leading and trailing follow the view's direction; GtkLabel mirrors xalign itself.
  float x = 0;
  GtkJustification justify = GTK_JUSTIFY_LEFT;
  bool rtl = gtk_widget_get_direction(vs.widget) == GTK_TEXT_DIR_RTL;
  switch (p.alignment.value_or(qiv_spec::props::TextAlign::Leading)) {
    case qiv_spec::props::TextAlign::Leading: x = 0; justify = rtl ? GTK_JUSTIFY_RIGHT : GTK_JUSTIFY_LEFT; break;
    case qiv_spec::props::TextAlign::Center: x = 0.5f; justify = GTK_JUSTIFY_CENTER; break;
    case qiv_spec::props::TextAlign::Trailing: x = 1; justify = rtl ? GTK_JUSTIFY_LEFT : GTK_JUSTIFY_RIGHT; break;
  }
  gtk_label_set_xalign(label, x);
  gtk_label_set_justify(label, justify);
}

// Attaches the handlers for the first widget type that matches; a widget that matches no branch
// gets none.
void connect_controls(ViewState& vs) {
  GtkWidget* w = vs.widget;
  if (GTK_IS_BUTTON(w) && !GTK_IS_CHECK_BUTTON(w)) {
    g_signal_connect(w, "clicked", G_CALLBACK(on_clicked), nullptr);
  } else if (vs.inner && GTK_IS_SWITCH(vs.inner)) {
    // The box goes along as user data, since on_switch must find the state there and not on the
    // switch.
    g_signal_connect(vs.inner, "notify::active", G_CALLBACK(on_switch), w);
  } else if (GTK_IS_CHECK_BUTTON(w)) {
    g_signal_connect(w, "toggled", G_CALLBACK(on_check), nullptr);
  } else if (GTK_IS_RANGE(w)) {
    g_signal_connect(w, "value-changed", G_CALLBACK(on_value), nullptr);
    GtkEventController* legacy = gtk_event_controller_legacy_new();
    // In the capture phase the controller sees presses and releases before the scale's own
    // gestures can claim them.
    gtk_event_controller_set_propagation_phase(legacy, GTK_PHASE_CAPTURE);
    g_signal_connect(legacy, "event", G_CALLBACK(on_scale_event), w);
    gtk_widget_add_controller(w, legacy);
  } else if (GTK_IS_ENTRY(w) || GTK_IS_PASSWORD_ENTRY(w)) {
    g_signal_connect(w, "changed", G_CALLBACK(on_text_changed), nullptr);
    g_signal_connect(w, "activate", G_CALLBACK(on_activate), nullptr);
    add_focus_reports(w);
    GtkEventController* keys = gtk_event_controller_key_new();
    // Capture lets a claimed key be taken before the entry's own text handling uses it, for
    // example an arrow key.
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    g_signal_connect(keys, "key-pressed", G_CALLBACK(on_field_key), nullptr);
    gtk_widget_add_controller(w, keys);
  } else if (GTK_IS_LABEL(w) && !vs.placeholder) {
    GtkGesture* click = gtk_gesture_click_new();
    g_signal_connect(click, "released", G_CALLBACK(on_label_click), nullptr);
    gtk_widget_add_controller(w, GTK_EVENT_CONTROLLER(click));
  }
}

}  // namespace qiv_toolkit_gtk
