// "qiv.list_item": a box of an icon, the title and a flag mark. Built-in symbols show their
// Adwaita symbolic icons; other names are asset images.
#include <algorithm>
#include <charconv>
#include <string>

#include "internal.hpp"
#include "list_views.hpp"
#include "qiv_spec/symbol.hpp"

namespace qiv_toolkit_gtk {
namespace {

// Shows the named icon, or hides the image for an empty name. A name starting with "qiv_symbol_"
// (11 characters) has that prefix cut off and the rest compared with the symbol table, whose dots
// are read as underscores: "qiv_symbol_a_b" matches an entry "a.b". A name that matches nothing
// goes to GTK as it is.
void set_icon(GtkImage* image, const std::string& name) {
  if (name.empty()) {
    gtk_widget_set_visible(GTK_WIDGET(image), FALSE);
    return;
  }
  std::string icon = name;
  if (name.starts_with("qiv_symbol_")) {
    std::string symbol = name.substr(11);
    for (auto& info : qiv_spec::symbols()) {
      std::string as_image(info.name);
      for (char& c : as_image)
        if (c == '.') c = '_';
      // A matching symbol that has no GTK icon leaves the given name in place.
      if (as_image == symbol && !info.gtk_icon.empty()) icon = std::string(info.gtk_icon);
    }
  }
  gtk_image_set_from_icon_name(image, icon.c_str());
  gtk_widget_set_visible(GTK_WIDGET(image), TRUE);
}

}  // namespace

// The order icon, title, flag is fixed: list_item_apply finds the three by walking siblings, so a
// child added in between would shift them. Icon and flag start hidden until a patch shows them.
GtkWidget* list_item_new() {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_widget_set_size_request(box, -1, 28);
  GtkWidget* icon = gtk_image_new();
  gtk_widget_set_visible(icon, FALSE);
  GtkWidget* title = gtk_label_new(nullptr);
  gtk_label_set_xalign(GTK_LABEL(title), 0);
  gtk_label_set_ellipsize(GTK_LABEL(title), PANGO_ELLIPSIZE_END);
  // The title takes the spare width, which pushes the flag to the far end; text that does not fit
  // is ellipsized.
  gtk_widget_set_hexpand(title, TRUE);
  GtkWidget* flag = gtk_image_new_from_icon_name("starred-symbolic");
  gtk_widget_set_visible(flag, FALSE);
  gtk_box_append(GTK_BOX(box), icon);
  gtk_box_append(GTK_BOX(box), title);
  gtk_box_append(GTK_BOX(box), flag);
  return box;
}

// Applies the fields the patch carries and leaves the rest as they were. A widget that is not a
// box, or has fewer than three children, is left alone.
void list_item_apply(GtkWidget* item, const qiv_spec::props::ListItemPatch& p) {
  if (!GTK_IS_BOX(item)) return;
  GtkWidget* icon = gtk_widget_get_first_child(item);
  GtkWidget* title = icon ? gtk_widget_get_next_sibling(icon) : nullptr;
  GtkWidget* flag = title ? gtk_widget_get_next_sibling(title) : nullptr;
  if (!flag) return;
  if (p.title) {
    gtk_label_set_text(GTK_LABEL(title), p.title->c_str());
    // The label goes on the box, so the row as a whole is announced by its title.
    gtk_accessible_update_property(GTK_ACCESSIBLE(item), GTK_ACCESSIBLE_PROPERTY_LABEL, p.title->c_str(), -1);
  }
  if (p.icon) set_icon(GTK_IMAGE(icon), *p.icon);
  if (p.flag) gtk_widget_set_visible(flag, *p.flag);
  if (p.tint) {
    // The icon takes the tint; a provider per row keeps the colour with its image.
    auto* provider = gtk_css_provider_new();
    // Written with to_chars: GTK's numeric locale may use a decimal comma.
    auto channel = [](double v) { return std::to_string(static_cast<int>(std::clamp(v, 0.0, 1.0) * 255 + 0.5)); };
    // to_chars writes no terminating zero, so the string is built from the start and end pointers.
    // Colour channels become whole numbers: 0.5 gives 0.5 * 255 + 0.5 = 128.
    char alpha[32];
    auto end = std::to_chars(alpha, alpha + sizeof alpha, std::clamp(p.tint->a, 0.0, 1.0)).ptr;
    std::string css = "image { color: rgba(" + channel(p.tint->r) + "," + channel(p.tint->g) + "," + channel(p.tint->b) +
                      "," + std::string(alpha, end) + "); }";
    gtk_css_provider_load_from_data(provider, css.c_str(), -1);
    gtk_style_context_add_provider(gtk_widget_get_style_context(icon), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
  }
}

}  // namespace qiv_toolkit_gtk
