#pragma once
// The native list, outline and sidebar views (list_view.cpp, tree_view.cpp, nav_menu.cpp) and
// the cell hosts they share.

#include <gtk/gtk.h>

#include <cstdint>
#include <optional>
#include <unordered_map>

#include "qiv_spec/list_patches.hpp"
#include "qiv_spec/list_source.hpp"
#include "qiv_spec/node_id.hpp"
#include "qiv_spec/platform_records.hpp"

namespace qiv_toolkit_gtk {

// Row items by token, each alive while GTK holds it (one object per token meanwhile).
class ItemPool {
 public:
  ItemPool() = default;
  ItemPool(const ItemPool&) = delete;
  ItemPool& operator=(const ItemPool&) = delete;
  ~ItemPool();
  GObject* get(std::uint64_t token, std::uint8_t kind);  // a new reference
  void forget(GObject* gone);

 private:
  std::unordered_map<std::uint64_t, GObject*> items_;
};
std::uint64_t row_item_token(gpointer item);

// A cell host: a QivFrame that measures as the engine's cell height (24 until it has one).
GtkWidget* make_cell_host();
bool is_cell_host(GtkWidget* widget);

// ---- lists
GtkWidget* list_view_new(qiv_spec::NodeId node, GtkAccessibleRole role);  // the scrolled window
bool is_list_view(GtkWidget* widget);
GtkWidget* list_view_inner(GtkWidget* scrolled);
void attach_cell_input(GtkWidget* view, GtkWidget* host);
GtkWidget* list_view_of_cell(GtkWidget* host);
void list_attach(GtkWidget* scrolled, qiv_spec::ListSource source);
void list_apply(GtkWidget* scrolled, const qiv_spec::props::ListPatch& patch);
void list_scroll_to(GtkWidget* scrolled, std::size_t row, qiv_spec::ScrollAlign align);
// The destination a drag of row `from` dropped at `position` (0 ... rows) asks the guard for.
std::size_t list_drop_destination(std::size_t from, std::size_t position, std::size_t rows);
// The display row a bound cell shows.
std::optional<std::size_t> list_cell_position(GtkWidget* host);

// ---- outlines
GtkWidget* tree_view_new(qiv_spec::NodeId node);
bool is_tree_view(GtkWidget* widget);
void tree_attach(GtkWidget* scrolled, qiv_spec::TreeSource source);
void tree_apply(GtkWidget* scrolled, const qiv_spec::props::TreePatch& patch);

// ---- the navigation sidebar
GtkWidget* nav_menu_new(qiv_spec::NodeId node);
bool is_nav_menu(GtkWidget* widget);
// The engine's row nodes become the list box's rows.
void nav_menu_insert(GtkWidget* menu, GtkWidget* child, std::size_t index);
void nav_menu_remove(GtkWidget* menu, GtkWidget* child);
void nav_menu_apply(GtkWidget* menu, const qiv_spec::props::NavMenuPatch& patch);

// ---- the navigation's back button: a child of the "qiv.nav" frame that the engine does not
// place (it sends NavCommand 0); hidden until the navigation can go back.
void nav_set_can_go_back(GtkWidget* nav, bool can);
bool is_nav_back_button(GtkWidget* widget);
GtkWidget* nav_back_button(GtkWidget* nav);
void nav_back_allocate(GtkWidget* nav, GtkWidget* button, int width);

}  // namespace qiv_toolkit_gtk

namespace qiv_toolkit_gtk {
// ---- the standard row: [icon, title, flag mark]
GtkWidget* list_item_new();
void list_item_apply(GtkWidget* item, const qiv_spec::props::ListItemPatch& patch);
}  // namespace qiv_toolkit_gtk
