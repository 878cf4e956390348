// "qiv.nav_menu": a GtkListBox with the "navigation-sidebar" style class in a scrolled window.
// Each engine row node is the child of one list box row; header rows are neither selectable
// nor activatable; activation takes a double click (or Return); movable item rows can be
// dragged, the drop reported as ListReorder in display rows.
#include <algorithm>

#include "internal.hpp"
#include "list_views.hpp"
#include "qiv_localization/catalog.hpp"
#include "qiv_process/ffi_guard.hpp"

namespace qiv_toolkit_gtk {
namespace {

// Keeps a navigation sidebar in step with the engine and turns the user's clicks, activations and
// drops into events. The data hangs on the scrolled window, which is the widget the public
// functions take; the signal handlers get the same widget and look the data up from it. Engine
// nodes arrive through insert and remove, while titles, header flags and the selection arrive
// through nav_menu_apply, matched to the rows by position. The second half manages a navigation's
// back button, created on first need and found again through a quark.
struct MenuData {
  qiv_spec::NodeId node = qiv_spec::NodeId::none();
  GtkWidget* box = nullptr;  // the GtkListBox
  // Indexed by display row, headers included. An item index is a different number: with one header
  // on top, item 0 sits in row 1.
  std::vector<qiv_spec::props::NavMenuRow> rows;
  std::optional<std::size_t> selected;  // item index
  // Above 0 while apply_selection changes the list box, which keeps on_row_selected quiet.
  int engine = 0;
};

GQuark menu_quark() {
  static GQuark q = g_quark_from_static_string("qiv-nav-menu");
  return q;
}

// Gives null for a widget that carries no menu data, so it also serves as the test for being a
// menu.
MenuData* data_of(GtkWidget* w) { return w ? static_cast<MenuData*>(g_object_get_qdata(G_OBJECT(w), menu_quark())) : nullptr; }

// The list box can hold more rows than there are descriptions, as nodes and descriptions arrive in
// separate calls; such a row gives null.
const qiv_spec::props::NavMenuRow* row_info(MenuData& d, GtkListBoxRow* row) {
  if (!row) return nullptr;
  const int i = gtk_list_box_row_get_index(row);
  return i >= 0 && static_cast<std::size_t>(i) < d.rows.size() ? &d.rows[static_cast<std::size_t>(i)] : nullptr;
}

void on_row_selected(GtkListBox*, GtkListBoxRow* row, gpointer menu) {
  qiv_process::guard([&] {
    MenuData* d = data_of(GTK_WIDGET(menu));
    // A null row means the selection was cleared. That is not reported, and the stored selection
    // stays as it was.
    if (!d || d->engine > 0 || !row) return;
    const auto* info = row_info(*d, row);
    if (!info || info->header) return;
    // Stored before the event goes out, so whatever runs in response already finds the new choice.
    d->selected = info->item;
    emit_event(d->node, qiv_spec::ev::Selected{info->item});
  });
}

void on_row_activated(GtkListBox*, GtkListBoxRow* row, gpointer menu) {
  qiv_process::guard([&] {
    MenuData* d = data_of(GTK_WIDGET(menu));
    if (!d) return;
    const auto* info = row_info(*d, row);
    if (info && !info->header) emit_event(d->node, qiv_spec::ev::RowActivated{info->item});
  });
}

// Runs as a drag begins, and returning null stops it. The row's place and its movable flag are
// looked up at that moment, since both may have changed after the row was inserted.
GdkContentProvider* on_drag_prepare(GtkDragSource*, double, double, gpointer row) {
  return qiv_process::guard(static_cast<GdkContentProvider*>(nullptr), [&]() -> GdkContentProvider* {
    GtkWidget* menu = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(row), "qiv-nav-menu"));
    MenuData* d = data_of(menu);
    if (!d) return nullptr;
    const auto* info = row_info(*d, GTK_LIST_BOX_ROW(row));
    if (!info || info->header || !info->movable) return nullptr;
    // The payload is the display row, headers counted, such as "qiv-nav-row:4".
    std::string text = "qiv-nav-row:" + std::to_string(gtk_list_box_row_get_index(GTK_LIST_BOX_ROW(row)));
    return gdk_content_provider_new_typed(G_TYPE_STRING, text.c_str());
  });
}

