// The picker, by style: a GtkDropDown on a GtkStringList (separators drawn by its list
// factory), a "linked" box of grouped GtkToggleButtons, or a vertical box (spacing 4) of
// grouped GtkCheckButtons. The user's choice sends Selected with the index; nothing selected
// sends nothing.
//
// Engine changes run with the view's events held, and a new list of titles is followed by
// the index again: replacing a GtkDropDown's model selects 0, which must not read as the
// user's choice (a relocalized language picker would switch back to the first language).
#include <algorithm>

#include "qiv_process/ffi_guard.hpp"
#include "renderers.hpp"

namespace qiv_toolkit_gtk {
namespace {

namespace p = qiv_spec::props;
using Style = p::PickerStyle;

// Per-widget state, reached through data_of. The titles, index and separators are stored here so
// that a patch carrying only some of them can be combined with what earlier patches set.
struct PickerData {
  Style style = Style::Menu;
  std::vector<std::string> titles;
  // Last index set by a patch or picked by the user. It may lie past the titles; it is then kept
  // and tried again when new titles arrive.
  std::optional<std::uint64_t> selected;
  // Row indices that get a line above them.
  std::vector<std::uint64_t> separators;
  // Stays null for the button styles.
  GtkStringList* model = nullptr;  // menu: owned by the drop-down
  // Same order as titles, so a button's position is its index. The box holds the references.
  std::vector<GtkWidget*> buttons;  // segments or radio buttons
};

PickerData& data_of(GtkWidget* w) { return renderer_data<PickerData>(w); }

// ---- menu

bool has_separator_before(GtkWidget* dropdown, guint position) {
  // Row 0 never gets a line: separators {0, 2} draw one only above the third row.
  const auto& s = data_of(dropdown).separators;
  return position > 0 && std::find(s.begin(), s.end(), position) != s.end();
}

// Builds an empty row. list_bind finds the separator and the label by their order in the box, so
// the separator must stay first.
void list_setup(GtkSignalListItemFactory*, GtkListItem* item, gpointer) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_append(GTK_BOX(box), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL));
  GtkWidget* label = gtk_label_new(nullptr);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_box_append(GTK_BOX(box), label);
  gtk_list_item_set_child(item, box);
}

// GTK reuses row widgets for other items, so both the text and the separator's visibility are set
// on every bind, including hiding a line left by the previous item.
void list_bind(GtkSignalListItemFactory*, GtkListItem* item, gpointer dropdown) {
  qiv_process::guard([&] {
    GtkWidget* box = gtk_list_item_get_child(item);
    GtkWidget* separator = gtk_widget_get_first_child(box);
    GtkWidget* label = gtk_widget_get_next_sibling(separator);
    auto* string = GTK_STRING_OBJECT(gtk_list_item_get_item(item));
    gtk_label_set_text(GTK_LABEL(label), string ? gtk_string_object_get_string(string) : "");
    gtk_widget_set_visible(separator, has_separator_before(GTK_WIDGET(dropdown), gtk_list_item_get_position(item)));
  });
}

void on_selected(GObject* dropdown, GParamSpec*, gpointer) {
  qiv_process::guard([&] {
    ViewState* vs = reporting(GTK_WIDGET(dropdown));
    if (!vs) return;
    guint index = gtk_drop_down_get_selected(GTK_DROP_DOWN(dropdown));
    if (index == GTK_INVALID_LIST_POSITION) return;
    // Stored before the event goes out, so a later patch with titles but no index restores the
    // user's choice.
    data_of(vs->widget).selected = index;
    emit_event(vs->node, qiv_spec::ev::Selected{index});
  });
}

// ---- segments and radio buttons

void on_toggled(GtkWidget* button, gpointer widget) {
  qiv_process::guard([&] {
    ViewState* vs = reporting(GTK_WIDGET(widget));
    if (!vs) return;
    bool active = GTK_IS_TOGGLE_BUTTON(button) ? gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button))
                                               : gtk_check_button_get_active(GTK_CHECK_BUTTON(button));
    // Moving from button 0 to button 2 fires "toggled" on both; only button 2 gets past this
    // check, so one Selected is sent.
    if (!active) return;  // the one turned off by the group
    auto& d = data_of(vs->widget);
    auto it = std::find(d.buttons.begin(), d.buttons.end(), button);
    if (it == d.buttons.end()) return;
    d.selected = static_cast<std::uint64_t>(it - d.buttons.begin());
    emit_event(vs->node, qiv_spec::ev::Selected{*d.selected});
  });
}

// Replaces all buttons after a change of titles. The new ones start switched off, so apply calls
// select_button afterwards.
void rebuild_buttons(ViewState& vs) {
  auto& d = data_of(vs.widget);
  for (GtkWidget* b : d.buttons) gtk_box_remove(GTK_BOX(vs.widget), b);
  d.buttons.clear();
  for (const auto& title : d.titles) {
    GtkWidget* b = d.style == Style::Segmented ? gtk_toggle_button_new_with_label(title.c_str())
                                               : gtk_check_button_new_with_label(title.c_str());
    // The first button has nothing to join; each later one joins its group, which makes the choice
    // exclusive.
    if (!d.buttons.empty()) {
      if (d.style == Style::Segmented) gtk_toggle_button_set_group(GTK_TOGGLE_BUTTON(b), GTK_TOGGLE_BUTTON(d.buttons.front()));
      else gtk_check_button_set_group(GTK_CHECK_BUTTON(b), GTK_CHECK_BUTTON(d.buttons.front()));
    }
    // The box is passed as user data because the view belongs to it, not to the single button.
    g_signal_connect(b, "toggled", G_CALLBACK(on_toggled), vs.widget);
    gtk_box_append(GTK_BOX(vs.widget), b);
    d.buttons.push_back(b);
  }
}

