// The combo box: a GtkComboBoxText with an entry; the suggestions are its items.
//
//   entry "changed" (typing or choosing a suggestion) → TextChanged
#include "qiv_process/ffi_guard.hpp"
#include "renderers.hpp"

namespace qiv_toolkit_gtk {
namespace {

namespace p = qiv_spec::props;

// Shows an editable text field with a list of suggestions and reports edits to the engine. The
// renderer built at the end hands these functions out: create returns the combo and exposes its
// entry as the inner widget, connect listens on that entry, and apply writes just the fields a
// patch carries. The "changed" handler gets the combo as its user data, because the view's state
// is looked up from the combo and not from the entry.
GtkWidget* entry_of(GtkWidget* combo) { return gtk_combo_box_get_child(GTK_COMBO_BOX(combo)); }

void on_changed(GtkEditable* entry, gpointer combo) {
  qiv_process::guard([&] {
    if (ViewState* vs = reporting(GTK_WIDGET(combo))) emit_event(vs->node, qiv_spec::ev::TextChanged{gtk_editable_get_text(entry)});
  });
}

GtkWidget* create(const qiv_spec::Props&, GtkWidget** inner) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkWidget* combo = gtk_combo_box_text_new_with_entry();
  G_GNUC_END_IGNORE_DEPRECATIONS
  *inner = entry_of(combo);
  return combo;
}

void connect(ViewState& vs) { g_signal_connect(entry_of(vs.widget), "changed", G_CALLBACK(on_changed), vs.widget); }

void apply(ViewState& vs, const qiv_spec::Props& props) {
  const auto* c = props.get<p::ComboPatch>();
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  auto* combo = GTK_COMBO_BOX_TEXT(vs.widget);
  GtkWidget* entry = entry_of(vs.widget);
  if (c->suggestions) {
    // Removing the items keeps the entry's text.
    std::string text = gtk_editable_get_text(GTK_EDITABLE(entry));
    gtk_combo_box_text_remove_all(combo);
    for (const auto& s : *c->suggestions) gtk_combo_box_text_append_text(combo, s.c_str());
    // Setting the text emits "changed" and resets the cursor, so it is written back only when it
    // differs.
    if (text != gtk_editable_get_text(GTK_EDITABLE(entry))) gtk_editable_set_text(GTK_EDITABLE(entry), text.c_str());
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (c->text && *c->text != gtk_editable_get_text(GTK_EDITABLE(entry))) gtk_editable_set_text(GTK_EDITABLE(entry), c->text->c_str());
  if (c->placeholder && GTK_IS_ENTRY(entry)) gtk_entry_set_placeholder_text(GTK_ENTRY(entry), c->placeholder->c_str());
  if (c->enabled) gtk_widget_set_sensitive(vs.widget, *c->enabled);
}

qiv_geometry::Size measure(ViewState& vs, qiv_spec::SizeProposal proposal) {
  qiv_geometry::Size f = fitting_at_least(vs.widget, 160, 22);
  // A proposed width can widen the combo but not shrink it: with a fitted width of 160, a proposal
  // of 300 gives 300 and one of 100 gives 160. The proposed height is ignored.
  return {proposal.width ? std::max(*proposal.width, f.width) : f.width, f.height};
}

void read_native(ViewState& vs, qiv_spec::NativeSnapshot& out) { out.value = gtk_editable_get_text(GTK_EDITABLE(entry_of(vs.widget))); }

}  // namespace

Renderer combo_renderer() { return {typeid(p::ComboPatch), create, connect, apply, measure, nullptr, nullptr, read_native}; }

}  // namespace qiv_toolkit_gtk