// Only reports the wish to reorder; the rows stay where they are until the engine moves them. The
// prefix tells a row's payload from other text dropped on the list.
gboolean on_drop(GtkDropTarget*, const GValue* value, double, double y, gpointer menu) {
  return qiv_process::guard(FALSE, [&]() -> gboolean {
    MenuData* d = data_of(GTK_WIDGET(menu));
    if (!d || !G_VALUE_HOLDS_STRING(value)) return FALSE;
    const char* text = g_value_get_string(value);
    if (!text || !g_str_has_prefix(text, "qiv-nav-row:")) return FALSE;
    // 12 is the length of the prefix, so the number starts there.
    const std::size_t from = std::strtoull(text + 12, nullptr, 10);
    // A drop below the last row means the end of the list.
    std::size_t to = d->rows.size();
    if (GtkListBoxRow* row = gtk_list_box_get_row_at_y(GTK_LIST_BOX(d->box), static_cast<int>(y))) {
      graphene_rect_t r;
      const int index = gtk_list_box_row_get_index(row);
      to = static_cast<std::size_t>(index);
      // The lower half of a row means the gap after it. For row 3 at y 90 with height 30, a drop
      // at 100 gives 3 and one at 110 gives 4. The gap is counted with the dragged row still in
      // its old place.
      if (gtk_widget_compute_bounds(GTK_WIDGET(row), d->box, &r) && y > r.origin.y + r.size.height / 2) ++to;
    }
    emit_event(d->node, qiv_spec::ev::ListReorder{from, to});
    return TRUE;
  });
}

// Goes from list box row to host frame to the host's first child, which is the engine's node. This
// works only while the child is still parented there.
GtkListBoxRow* row_with_child(MenuData& d, GtkWidget* child) {
  for (GtkWidget* r = gtk_widget_get_first_child(d.box); r; r = gtk_widget_get_next_sibling(r)) {
    if (!GTK_IS_LIST_BOX_ROW(r)) continue;
    GtkWidget* host = gtk_list_box_row_get_child(GTK_LIST_BOX_ROW(r));
    if (host && gtk_widget_get_first_child(host) == child) return GTK_LIST_BOX_ROW(r);
  }
  return nullptr;
}

// Walks the rows until GTK has none at the index. Flags and style class are set both ways, because
// a row can turn from header to item or back. Rows without a description are treated as items with
// an empty name.
void apply_rows(MenuData& d) {
  for (int i = 0;; ++i) {
    GtkListBoxRow* row = gtk_list_box_get_row_at_index(GTK_LIST_BOX(d.box), i);
    if (!row) break;
    const bool header = static_cast<std::size_t>(i) < d.rows.size() && d.rows[static_cast<std::size_t>(i)].header;
    gtk_list_box_row_set_selectable(row, !header);
    gtk_list_box_row_set_activatable(row, !header);
    if (header) gtk_widget_add_css_class(GTK_WIDGET(row), "qiv-nav-header");
    else gtk_widget_remove_css_class(GTK_WIDGET(row), "qiv-nav-header");
    gtk_accessible_update_property(GTK_ACCESSIBLE(row), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   static_cast<std::size_t>(i) < d.rows.size() ? d.rows[static_cast<std::size_t>(i)].title.c_str() : "",
                                   -1);
  }
}

void apply_selection(MenuData& d) {
  // GTK emits "row-selected" during the calls below; without the count, the engine's own choice
  // would come back to it as the user's.
  ++d.engine;
  GtkListBoxRow* chosen = nullptr;
  // Translates the item index into a display row: with a header, item 0 and item 1, selecting item
  // 1 chooses row 2. Should two rows carry the same item, the last one wins.
  if (d.selected)
    for (std::size_t i = 0; i < d.rows.size(); ++i)
      if (!d.rows[i].header && d.rows[i].item == *d.selected) chosen = gtk_list_box_get_row_at_index(GTK_LIST_BOX(d.box), static_cast<int>(i));
  // A selected item that has no row leaves nothing selected in the list, but d.selected is kept
  // and can match once new rows arrive.
  if (chosen) gtk_list_box_select_row(GTK_LIST_BOX(d.box), chosen);
  else gtk_list_box_unselect_all(GTK_LIST_BOX(d.box));
  --d.engine;
}

}  // namespace