void select_button(PickerData& d) {
  if (!d.selected || *d.selected >= d.buttons.size()) return;  // an index past the options changes nothing
  // Switching this button on makes its group switch off the previous one.
  GtkWidget* b = d.buttons[*d.selected];
  if (d.style == Style::Segmented) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(b), TRUE);
  else gtk_check_button_set_active(GTK_CHECK_BUTTON(b), TRUE);
}

// ---- renderer

GtkWidget* create(const qiv_spec::Props& props, GtkWidget**) {
  // The style decides the widget type, so it is read only here; apply ignores it in later patches.
  Style style = props.get<p::PickerPatch>()->style.value_or(Style::Menu);
  GtkWidget* w;
  if (style == Style::Menu) {
    GtkStringList* model = gtk_string_list_new(nullptr);
    w = gtk_drop_down_new(G_LIST_MODEL(model), nullptr);  // takes the model
  } else if (style == Style::Segmented) {
    w = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_add_css_class(w, "linked");
  } else {
    w = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  }
  data_of(w).style = style;
  return w;
}

// Only the menu is wired here; buttons get their handlers in rebuild_buttons, as they are made
// anew with each list of titles.
void connect(ViewState& vs) {
  auto& d = data_of(vs.widget);
  if (d.style != Style::Menu) return;
  GtkDropDown* dropdown = GTK_DROP_DOWN(vs.widget);
  d.model = GTK_STRING_LIST(gtk_drop_down_get_model(dropdown));
  GtkListItemFactory* factory = gtk_signal_list_item_factory_new();
  g_signal_connect(factory, "setup", G_CALLBACK(list_setup), nullptr);
  g_signal_connect(factory, "bind", G_CALLBACK(list_bind), vs.widget);
  // The list factory serves only the popup rows, so the closed drop-down shows no separators.
  gtk_drop_down_set_list_factory(dropdown, factory);
  // The drop-down holds its own reference to the factory.
  g_object_unref(factory);
  g_signal_connect(vs.widget, "notify::selected", G_CALLBACK(on_selected), nullptr);
}

// Fields absent from the patch keep their stored values. Separators and index are stored before
// the model changes, so rows bound from then on see the new separators.
void apply(ViewState& vs, const qiv_spec::Props& props) {
  const auto* pk = props.get<p::PickerPatch>();
  auto& d = data_of(vs.widget);
  if (pk->separators) d.separators = *pk->separators;
  if (pk->selected) d.selected = *pk->selected;
  if (pk->titles) {
    d.titles = *pk->titles;
    if (d.style == Style::Menu) {
      // Borrowed pointers into d.titles, ended by a null as the splice requires; the string list
      // copies the text.
      std::vector<const char*> strings;
      for (const auto& t : d.titles) strings.push_back(t.c_str());
      strings.push_back(nullptr);
      gtk_string_list_splice(d.model, 0, g_list_model_get_n_items(G_LIST_MODEL(d.model)), strings.data());
    } else {
      rebuild_buttons(vs);
    }
  }
  // After a new model the index is applied again, whatever the patch carried.
  if (pk->titles || pk->selected) {
    if (d.style == Style::Menu) {
      // With index 2, a list cut to two titles is left as GTK has it, while one of three titles
      // gets its last row selected.
      if (d.selected && *d.selected < d.titles.size())
        gtk_drop_down_set_selected(GTK_DROP_DOWN(vs.widget), static_cast<guint>(*d.selected));
    } else {
      select_button(d);
    }
  }
  if (pk->separators && d.model) g_list_model_items_changed(G_LIST_MODEL(d.model), 0, 0, 0);
  if (pk->enabled) gtk_widget_set_sensitive(vs.widget, *pk->enabled);
}

qiv_geometry::Size measure(ViewState& vs, qiv_spec::SizeProposal) { return fitting_at_least(vs.widget, 60, 22); }

// Asks the widgets rather than d.selected, so the snapshot tells what is really shown. With titles
// A and B and the second one on, title is "B" and value is "1"; with nothing on, out is left
// untouched.
void read_native(ViewState& vs, qiv_spec::NativeSnapshot& out) {
  auto& d = data_of(vs.widget);
  std::optional<std::size_t> shown;
  if (d.style == Style::Menu) {
    guint i = gtk_drop_down_get_selected(GTK_DROP_DOWN(vs.widget));
    if (i != GTK_INVALID_LIST_POSITION) shown = i;
  } else {
    for (std::size_t i = 0; i < d.buttons.size(); ++i) {
      GtkWidget* b = d.buttons[i];
      bool on = GTK_IS_TOGGLE_BUTTON(b) ? gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(b))
                                        : gtk_check_button_get_active(GTK_CHECK_BUTTON(b));
      if (on) shown = i;
    }
  }
  if (shown && *shown < d.titles.size()) {
    out.title = d.titles[*shown];
    out.value = std::to_string(*shown);
  }
}

}  // namespace

// For a menu, connect must run before apply, which splices into the model that connect stores.
Renderer picker_renderer() { return {typeid(p::PickerPatch), create, connect, apply, measure, nullptr, nullptr, read_native}; }

}  // namespace qiv_toolkit_gtk
