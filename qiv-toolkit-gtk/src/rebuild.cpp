// Replacing a widget by one of another class in the same place: a text field switched to or
// from secure entry (GtkEntry ↔ GtkPasswordEntry). What the engine set on the old widget
// moves to the new one, except the tooltip, which the tree sets again.
#include "internal.hpp"

namespace qiv_toolkit_gtk {

void connect_controls(ViewState& vs);  // controls.cpp

namespace {

void copy_entry_state(GtkWidget* from, GtkWidget* to) {
  gtk_editable_set_text(GTK_EDITABLE(to), editable_text(GTK_EDITABLE(from)).c_str());
  gtk_editable_set_alignment(GTK_EDITABLE(to), gtk_editable_get_alignment(GTK_EDITABLE(from)));
  gchar* placeholder = nullptr;
  g_object_get(from, "placeholder-text", &placeholder, nullptr);
  if (placeholder) g_object_set(to, "placeholder-text", placeholder, nullptr);
  g_free(placeholder);
  if (GTK_IS_ENTRY(from) && GTK_IS_ENTRY(to)) gtk_entry_set_has_frame(GTK_ENTRY(to), gtk_entry_get_has_frame(GTK_ENTRY(from)));
  gtk_widget_set_sensitive(to, gtk_widget_get_sensitive(from));
  gtk_widget_set_direction(to, gtk_widget_get_direction(from));
  gtk_widget_set_opacity(to, gtk_widget_get_opacity(from));
  gtk_widget_set_cursor(to, gtk_widget_get_cursor(from));
  gtk_widget_set_halign(to, gtk_widget_get_halign(from));
  gtk_widget_set_valign(to, gtk_widget_get_valign(from));
}

}  // namespace

bool rebuild_for_patch(Gtk& gtk, Gtk::Handle& view, const qiv_spec::Props& patch) {
  const auto* f = patch.get<qiv_spec::props::TextFieldPatch>();
  GtkWidget* old = view.get();
  ViewState* vs = state_of(old);
  if (!f || !f->secure || !vs || vs->builtin != qiv_spec::Builtin::TextField || vs->placeholder) return false;
  if (*f->secure == static_cast<bool>(GTK_IS_PASSWORD_ENTRY(old))) return false;

  GtkWidget* fresh = *f->secure ? gtk_password_entry_new() : gtk_entry_new();
  if (*f->secure) protect_secret(fresh);
  Gtk::Handle handle(fresh);
  copy_entry_state(old, fresh);
  ViewState& ns = attach_state(fresh);
  ns.node = vs->node;
  ns.kind = vs->kind;
  ns.builtin = vs->builtin;
  ns.frame = vs->frame;
  ns.placed = vs->placed;
  ns.transform = vs->transform;
  ns.hit_slop = vs->hit_slop;
  ns.context_menu = vs->context_menu;
  ns.context_menu_fn = vs->context_menu_fn;
  connect_controls(ns);

  bool had_focus = gtk_widget_has_focus(old) || gtk_widget_is_focus(old) ||
                   (gtk_widget_get_root(old) && gtk_root_get_focus(gtk_widget_get_root(old)) &&
                    gtk_widget_is_ancestor(gtk_root_get_focus(gtk_widget_get_root(old)), old));
  if (GtkWidget* parent = gtk_widget_get_parent(old); parent && is_frame(parent)) {
    gtk_widget_insert_after(fresh, parent, old);
    gtk_widget_set_child_visible(fresh, gtk_widget_get_child_visible(old));
    gtk_widget_unparent(old);
    gtk_widget_queue_allocate(parent);
  }
  // Controllers were added to the old widget: add them again through the same operations.
  gtk.set_a11y(handle, vs->a11y);
  if (vs->accessible) gtk.set_accessible(handle, vs->kind, *vs->accessible);
  for (qiv_spec::GestureKind kind : vs->gestures) gtk.enable_gesture(handle, ns.node, kind);
  if (vs->focusable) gtk.set_focusable(handle, ns.node, true);
  if (vs->drag_region) gtk.set_drag_region(handle, true);
  if (!ns.context_menu.empty() || ns.context_menu_fn) gtk.set_context_menu_fn(handle, ns.node, ns.context_menu_fn);
  // The old widget will not report anything more for the node.
  vs->node = qiv_spec::NodeId::none();
  ++vs->suppress;
  view = std::move(handle);
  if (had_focus) gtk_widget_grab_focus(fresh);
  return true;
}

}  // namespace qiv_toolkit_gtk