GtkWidget* nav_menu_new(qiv_spec::NodeId node) {
  GtkWidget* scrolled = gtk_scrolled_window_new();
  // No horizontal scrolling, so the menu is at least as wide as its rows need; vertically it
  // scrolls when they do not fit.
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  GtkWidget* box = gtk_list_box_new();
  gtk_widget_add_css_class(box, "navigation-sidebar");
  gtk_list_box_set_selection_mode(GTK_LIST_BOX(box), GTK_SELECTION_SINGLE);
  gtk_list_box_set_activate_on_single_click(GTK_LIST_BOX(box), FALSE);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), box);
  // The list is heard by the name the engine gives the sidebar, never as "GtkListBox".
  gtk_accessible_update_relation(GTK_ACCESSIBLE(box), GTK_ACCESSIBLE_RELATION_LABELLED_BY, scrolled, nullptr, -1);
  auto* d = new MenuData();
  d->node = node;
  d->box = box;
  // The scrolled window owns the data and deletes it when it goes away.
  g_object_set_qdata_full(G_OBJECT(scrolled), menu_quark(), d, [](gpointer p) { delete static_cast<MenuData*>(p); });
  g_signal_connect(box, "row-selected", G_CALLBACK(on_row_selected), scrolled);
  g_signal_connect(box, "row-activated", G_CALLBACK(on_row_activated), scrolled);
  GtkDropTarget* drop = gtk_drop_target_new(G_TYPE_STRING, GDK_ACTION_MOVE);
  g_signal_connect(drop, "drop", G_CALLBACK(on_drop), scrolled);
  // The widget takes ownership of the controller, so it is not released here.
  gtk_widget_add_controller(box, GTK_EVENT_CONTROLLER(drop));
  return scrolled;
}

bool is_nav_menu(GtkWidget* widget) { return data_of(widget) != nullptr; }

// Also moves a child that is already in the menu: its old row goes first, so index counts the
// display rows without it. The caller must hold a reference to the child, as unparenting drops the
// parent's.
void nav_menu_insert(GtkWidget* menu, GtkWidget* child, std::size_t index) {
  MenuData* d = data_of(menu);
  if (!d) return;
  if (GtkListBoxRow* old = row_with_child(*d, child)) {
    // The child leaves before its row is removed, so that it is not torn down together with the
    // host.
    gtk_widget_unparent(child);
    gtk_list_box_remove(GTK_LIST_BOX(d->box), GTK_WIDGET(old));
  } else if (gtk_widget_get_parent(child)) {
    gtk_widget_unparent(child);
  }
  GtkWidget* host = qiv_frame_new(GTK_ACCESSIBLE_ROLE_GROUP);
  ViewState& hs = attach_state(host);
  hs.document = host;
  hs.row_host = true;
  gtk_widget_insert_before(child, host, nullptr);
  GtkWidget* row = gtk_list_box_row_new();
  gtk_list_box_row_set_child(GTK_LIST_BOX_ROW(row), host);
  // on_drag_prepare gets only the row and finds the menu through this pointer, which holds no
  // reference.
  g_object_set_data(G_OBJECT(row), "qiv-nav-menu", menu);
  GtkDragSource* drag = gtk_drag_source_new();
  gtk_drag_source_set_actions(drag, GDK_ACTION_MOVE);
  g_signal_connect(drag, "prepare", G_CALLBACK(on_drag_prepare), row);
  gtk_widget_add_controller(row, GTK_EVENT_CONTROLLER(drag));
  gtk_list_box_insert(GTK_LIST_BOX(d->box), row, static_cast<int>(index));
  // The insertion shifts the rows after it, so descriptions are matched to positions again for the
  // whole list.
  apply_rows(*d);
}

void nav_menu_remove(GtkWidget* menu, GtkWidget* child) {
  MenuData* d = data_of(menu);
  if (!d) return;
  // The row has to be found before the child is unparented; afterwards the search could no longer
  // match it.
  GtkListBoxRow* row = row_with_child(*d, child);
  gtk_widget_unparent(child);
  if (row) gtk_list_box_remove(GTK_LIST_BOX(d->box), GTK_WIDGET(row));
}

void nav_menu_apply(GtkWidget* menu, const qiv_spec::props::NavMenuPatch& patch) {
  MenuData* d = data_of(menu);
  if (!d) return;
  if (patch.rows) {
    // Rows come before the selection, which is looked up in them. New rows alone also reapply the
    // selection, because the same item may now stand in another row.
    d->rows = *patch.rows;
    apply_rows(*d);
  }
  if (patch.selected) d->selected = *patch.selected;
  if (patch.rows || patch.selected) apply_selection(*d);
}

