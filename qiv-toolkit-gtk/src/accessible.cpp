// What assistive technology hears of each widget: the engine's accessible record (name,
// description, value, range and states) through GtkAccessible, and announcements.
//
// GTK 4.8 fixes a widget's role once assistive technology has seen it, so a role is changed
// only within the turn the widget was made in (the tree tells the record right after
// realizing, and decorators add their role in the same build). Native controls keep the
// role GTK gives them, and their own checked, range and enabled states.
//
// Announcements: GTK 4.8 has no announcement call and at-spi2-core 2.46 no announcement
// signal. What a screen reader (Orca 43) speaks without a focus change is a change of the
// focused object's description, so an announcement is lent to the focused widget's
// description (cleared first, so the same text twice is spoken twice) and given back when the
// focus moves on; with nothing focused it goes to the active window. Texts are made valid
// UTF-8 on the way to GTK.
#include <glib.h>

#include <cstring>

#include "internal.hpp"
#include "qiv_process/ffi_guard.hpp"

namespace qiv_toolkit_gtk {
namespace {

std::string valid(std::string_view text) {
  gchar* fixed = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out(fixed);
  g_free(fixed);
  return out;
}

void set_text_property(GtkAccessible* acc, GtkAccessibleProperty property, const std::optional<std::string>& text) {
  if (text && !text->empty())
    gtk_accessible_update_property(acc, property, valid(*text).c_str(), -1);
  else
    gtk_accessible_reset_property(acc, property);
}

void set_flag_state(GtkAccessible* acc, GtkAccessibleState state, std::optional<bool> on) {
  if (on)
    gtk_accessible_update_state(acc, state, *on ? TRUE : FALSE, -1);
  else
    gtk_accessible_reset_state(acc, state);
}

// Widgets whose role the engine decides; every other one is a native control with its own.
bool engine_role(GtkWidget* w) { return GTK_IS_LABEL(w) || is_frame(w) || is_canvas(w) || GTK_IS_PICTURE(w); }

// Native controls that keep their own checked state and range.
bool native_checkable(GtkWidget* w) { return GTK_IS_CHECK_BUTTON(w) || GTK_IS_SWITCH(w) || GTK_IS_TOGGLE_BUTTON(w); }
bool native_range(GtkWidget* w) { return GTK_IS_RANGE(w) || GTK_IS_PROGRESS_BAR(w); }

GtkAccessibleRole role_for(const qiv_spec::Accessible& a, std::string_view kind, GtkWidget* w) {
  if (a.role.is_none() && a.link && kind == qiv_spec::kinds::label) return GTK_ACCESSIBLE_ROLE_LINK;
  // A named container is a group; an unnamed one a wrapper nobody hears.
  if (a.role.is_none() && !a.name.empty() && is_frame(w)) return GTK_ACCESSIBLE_ROLE_GROUP;
  return accessible_role(a.role, kind);
}

void give_back_announcement(Gtk::State& st) {
  GtkWidget* w = st.announced_on;
  if (!w) return;
  g_object_remove_weak_pointer(G_OBJECT(w), reinterpret_cast<gpointer*>(&st.announced_on));
  st.announced_on = nullptr;
  ViewState* vs = nullptr;
  for (GtkWidget* up = w; up && !vs; up = gtk_widget_get_parent(up)) vs = state_of(up);
  std::optional<std::string> own;
  if (vs && vs->accessible && accessible_control(*vs) == w) own = vs->accessible->description;
  set_text_property(GTK_ACCESSIBLE(w), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, own);
}

void on_focus_widget(GObject*, GParamSpec*, gpointer) {
  qiv_process::guard([] {
    if (Gtk* gtk = current_backend()) give_back_announcement(GtkAccess::state(*gtk));
  });
}

// The object a screen reader has as its focus: the realized view around GTK's focus widget
// (an entry's text child is not presented itself), else the focus widget, else the window.
GtkWidget* announcement_target(GtkWindow* window) {
  GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
  for (GtkWidget* up = focus; up; up = gtk_widget_get_parent(up))
    if (ViewState* vs = state_of(up)) return accessible_control(*vs);
  return focus ? focus : GTK_WIDGET(window);
}

}  // namespace

GtkWidget* accessible_control(ViewState& vs) {
  if (vs.inner && (GTK_IS_SWITCH(vs.inner) || GTK_IS_TEXT_VIEW(vs.inner))) return vs.inner;
  return vs.widget;
}

void open_role_turn(Gtk& gtk, ViewState& vs) {
  Gtk::State& st = GtkAccess::state(gtk);
  vs.role_turn = st.a11y_turn;
  if (st.a11y_turn_idle) return;
  st.a11y_turn_idle = g_idle_add_full(
      G_PRIORITY_HIGH,
      +[](gpointer) -> gboolean {
        if (Gtk* g = current_backend()) {
          Gtk::State& s = GtkAccess::state(*g);
          ++s.a11y_turn;
          s.a11y_turn_idle = 0;
        }
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
}

void reapply_accessible(ViewState& vs) {
  // The control carries its title: the label showing it is not heard a second time (GTK
  // clears the hidden state whenever it shows a widget).
  auto quiet = [](GtkWidget* label) {
    if (label && GTK_IS_LABEL(label)) gtk_accessible_update_state(GTK_ACCESSIBLE(label), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
  };
  if (vs.inner && GTK_IS_SWITCH(vs.inner)) quiet(gtk_widget_get_first_child(vs.widget));
  if (GTK_IS_BUTTON(vs.widget) && vs.accessible && !vs.accessible->name.empty()) {
    GtkWidget* child = gtk_button_get_child(GTK_BUTTON(vs.widget));
    quiet(child);
    for (GtkWidget* c = child ? gtk_widget_get_first_child(child) : nullptr; c; c = gtk_widget_get_next_sibling(c)) quiet(c);
  }
  if (!vs.accessible) return;
  set_text_property(GTK_ACCESSIBLE(accessible_control(vs)), GTK_ACCESSIBLE_PROPERTY_LABEL, vs.accessible->name);
  // Where a composite control (a drop-down, a combo box) takes the focus on a part of its own,
  // the part is heard by the control's name rather than its class.
  if (!vs.accessible->name.empty() && !GTK_IS_BUTTON(vs.widget) && !GTK_IS_EDITABLE(vs.widget)) {
    std::vector<std::pair<GtkWidget*, int>> pending;
    for (GtkWidget* c = gtk_widget_get_first_child(vs.widget); c; c = gtk_widget_get_next_sibling(c)) pending.emplace_back(c, 1);
    while (!pending.empty()) {
      auto [w, depth] = pending.back();
      pending.pop_back();
      if (state_of(w) || w == accessible_control(vs)) continue;  // a node of its own
      // A button with a title of its own (a segment of a segmented picker) is heard by it.
      const bool own_part = GTK_IS_BUTTON(w) && gtk_widget_get_focusable(w) && !gtk_button_get_label(GTK_BUTTON(w));
      if (own_part || GTK_IS_EDITABLE(w) || GTK_IS_TEXT_VIEW(w))
        set_text_property(GTK_ACCESSIBLE(w), GTK_ACCESSIBLE_PROPERTY_LABEL, vs.accessible->name);
      if (depth < 4)
        for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) pending.emplace_back(c, depth + 1);
    }
  }
  if (vs.accessible->hidden) gtk_accessible_update_state(GTK_ACCESSIBLE(vs.widget), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
}

void Gtk::set_accessible(Handle& view, std::string_view kind, const qiv_spec::Accessible& a) {
  check_main();
  GtkWidget* w = view.get();
  ViewState* vs = state_of(w);
  if (!vs) return;
  vs->accessible = a;
  GtkWidget* control = accessible_control(*vs);
  auto* acc = GTK_ACCESSIBLE(control);
  if (engine_role(w)) {
    GtkAccessibleRole role = role_for(a, kind, w);
    if (role != gtk_accessible_get_accessible_role(acc) && vs->role_turn == state_->a11y_turn)
      g_object_set(control, "accessible-role", role, nullptr);
    if (a.role.kind() == qiv_spec::Role::Kind::Heading)
      gtk_accessible_update_property(acc, GTK_ACCESSIBLE_PROPERTY_LEVEL, std::max(1, int(a.role.level())), -1);
    set_flag_state(acc, GTK_ACCESSIBLE_STATE_DISABLED, a.disabled ? std::optional(true) : std::nullopt);
  }
  set_text_property(acc, GTK_ACCESSIBLE_PROPERTY_LABEL, a.name);
  if (state_->announced_on != control) set_text_property(acc, GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, a.description);
  set_text_property(acc, GTK_ACCESSIBLE_PROPERTY_VALUE_TEXT, a.value_text);
  if (a.range && !native_range(control))
    gtk_accessible_update_property(acc, GTK_ACCESSIBLE_PROPERTY_VALUE_MIN, a.range->min, GTK_ACCESSIBLE_PROPERTY_VALUE_MAX,
                                   a.range->max, GTK_ACCESSIBLE_PROPERTY_VALUE_NOW, a.range->now, -1);
  if (!native_checkable(control)) {
    if (a.checked)
      gtk_accessible_update_state(acc, GTK_ACCESSIBLE_STATE_CHECKED,
                                  *a.checked ? GTK_ACCESSIBLE_TRISTATE_TRUE : GTK_ACCESSIBLE_TRISTATE_FALSE, -1);
    else
      gtk_accessible_reset_state(acc, GTK_ACCESSIBLE_STATE_CHECKED);
  }
  set_flag_state(acc, GTK_ACCESSIBLE_STATE_SELECTED, a.selected);
  set_flag_state(acc, GTK_ACCESSIBLE_STATE_EXPANDED, a.expanded);
  // Hidden takes the subtree along; the view itself stays drawn.
  gtk_accessible_update_state(GTK_ACCESSIBLE(w), GTK_ACCESSIBLE_STATE_HIDDEN, a.hidden ? TRUE : FALSE, -1);
  reapply_accessible(*vs);
}

void Gtk::announce(std::string_view text, bool) {
  check_main();
  state_->announcements.emplace_back(text);
  GtkWindow* window = nullptr;
  for (auto& [_, rec] : windows_)
    if (rec.window && gtk_window_is_active(GTK_WINDOW(rec.window))) window = GTK_WINDOW(rec.window);
  if (!window)
    if (const WindowRecord* primary = window_record(qiv_spec::NodeId::none()); primary && primary->window)
      window = GTK_WINDOW(primary->window);
  if (!window) return;
  GtkWidget* target = announcement_target(window);
  give_back_announcement(*state_);
  auto* acc = GTK_ACCESSIBLE(target);
  gtk_accessible_update_property(acc, GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, "", -1);
  gtk_accessible_update_property(acc, GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, valid(text).c_str(), -1);
  state_->announced_on = target;
  g_object_add_weak_pointer(G_OBJECT(target), reinterpret_cast<gpointer*>(&state_->announced_on));
  if (!g_object_get_data(G_OBJECT(window), "qiv-announcing")) {
    g_object_set_data(G_OBJECT(window), "qiv-announcing", GINT_TO_POINTER(1));
    g_signal_connect(window, "notify::focus-widget", G_CALLBACK(on_focus_widget), nullptr);
  }
}

}  // namespace qiv_toolkit_gtk