// ---- the navigation's back button

namespace {

// One key with two uses: on the navigation it points to the button, and on the button to itself.
GQuark back_quark() {
  static GQuark q = g_quark_from_static_string("qiv-nav-back");
  return q;
}

GtkWidget* back_button_of(GtkWidget* nav) {
  return nav ? static_cast<GtkWidget*>(g_object_get_qdata(G_OBJECT(nav), back_quark())) : nullptr;
}

}  // namespace

// The button is created the first time going back is possible; after that it is only shown or
// hidden.
void nav_set_can_go_back(GtkWidget* nav, bool can) {
  GtkWidget* button = back_button_of(nav);
  if (!button) {
    if (!can) return;
    button = gtk_button_new();
    gtk_widget_add_css_class(button, "flat");
    // The button shows just an icon, so this name serves as both tooltip and accessible label.
    const std::string name = qiv_localization::t("qiv_back");
    gtk_widget_set_tooltip_text(button, name.c_str());
    gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL, name.c_str(), -1);
    g_object_set_qdata(G_OBJECT(button), back_quark(), button);
    g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton* b, gpointer) {
                       qiv_process::guard([&] {
                         // The node is read from the button's parent at the time of the click, so
                         // the handler keeps no pointer to the navigation.
                         ViewState* s = state_of(gtk_widget_get_parent(GTK_WIDGET(b)));
                         if (s) emit_event(s->node, qiv_spec::ev::NavCommand{0});
                       });
                     }),
                     nullptr);
    // Drawn over the pages and picked before them: the last child. The nav frame owns it.
    gtk_widget_insert_before(button, nav, nullptr);
    g_object_set_qdata(G_OBJECT(nav), back_quark(), button);
  }
  // Its arrow points the way back in the navigation's direction.
  const bool rtl = gtk_widget_get_direction(nav) == GTK_TEXT_DIR_RTL;
  gtk_button_set_icon_name(GTK_BUTTON(button), rtl ? "go-previous-symbolic-rtl" : "go-previous-symbolic");
  gtk_widget_set_visible(button, can);
  gtk_widget_queue_allocate(nav);
}

bool is_nav_back_button(GtkWidget* widget) {
  return widget && g_object_get_qdata(G_OBJECT(widget), back_quark()) == widget;
}

GtkWidget* nav_back_button(GtkWidget* nav) { return back_button_of(nav); }

void nav_back_allocate(GtkWidget* nav, GtkWidget* button, int width) {
  // At the detail's leading top corner: beside the sidebar when it is shown.
  if (!gtk_widget_get_visible(button)) return;
  int min_w = 0, nat_w = 0, min_h = 0, nat_h = 0;
  // The button gets its minimum size, with the height measured for that minimum width.
  gtk_widget_measure(button, GTK_ORIENTATION_HORIZONTAL, -1, &min_w, &nat_w, nullptr, nullptr);
  gtk_widget_measure(button, GTK_ORIENTATION_VERTICAL, min_w, &min_h, &nat_h, nullptr, nullptr);
  const bool rtl = gtk_widget_get_direction(nav) == GTK_TEXT_DIR_RTL;
  constexpr int kMargin = 6;
  double edge = rtl ? width : 0;
  for (GtkWidget* c = gtk_widget_get_first_child(nav); c; c = gtk_widget_get_next_sibling(c)) {
    ViewState* s = state_of(c);
    // A sidebar that is hidden, not yet placed or without width does not push the button aside.
    if (!s || !s->placed || !is_nav_menu(c) || !gtk_widget_get_child_visible(c) || s->frame.width() <= 0) continue;
    edge = rtl ? s->frame.x() : s->frame.x() + s->frame.width();
  }
  // Left to right, a sidebar from 0 to 220 puts the button at 226. Right to left, with the sidebar
  // starting at 580 and a button 34 wide, it lands at 580 - 6 - 34 = 540. The clamp below keeps it
  // from starting left of the frame.
  const double x = rtl ? edge - kMargin - min_w : edge + kMargin;
  graphene_point_t at = GRAPHENE_POINT_INIT(static_cast<float>(std::max(0.0, x)), static_cast<float>(kMargin));
  gtk_widget_allocate(button, min_w, min_h, -1, gsk_transform_translate(nullptr, &at));
}

}  // namespace qiv_toolkit_gtk
