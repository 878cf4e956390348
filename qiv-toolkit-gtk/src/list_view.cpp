// "qiv.list": a GtkListView in a GtkScrolledWindow over our own model, which is at once the
// GListModel (row items, one per token) and the GtkSelectionModel (selection kept by token, so
// a moved row stays selected). Cells are QivFrame hosts that the engine adopts; they measure
// as the engine's cell height.
//
// Sections: row items · the model · cells and the factory · selection and activation ·
// splices and reloads · scrolling and the viewport · drag reordering · row menus · entry points.
#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "internal.hpp"
#include "list_views.hpp"
#include "qiv_process/ffi_guard.hpp"
#include "qiv_process/log.hpp"

namespace qiv_toolkit_gtk {

// ---- row items: one object per token while anyone holds it

struct _QivRowItem {
  // The parent instance has to come first for GObject's casts to work.
  GObject parent;
  std::uint64_t token;
  std::uint8_t kind;
};
G_DECLARE_FINAL_TYPE(QivRowItem, qiv_row_item, QIV, ROW_ITEM, GObject)
G_DEFINE_TYPE(QivRowItem, qiv_row_item, G_TYPE_OBJECT)
static void qiv_row_item_class_init(QivRowItemClass*) {}
// Placeholder values; ItemPool::get overwrites both right after creation.
static void qiv_row_item_init(QivRowItem* self) {
  self->token = 0;
  self->kind = 1;
}

// Gives 0 for null and for objects of another type, so callers can pass whatever item GTK hands
// them.
std::uint64_t row_item_token(gpointer item) { return item && QIV_IS_ROW_ITEM(item) ? QIV_ROW_ITEM(item)->token : 0; }

// The caller gets a reference of its own either way: an added one for a known token, the creation
// reference for a new item. The map itself holds none, so asking twice for a token gives the same
// object as long as someone keeps it.
GObject* ItemPool::get(std::uint64_t token, std::uint8_t kind) {
  if (auto it = items_.find(token); it != items_.end()) return G_OBJECT(g_object_ref(it->second));
  auto* item = QIV_ROW_ITEM(g_object_new(qiv_row_item_get_type(), nullptr));
  item->token = token;
  item->kind = kind;
  items_[token] = G_OBJECT(item);
  // The pool forgets an item once nobody holds it: memory follows what GTK keeps.
  g_object_weak_ref(G_OBJECT(item), +[](gpointer pool, GObject* gone) { static_cast<ItemPool*>(pool)->forget(gone); }, this);
  return G_OBJECT(item);
}

// Runs while the item is being disposed, when its token can still be read. The pointer is compared
// as well, so an entry that already names another object for the token stays.
void ItemPool::forget(GObject* gone) {
  std::uint64_t token = QIV_ROW_ITEM(gone)->token;
  if (auto it = items_.find(token); it != items_.end() && it->second == gone) items_.erase(it);
}

ItemPool::~ItemPool() {
  for (auto& [token, item] : items_) g_object_weak_unref(item, +[](gpointer, GObject*) {}, this);
}

namespace {

// ---- the list's state

struct CellRec {
  // The row the host was last bound to; it goes stale once `bound` is false.
  std::size_t position = 0;
  // Number of the bind that filled this record, compared by a posted recycle to see whether the
  // cell has been used again since.
  std::uint64_t generation = 0;
  bool bound = false;
};

// All state of one list. The view owns it as qdata; the factory's handlers and the model hold
// plain pointers to it.
struct ListData {
  qiv_spec::NodeId node = qiv_spec::NodeId::none();
  GtkWidget* scrolled = nullptr;  // not owned
  GtkWidget* view = nullptr;      // the GtkListView, not owned
  GObject* model = nullptr;       // QivListModel, owned by the view
  // Empty until list_attach. Its callbacks are optional one by one, so each is tested before it is
  // called.
  std::optional<qiv_spec::ListSource> source;
  // The snapshot the model answers from, not the source's live data. It has to change together
  // with an items-changed signal, or GTK's idea of the rows drifts from ours.
  std::vector<qiv_spec::DisplayRowInfo> rows;  // what GTK has been told
  std::unordered_set<std::uint64_t> selected;   // tokens
  // A counter rather than a flag, so engine changes can nest; selection events go out while it is
  // 0.
  int engine = 0;                               // engine-driven change: no events
  ItemPool items;
  // An entry appears at a host's first bind and goes at teardown. Between an unbind and the next
  // bind it stays with `bound` false.
  std::unordered_map<GtkWidget*, CellRec> cells;  // hosts
  std::uint64_t generation = 0;
  std::optional<std::pair<std::size_t, qiv_spec::ScrollAlign>> align_after;  // pending correction
  guint align_tick = 0;
  // Starts below any scroll value, so the first change is reported.
  double last_value = -1;
  std::optional<std::size_t> drag_from;

  std::size_t count() const { return rows.size(); }
  bool multiple() const { return source && source->multiple_selection; }
  bool selectable() const { return source && source->selectable; }
  std::optional<std::size_t> position_of(std::uint64_t token) const {
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (rows[i].token == token) return i;
    return std::nullopt;
  }
  // Walks the rows rather than the token set, so positions come out in ascending order.
  std::vector<std::uint64_t> selected_positions() const {
    std::vector<std::uint64_t> out;
    if (selected.empty()) return out;
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (selected.contains(rows[i].token)) out.push_back(i);
    return out;
  }
};

ListData* data_of(GtkWidget* widget);

// ---- the model

}  // namespace

struct _QivListModel {
  GObject parent;
  // Null before list_view_new sets it and again after the view is gone; the model's methods then
  // answer as an empty list.
  ListData* data;  // not owned: the list's state outlives its model's use
};
G_DECLARE_FINAL_TYPE(QivListModel, qiv_list_model, QIV, LIST_MODEL, GObject)
static void qiv_list_model_list_init(GListModelInterface* iface);
static void qiv_list_model_selection_init(GtkSelectionModelInterface* iface);
G_DEFINE_TYPE_WITH_CODE(QivListModel, qiv_list_model, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(G_TYPE_LIST_MODEL, qiv_list_model_list_init)
                            G_IMPLEMENT_INTERFACE(GTK_TYPE_SELECTION_MODEL, qiv_list_model_selection_init))
static void qiv_list_model_class_init(QivListModelClass*) {}
static void qiv_list_model_init(QivListModel* self) { self->data = nullptr; }

static GType model_item_type(GListModel*) { return qiv_row_item_get_type(); }
static guint model_n_items(GListModel* m) {
  auto* d = QIV_LIST_MODEL(m)->data;
  return d ? static_cast<guint>(d->count()) : 0;
}
// GListModel expects a reference the caller owns, and null past the end; ItemPool::get supplies
// the first.
static gpointer model_get_item(GListModel* m, guint position) {
  auto* d = QIV_LIST_MODEL(m)->data;
  if (!d || position >= d->count()) return nullptr;
  return d->items.get(d->rows[position].token, d->rows[position].kind);
}
static void qiv_list_model_list_init(GListModelInterface* iface) {
  iface->get_item_type = model_item_type;
  iface->get_n_items = model_n_items;
  iface->get_item = model_get_item;
}

namespace {
void selection_reported(ListData& d, std::optional<std::size_t> acted);
}

static gboolean model_is_selected(GtkSelectionModel* m, guint position) {
  auto* d = QIV_LIST_MODEL(m)->data;
  return d && position < d->count() && d->selected.contains(d->rows[position].token);
}
// The caller owns the returned set. The range is cut at the row count: with 10 rows, position 8
// and n 5 it ends at min(10, 13) = 10, so rows 8 and 9 are looked at.
static GtkBitset* model_selection_in_range(GtkSelectionModel* m, guint position, guint n) {
  GtkBitset* set = gtk_bitset_new_empty();
  auto* d = QIV_LIST_MODEL(m)->data;
  if (!d || d->selected.empty()) return set;
  const std::size_t end = std::min<std::size_t>(d->count(), static_cast<std::size_t>(position) + n);
  for (std::size_t i = position; i < end; ++i)
    if (d->selected.contains(d->rows[i].token)) gtk_bitset_add(set, static_cast<guint>(i));
  return set;
}
// Rows outside `mask` keep their state; rows inside become what `selected` says. FALSE tells GTK
// that the request was not carried out, as for a list that is not selectable.
static gboolean model_set_selection(GtkSelectionModel* m, GtkBitset* selected, GtkBitset* mask) {
  auto* d = QIV_LIST_MODEL(m)->data;
  if (!d || !d->selectable()) return FALSE;
  std::optional<std::size_t> acted;
  std::size_t chosen = 0;
  for (std::size_t i = 0; i < d->count(); ++i) {
    if (!gtk_bitset_contains(mask, static_cast<guint>(i))) continue;
    const std::uint64_t token = d->rows[i].token;
    if (gtk_bitset_contains(selected, static_cast<guint>(i))) {
      // In a single selection the first requested row wins and later ones are passed over.
      if (!d->multiple() && chosen++ > 0) continue;
      d->selected.insert(token);
      acted = i;
    } else {
      d->selected.erase(token);
    }
  }
  // A single selection keeps one row: the one just chosen.
  if (!d->multiple() && acted) {
    // With row 0 selected and a request for row 2 under a mask of just row 2, both tokens are in
    // the set at this point; replacing the set leaves row 2 alone.
    const std::uint64_t keep = d->rows[*acted].token;
    d->selected = {keep};
  }
  // Signals the whole range because the step above can deselect rows outside the mask. The view
  // hears of the change before the application does.
  gtk_selection_model_selection_changed(m, 0, static_cast<guint>(d->count()));
  // Changes that GTK makes while the engine is at work are not sent back as events.
  if (d->engine == 0) selection_reported(*d, acted);
  return TRUE;
}
// These three methods are enough: GTK's default select and unselect methods build bitsets and call
// set_selection, so user selection arrives in model_set_selection.
static void qiv_list_model_selection_init(GtkSelectionModelInterface* iface) {
  iface->is_selected = model_is_selected;
  iface->get_selection_in_range = model_selection_in_range;
  iface->set_selection = model_set_selection;
}

namespace {

GQuark list_quark() {
  static GQuark q = g_quark_from_static_string("qiv-list-data");
  return q;
}

// Works for both the scrolled window and the view inside it, as both carry the pointer; null for a
// null widget or one without list data.
ListData* data_of(GtkWidget* widget) {
  return widget ? static_cast<ListData*>(g_object_get_qdata(G_OBJECT(widget), list_quark())) : nullptr;
}

void send(ListData& d, qiv_spec::Event e) { emit_event(d.node, std::move(e)); }

// ---- selection and activation

void selection_reported(ListData& d, std::optional<std::size_t>) {
  // The event's shape follows the mode: multiple selection sends all selected positions, single
  // selection sends Selected with its row, or an empty SelectionChanged when nothing is left.
  auto rows = d.selected_positions();
  if (d.multiple()) {
    send(d, qiv_spec::ev::SelectionChanged{rows});
  } else if (rows.empty()) {
    send(d, qiv_spec::ev::SelectionChanged{{}});
  } else {
    send(d, qiv_spec::ev::Selected{rows.front()});
  }
}

// The topmost selected row, also when several are selected.
std::optional<std::size_t> selected_row(const ListData& d) {
  auto rows = d.selected_positions();
  if (rows.empty()) return std::nullopt;
  return static_cast<std::size_t>(rows.front());
}

// ---- cells and the factory

GtkWidget* host_of(GtkListItem* item) { return gtk_list_item_get_child(item); }

void post_recycle(ListData& d, GtkWidget* host, std::uint64_t generation);

// Runs when GTK makes a cell, not per row. The list item owns the host from set_child on, and the
// input controllers are attached once here and survive rebinding.
void on_setup(GtkSignalListItemFactory*, GtkListItem* item, gpointer data) {
  qiv_process::guard([&] {
    auto* d = static_cast<ListData*>(data);
    GtkWidget* host = make_cell_host();
    gtk_list_item_set_child(item, host);
    attach_cell_input(d->view, host);
  });
}

// The record is filled in before the source is called, so list_cell_position already answers for
// this host during the source's bind.
void on_bind(GtkSignalListItemFactory*, GtkListItem* item, gpointer data) {
  qiv_process::guard([&] {
    auto* d = static_cast<ListData*>(data);
    GtkWidget* host = host_of(item);
    if (!host || !d->source || !d->source->bind) return;
    const std::size_t position = gtk_list_item_get_position(item);
    auto& cell = d->cells[host];
    cell.position = position;
    // A new number per bind makes older posted recycles void. Bound as 5, unbound and bound again
    // as 6, the recycle posted with 5 no longer matches, even if the cell has been unbound once
    // more by then.
    cell.generation = ++d->generation;
    cell.bound = true;
    d->source->bind(position, host);
  });
}

// Keeps the entry, since the posted recycle needs its generation, but marks it unbound so that hit
// tests and viewport reports skip the host.
void on_unbind(GtkSignalListItemFactory*, GtkListItem* item, gpointer data) {
  qiv_process::guard([&] {
    auto* d = static_cast<ListData*>(data);
    GtkWidget* host = host_of(item);
    auto it = d->cells.find(host);
    if (it == d->cells.end()) return;
    it->second.bound = false;
    post_recycle(*d, host, it->second.generation);
  });
}

void on_teardown(GtkSignalListItemFactory*, GtkListItem* item, gpointer data) {
  qiv_process::guard([&] {
    auto* d = static_cast<ListData*>(data);
    GtkWidget* host = host_of(item);
    if (!host) return;
    // Erased before the release, so a recycle still waiting for this host finds no entry and does
    // nothing.
    d->cells.erase(host);
    if (d->source && d->source->release) d->source->release(host);
  });
}

// A cell that GTK binds again before the posted recycle runs is not recycled.
void post_recycle(ListData& d, GtkWidget* host, std::uint64_t generation) {
  Gtk* gtk = current_backend();
  if (!gtk) return;
  // Host and view may both leave the widget tree before the posted call runs; the references keep
  // the pointers valid, and the list state is looked up afresh there.
  g_object_ref(host);
  GtkWidget* view = d.view;
  g_object_ref(view);
  gtk->post([view, host, generation] {
    qiv_process::guard([&] {
      if (ListData* d = data_of(view)) {
        auto it = d->cells.find(host);
        if (it != d->cells.end() && !it->second.bound && it->second.generation == generation && d->source &&
            d->source->recycle)
          d->source->recycle(host);
      }
    });
    // Dropped after the guarded part, whether or not the source recycled the host.
    g_object_unref(host);
    g_object_unref(view);
  });
}

// ---- splices and reloads

void reload(ListData& d) {
  // Builds the new rows from the source, then reports the one range that differs. Old tokens 1 2 3
  // 4 against new 1 2 9 4 give head 2 and tail 1, so one row is removed and one added at position
  // 2.
  std::vector<qiv_spec::DisplayRowInfo> fresh;
  if (d.source && d.source->row_count) {
    const std::size_t n = d.source->row_count();
    fresh.reserve(n);
    // Without row_info a row's index serves as its token, so identity, and with it the selection,
    // follows the position.
    for (std::size_t i = 0; i < n; ++i)
      fresh.push_back(d.source->row_info ? d.source->row_info(i) : qiv_spec::DisplayRowInfo{1, i});
  }
  // Rows that stay at both ends keep their cells: GTK is told only of the rows between.
  std::size_t head = 0, tail = 0;
  // The tail may use just what the head left over. Going from A A to A, the head takes the one A
  // and the tail stays 0, which gives one removed and none added; counting that A twice would make
  // `added` wrap below zero.
  const std::size_t shorter = std::min(fresh.size(), d.rows.size());
  while (head < shorter && fresh[head] == d.rows[head]) ++head;
  while (tail < shorter - head && fresh[fresh.size() - 1 - tail] == d.rows[d.rows.size() - 1 - tail]) ++tail;
  const auto removed = static_cast<guint>(d.rows.size() - head - tail);
  const auto added = static_cast<guint>(fresh.size() - head - tail);
  // The snapshot is replaced, and the selection pruned below, before the signal: GTK asks for the
  // count, items and selection while it handles items-changed.
  d.rows = std::move(fresh);
  // Rows that left take their selection with them.
  if (!d.selected.empty()) {
    std::unordered_set<std::uint64_t> kept;
    for (const auto& r : d.rows)
      if (d.selected.contains(r.token)) kept.insert(r.token);
    d.selected = std::move(kept);
  }
  // Equal lists send no signal, so their cells are not bound again.
  if (removed || added) g_list_model_items_changed(G_LIST_MODEL(d.model), static_cast<guint>(head), removed, added);
}

void splice(ListData& d, const std::vector<qiv_spec::props::RowDelta>& deltas) {
  // The source already holds the new data here, so its count is what the rows must come to after
  // all deltas. Deltas that do not fit it fall back to a full reload.
  const std::size_t now = d.source && d.source->row_count ? d.source->row_count() : 0;
  if (!qiv_spec::props::splice_fits(deltas, d.rows.size(), now)) return reload(d);
  using K = qiv_spec::props::RowDelta::Kind;
  // Deltas apply one at a time, each position counting in the rows left by the one before. GTK is
  // told after each step, while the snapshot matches exactly what the signal says.
  for (const auto& delta : deltas) {
    switch (delta.kind) {
      case K::Insert:
        d.rows.insert(d.rows.begin() + static_cast<std::ptrdiff_t>(delta.at), qiv_spec::DisplayRowInfo{1, delta.token});
        g_list_model_items_changed(G_LIST_MODEL(d.model), static_cast<guint>(delta.at), 0, 1);
        break;
      case K::Delete:
        d.rows.erase(d.rows.begin() + static_cast<std::ptrdiff_t>(delta.at));
        g_list_model_items_changed(G_LIST_MODEL(d.model), static_cast<guint>(delta.at), 1, 0);
        break;
      case K::Move: {
        // `to` is the index after the row has been taken out. Moving 0 to 2 in A B C D leaves B C
        // D, then gives B C A D.
        auto row = d.rows[delta.at];
        d.rows.erase(d.rows.begin() + static_cast<std::ptrdiff_t>(delta.at));
        d.rows.insert(d.rows.begin() + static_cast<std::ptrdiff_t>(delta.to), row);
        // Every row between the two positions shifts, so the whole span is reported as replaced:
        // for 0 to 2, lo is 0 and span is 3. The row count stays the same.
        const auto lo = static_cast<guint>(std::min(delta.at, delta.to));
        const auto span = static_cast<guint>(std::max(delta.at, delta.to) - lo + 1);
        g_list_model_items_changed(G_LIST_MODEL(d.model), lo, span, span);
        break;
      }
    }
  }
  // Tokens whose row is gone leave the selection without an event. A moved row keeps its token and
  // so stays selected.
  for (auto it = d.selected.begin(); it != d.selected.end();)
    it = std::any_of(d.rows.begin(), d.rows.end(), [&](const auto& r) { return r.token == *it; }) ? std::next(it)
                                                                                              : d.selected.erase(it);
}

// ---- scrolling and the viewport

GtkAdjustment* vadjustment(ListData& d) { return gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(d.scrolled)); }

// A bound cell's rectangle in the list view's coordinates.
std::optional<graphene_rect_t> cell_bounds(ListData& d, std::size_t position) {
  // Finds nothing for a row that has no cell yet or whose host is not mapped; align_now takes that
  // as a sign to wait.
  for (auto& [host, cell] : d.cells) {
    if (!cell.bound || cell.position != position || !gtk_widget_get_mapped(host)) continue;
    graphene_rect_t r;
    if (gtk_widget_compute_bounds(host, d.view, &r)) return r;
  }
  return std::nullopt;
}

void report_viewport(ListData& d) {
  if (!d.source || (!d.source->viewport && !d.source->reached)) return;
  GtkAdjustment* adj = vadjustment(d);
  // Cell rectangles are taken relative to the scrolled window, so the visible part runs from 0 to
  // its height.
  const double top = 0, bottom = gtk_widget_get_height(d.scrolled);
  std::optional<std::size_t> first, last;
  double last_bottom = 0;
  for (auto& [host, cell] : d.cells) {
    if (!cell.bound || !gtk_widget_get_mapped(host)) continue;
    graphene_rect_t r;
    if (!gtk_widget_compute_bounds(host, d.scrolled, &r)) continue;
    const double y0 = r.origin.y, y1 = r.origin.y + r.size.height;
    // A row that merely touches an edge does not count as visible: one from -28 to 0 is skipped.
    // The small margin absorbs rounding.
    if (y1 <= top + 0.001 || y0 >= bottom - 0.001) continue;
    // The map has no order, so the first and last visible rows are found as minimum and maximum.
    if (!first || cell.position < *first) first = cell.position;
    if (!last || cell.position > *last) {
      last = cell.position;
      last_bottom = y1;
    }
  }
  // Nothing is reported while no cell is laid out, rather than a made-up range.
  if (!first) return;
  if (d.source->viewport) {
    // The distance still left to scroll: an upper bound of 1000, a value of 700 and a page of 200
    // leave 100. It is held at 0 or above.
    const double to_end = std::max(0.0, gtk_adjustment_get_upper(adj) - gtk_adjustment_get_value(adj) -
                                            gtk_adjustment_get_page_size(adj));
    (void)last_bottom;
    d.source->viewport(*first, *last, to_end);
  } else {
    // Used when the source has no viewport callback: it gets the first visible row, capped at the
    // last row of the snapshot.
    d.source->reached(std::min(*first, d.count() ? d.count() - 1 : 0));
  }
}

void align_now(ListData& d) {
  if (!d.align_after) return;
  auto [row, align] = *d.align_after;
  auto r = cell_bounds(d, row);
  if (!r) return;  // not bound yet: tried again at the next frame
  // Row and alignment were copied out above, so the request can be cleared; that also tells
  // align_tick to stop.
  d.align_after.reset();
  GtkAdjustment* adj = vadjustment(d);
  const double value = gtk_adjustment_get_value(adj), page = gtk_adjustment_get_page_size(adj);
  // The row's top and bottom in content coordinates.
  const double row_top = value + r->origin.y, row_bottom = row_top + r->size.height;
  // With a value of 300, a page of 200 and a row from 340 to 368: Top gives 340, Center 354 - 100
  // = 254, Bottom 368 - 200 = 168, and Nearest stays at 300 as the row is in view. For a row from
  // 540 to 568 Nearest moves to 368, just enough to show its bottom.
  double target = value;
  switch (align) {
    case qiv_spec::ScrollAlign::Nearest: target = std::clamp(value, row_bottom - page, row_top); break;
    case qiv_spec::ScrollAlign::Top: target = row_top; break;
    case qiv_spec::ScrollAlign::Center: target = (row_top + row_bottom) / 2 - page / 2; break;
    case qiv_spec::ScrollAlign::Bottom: target = row_bottom - page; break;
  }
  const double upper = gtk_adjustment_get_upper(adj);
  // Rows near either end cannot reach every alignment, so the target is held within the scroll
  // range; the inner max covers content shorter than the page.
  gtk_adjustment_set_value(adj, std::clamp(target, 0.0, std::max(upper - page, 0.0)));
}

// Runs once per frame until align_now has found the row's cell, or the list's state is gone.
gboolean align_tick(GtkWidget* view, GdkFrameClock*, gpointer) {
  return qiv_process::guard(G_SOURCE_REMOVE, [&]() -> gboolean {
    ListData* d = data_of(view);
    if (!d) return G_SOURCE_REMOVE;
    align_now(*d);
    if (d->align_after) return G_SOURCE_CONTINUE;
    // Zeroed before the callback removes itself, so the next scroll_list can install a new one.
    d->align_tick = 0;
    return G_SOURCE_REMOVE;
  });
}

void scroll_list(ListData& d, std::size_t row, qiv_spec::ScrollAlign align) {
  const std::size_t n = d.count();
  if (n == 0) return;  // a scroll with no rows does nothing
  // The end is reached through the adjustment alone, with no row to align.
  if (row == qiv_spec::kListEnd) {
    GtkAdjustment* adj = vadjustment(d);
    gtk_adjustment_set_value(adj, gtk_adjustment_get_upper(adj) - gtk_adjustment_get_page_size(adj));
    return;
  }
  // A row past the end means the last one.
  row = std::min(row, n - 1);
  // GTK 4.8 brings the row into view; the alignment is corrected once it is allocated.
  gtk_widget_activate_action(d.view, "list.scroll-to-item", "u", static_cast<guint>(row));
  // One request is kept at a time, and a newer one replaces it. It is tried at once, since a row
  // already on screen has its cell.
  d.align_after = std::pair{row, align};
  align_now(d);
  // A callback that is already running reads the new request at its next frame, so a second one is
  // not added.
  if (d.align_after && !d.align_tick) d.align_tick = gtk_widget_add_tick_callback(d.view, align_tick, nullptr, nullptr);
}

// ---- drag reordering

// Where a drag of row a dropped between rows (position b, 0 ... n) goes: d = b clamped to
// 0 ... n, one less past a; the guard is asked for min(d, n - 1).
std::size_t drop_destination(std::size_t a, std::size_t b, std::size_t n) {
  // With 5 rows, dragging row 1 to position 4 gives 4, less one for the row taken out, so 3.
  // Dragging row 3 to position 1 gives 1. Positions 2 and 3 both leave row 2 where it is. With no
  // rows the result is 0.
  std::size_t d = std::min(b, n);
  if (a < d) --d;
  return std::min(d, n ? n - 1 : 0);
}

// The drop position under a point of the list view: before the row there, after it past its middle.
std::optional<std::size_t> drop_position(ListData& d, double y) {
  std::optional<std::size_t> best;
  for (auto& [host, cell] : d.cells) {
    if (!cell.bound || !gtk_widget_get_mapped(host)) continue;
    graphene_rect_t r;
    if (!gtk_widget_compute_bounds(host, d.view, &r)) continue;
    if (y < r.origin.y || y >= r.origin.y + r.size.height) continue;
    // For row 3 lying from 84 to 112 the middle is 98: a drop at 90 gives position 3, one at 100
    // gives position 4.
    best = cell.position + (y > r.origin.y + r.size.height / 2 ? 1 : 0);
  }
  // An empty list yields no position, and on_drop then refuses.
  if (!best && d.count() > 0) {
    // Below the last row: the end.
    best = d.count();
  }
  return best;
}

gboolean on_drop(GtkDropTarget*, const GValue* value, double, double y, gpointer view) {
  return qiv_process::guard(FALSE, [&]() -> gboolean {
    ListData* d = data_of(GTK_WIDGET(view));
    // Reordering needs both callbacks: one to decide the destination, one to change the data.
    if (!d || !d->source || !d->source->move_guard || !d->source->move_apply || !G_VALUE_HOLDS_STRING(value)) return FALSE;
    const char* text = g_value_get_string(value);
    // The prefix marks the text made by on_drag_prepare; other dropped strings are refused. The
    // number behind its 8 characters is the row.
    if (!text || !g_str_has_prefix(text, "qiv-row:")) return FALSE;
    const std::size_t a = std::strtoull(text + 8, nullptr, 10), n = d->count();
    auto b = drop_position(*d, y);
    if (a >= n || !b) return FALSE;
    // The source has the last word: a negative answer refuses the drop, and another row than the
    // proposed one is accepted but capped at the last.
    const std::int64_t guarded = d->source->move_guard(a, drop_destination(a, *b, n));
    if (guarded < 0) return FALSE;
    const std::size_t f = std::min<std::size_t>(static_cast<std::size_t>(guarded), n - 1);
    // A drop in place is accepted without touching the data.
    if (f == a) return TRUE;
    d->source->move_apply(a, f);
    // The row moves here as it did in the data: no splice follows for it.
    ++d->engine;
    // The source has moved its data by now, and splice checks its row count before moving the row
    // here. The raised counter keeps selection changes during this from being sent as events.
    splice(*d, {qiv_spec::props::RowDelta::move(a, f)});
    --d->engine;
    return TRUE;
  });
}

// Returning null keeps the drag from starting, which is how lists without a move_guard and unbound
// cells opt out.
GdkContentProvider* on_drag_prepare(GtkDragSource*, double, double, gpointer host) {
  return qiv_process::guard(static_cast<GdkContentProvider*>(nullptr), [&]() -> GdkContentProvider* {
    GtkWidget* view = list_view_of_cell(GTK_WIDGET(host));
    ListData* d = data_of(view);
    if (!d || !d->source || !d->source->move_guard) return nullptr;
    auto it = d->cells.find(GTK_WIDGET(host));
    if (it == d->cells.end() || !it->second.bound) return nullptr;
    // The position is taken as the drag starts and travels as text, "qiv-row:3" for row 3.
    std::string text = "qiv-row:" + std::to_string(it->second.position);
    return gdk_content_provider_new_typed(G_TYPE_STRING, text.c_str());
  });
}

// ---- row menus: the row's commands and its swipe actions, in a popover menu

void open_row_menu(ListData& d, GtkWidget* host, std::size_t position, double x, double y) {
  // Builds a menu model whose entries name actions of a "row" group, fills that group with two
  // handlers, and shows both in a popover at the click.
  if (!d.source) return;
  GMenu* menu = g_menu_new();
  GSimpleActionGroup* group = g_simple_action_group_new();
  if (d.source->row_menu) {
    for (const auto& item : d.source->row_menu(position)) {
      // Items of another kind than MenuEntry are left out.
      const auto* e = std::get_if<qiv_spec::MenuEntry>(&item.value);
      if (!e) continue;
      // The target must be spelled with its type: a bare number would be read as an int32 and not
      // fit the action's uint64 parameter.
      std::string detailed = "row.command(uint64 " + std::to_string(e->action) + ")";
      g_menu_append(menu, e->title.c_str(), detailed.c_str());
    }
  }
  if (d.source->swipe_offer) {
    for (std::uint8_t edge : {std::uint8_t{0}, std::uint8_t{1}}) {
      auto actions = d.source->swipe_offer(position, edge);
      for (std::size_t i = 0; i < actions.size(); ++i) {
        // Edge and index share one string target, since the action takes a single parameter: "1:0"
        // is the first action of edge 1. The swipe handler splits it at the colon.
        std::string detailed = "row.swipe('" + std::to_string(edge) + ":" + std::to_string(i) + "')";
        g_menu_append(menu, actions[i].title.c_str(), detailed.c_str());
      }
    }
  }
  // With neither commands nor swipe actions there is no popover, and the two objects made so far
  // are released here.
  if (g_menu_model_get_n_items(G_MENU_MODEL(menu)) == 0) {
    g_object_unref(menu);
    g_object_unref(group);
    return;
  }
  // What the handlers need after this function has returned. The position is the row's at the time
  // the menu opens.
  struct Ctx {
    GtkWidget* view;
    std::size_t position;
  };
  // Shared by both actions but freed once, by the destroy notify of the swipe connection. The
  // command connection passes none, as a second delete would free it twice. The group owns both
  // actions, so they go together.
  auto* ctx = new Ctx{d.view, position};
  GSimpleAction* command = g_simple_action_new("command", G_VARIANT_TYPE_UINT64);
  g_signal_connect_data(command, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant* v, gpointer c) {
                          qiv_process::guard([&] {
                            auto* ctx = static_cast<Ctx*>(c);
                            // The list state is looked up on activation rather than captured.
                            if (ListData* d = data_of(ctx->view); d && d->source && d->source->row_action)
                              d->source->row_action(ctx->position, g_variant_get_uint64(v));
                          });
                        }),
                        ctx, nullptr, GConnectFlags(0));
  GSimpleAction* swipe = g_simple_action_new("swipe", G_VARIANT_TYPE_STRING);
  g_signal_connect_data(swipe, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant* v, gpointer c) {
                          qiv_process::guard([&] {
                            auto* ctx = static_cast<Ctx*>(c);
                            std::string s = g_variant_get_string(v, nullptr);
                            auto colon = s.find(':');
                            if (colon == std::string::npos) return;
                            auto edge = static_cast<std::uint8_t>(std::stoul(s.substr(0, colon)));
                            auto index = static_cast<std::size_t>(std::stoul(s.substr(colon + 1)));
                            if (ListData* d = data_of(ctx->view); d && d->source && d->source->swipe_apply)
                              d->source->swipe_apply(ctx->position, edge, index);
                          });
                        }),
                        ctx, [](gpointer c, GClosure*) { delete static_cast<Ctx*>(c); }, GConnectFlags(0));
  g_action_map_add_action(G_ACTION_MAP(group), G_ACTION(command));
  g_action_map_add_action(G_ACTION_MAP(group), G_ACTION(swipe));
  // The group holds its own references by now.
  g_object_unref(command);
  g_object_unref(swipe);
  // Inserting under the same prefix replaces the group of an earlier menu on this host. The
  // popover finds the actions through its parent, so the group has to sit on the host or above it.
  gtk_widget_insert_action_group(host, "row", G_ACTION_GROUP(group));
  g_object_unref(group);
  GtkWidget* popover = gtk_popover_menu_new_from_model(G_MENU_MODEL(menu));
  g_object_unref(menu);
  // A popover parented by hand is not removed by GTK on its own; the closed handler below
  // unparents it.
  gtk_widget_set_parent(popover, host);
  GdkRectangle at{static_cast<int>(x), static_cast<int>(y), 1, 1};
  gtk_popover_set_pointing_to(GTK_POPOVER(popover), &at);
  // Unparenting waits for an idle call, because doing it here could destroy the popover while its
  // closed signal is still being emitted.
  g_signal_connect(popover, "closed", G_CALLBACK(+[](GtkPopover* p, gpointer) {
                     g_idle_add_once([](gpointer w) { gtk_widget_unparent(GTK_WIDGET(w)); }, p);
                   }),
                   nullptr);
  gtk_popover_popup(GTK_POPOVER(popover));
}

void on_secondary_click(GtkGestureClick* gesture, int, double x, double y, gpointer) {
  qiv_process::guard([&] {
    GtkWidget* host = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(gesture));
    ListData* d = data_of(list_view_of_cell(host));
    if (!d) return;
    auto it = d->cells.find(host);
    // A host without a bound row has no position to offer a menu for.
    if (it == d->cells.end() || !it->second.bound) return;
    open_row_menu(*d, host, it->second.position, x, y);
  });
}

// ---- events of the view

void on_activate(GtkListView*, guint position, gpointer view) {
  qiv_process::guard([&] {
    if (ListData* d = data_of(GTK_WIDGET(view)); d && position < d->count()) send(*d, qiv_spec::ev::RowActivated{position});
  });
}

// Return and Enter act on the selected row, never on the row the keyboard cursor happens to be
// on; with nothing selected they do nothing.
gboolean on_key(GtkEventControllerKey*, guint keyval, guint, GdkModifierType, gpointer view) {
  return qiv_process::guard(FALSE, [&]() -> gboolean {
    if (keyval != GDK_KEY_Return && keyval != GDK_KEY_KP_Enter && keyval != GDK_KEY_ISO_Enter) return FALSE;
    ListData* d = data_of(GTK_WIDGET(view));
    if (!d) return FALSE;
    if (auto row = selected_row(*d)) send(*d, qiv_spec::ev::RowActivated{*row});
    // Consumed even with nothing selected; otherwise the list view's own key binding would go on
    // to activate the row under the keyboard cursor.
    return TRUE;
  });
}

// A click (once the view has selected) activates the selected row.
void on_click_released(GtkGestureClick*, int n_press, double, double, gpointer view) {
  qiv_process::guard([&] {
    // The second release of a double click arrives with n_press 2 and is ignored here.
    if (n_press != 1) return;
    ListData* d = data_of(GTK_WIDGET(view));
    if (!d) return;
    if (auto row = selected_row(*d)) send(*d, qiv_spec::ev::RowActivated{*row});
  });
}

void on_scrolled(GtkAdjustment* adj, gpointer view) {
  qiv_process::guard([&] {
    ListData* d = data_of(GTK_WIDGET(view));
    if (!d) return;
    const double v = gtk_adjustment_get_value(adj);
    // Repeated notifications with an unchanged value cost no new report.
    if (v == d->last_value) return;
    d->last_value = v;
    report_viewport(*d);
  });
}

}  // namespace

// ---- entry points

GtkWidget* list_view_new(qiv_spec::NodeId node, GtkAccessibleRole role) {
  GtkWidget* scrolled = gtk_scrolled_window_new();
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  auto* d = new ListData();
  d->node = node;
  d->scrolled = scrolled;
  auto* model = QIV_LIST_MODEL(g_object_new(qiv_list_model_get_type(), nullptr));
  // Linked before the view exists, since gtk_list_view_new already queries the model.
  model->data = d;
  d->model = G_OBJECT(model);
  GtkListItemFactory* factory = gtk_signal_list_item_factory_new();
  g_signal_connect(factory, "setup", G_CALLBACK(on_setup), d);
  g_signal_connect(factory, "bind", G_CALLBACK(on_bind), d);
  g_signal_connect(factory, "unbind", G_CALLBACK(on_unbind), d);
  g_signal_connect(factory, "teardown", G_CALLBACK(on_teardown), d);
  GtkWidget* view = gtk_list_view_new(GTK_SELECTION_MODEL(model), factory);  // takes both
  // Set in time for on_setup, which reads it: the model has no rows until list_attach, so no cell
  // has been made yet.
  d->view = view;
  gtk_accessible_update_property(GTK_ACCESSIBLE(view), GTK_ACCESSIBLE_PROPERTY_LABEL, "", -1);
  (void)role;
  // GTK's own single-click mode would also select rows as the pointer passes over them;
  // on_click_released handles single clicks instead.
  gtk_list_view_set_single_click_activate(GTK_LIST_VIEW(view), FALSE);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), view);
  // The state keeps its own reference to the model, so the model never outlives it unaware.
  g_object_ref(d->model);
  // The state is freed with the view. The model's pointer is cleared first, because someone else
  // may still hold a reference to the model and query it.
  g_object_set_qdata_full(G_OBJECT(view), list_quark(), d, +[](gpointer p) {
    auto* d = static_cast<ListData*>(p);
    QIV_LIST_MODEL(d->model)->data = nullptr;
    g_object_unref(d->model);
    delete d;
  });
  // A second pointer to the same state, set without a destroy function so that it is freed once,
  // by the view.
  g_object_set_qdata(G_OBJECT(scrolled), list_quark(), d);
  g_signal_connect(view, "activate", G_CALLBACK(on_activate), view);
  GtkEventController* keys = gtk_event_controller_key_new();
  // The capture phase lets on_key see Return before the list view's own bindings do.
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  g_signal_connect(keys, "key-pressed", G_CALLBACK(on_key), view);
  gtk_widget_add_controller(view, keys);
  GtkGesture* click = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), GDK_BUTTON_PRIMARY);
  // Bubbling runs the handler after the gestures of the rows inside, so it reads the selection the
  // click has just made.
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(click), GTK_PHASE_BUBBLE);
  g_signal_connect(click, "released", G_CALLBACK(on_click_released), view);
  gtk_widget_add_controller(view, GTK_EVENT_CONTROLLER(click));
  // report_viewport runs from this signal alone, so a row change that leaves the scroll value as
  // it was sends no report.
  g_signal_connect(vadjustment(*d), "value-changed", G_CALLBACK(on_scrolled), view);
  // Type and action must match what on_drag_prepare and attach_cell_input offer, or GTK will not
  // deliver the drop.
  GtkDropTarget* drop = gtk_drop_target_new(G_TYPE_STRING, GDK_ACTION_MOVE);
  g_signal_connect(drop, "drop", G_CALLBACK(on_drop), view);
  gtk_widget_add_controller(view, GTK_EVENT_CONTROLLER(drop));
  return scrolled;
}

// The view carries the same qdata, so the widget type is checked too: just the outer scrolled
// window qualifies.
bool is_list_view(GtkWidget* widget) {
  return widget && GTK_IS_SCROLLED_WINDOW(widget) && g_object_get_qdata(G_OBJECT(widget), list_quark()) &&
         GTK_IS_LIST_VIEW(gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(widget)));
}

// Null for other widgets, which turns the entry points below into no-ops for them.
GtkWidget* list_view_inner(GtkWidget* scrolled) {
  return is_list_view(scrolled) ? gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(scrolled)) : nullptr;
}

void attach_cell_input(GtkWidget* view, GtkWidget* host) {
  // A plain pointer back to the view, without a reference; list_view_of_cell reads it for the
  // click and drag handlers.
  g_object_set_data(G_OBJECT(host), "qiv-list-view", view);
  GtkGesture* menu = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(menu), GDK_BUTTON_SECONDARY);
  g_signal_connect(menu, "pressed", G_CALLBACK(on_secondary_click), nullptr);
  gtk_widget_add_controller(host, GTK_EVENT_CONTROLLER(menu));
  GtkDragSource* drag = gtk_drag_source_new();
  gtk_drag_source_set_actions(drag, GDK_ACTION_MOVE);
  g_signal_connect(drag, "prepare", G_CALLBACK(on_drag_prepare), host);
  gtk_widget_add_controller(host, GTK_EVENT_CONTROLLER(drag));
}

GtkWidget* list_view_of_cell(GtkWidget* host) {
  return host ? static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(host), "qiv-list-view")) : nullptr;
}

void list_attach(GtkWidget* scrolled, qiv_spec::ListSource source) {
  ListData* d = data_of(list_view_inner(scrolled));
  if (!d) return;
  d->source = std::move(source);
  // Cleared before the reload, so a token that also occurs in the new source does not come up
  // selected.
  d->selected.clear();
  ++d->engine;
  reload(*d);
  --d->engine;
}

void list_apply(GtkWidget* scrolled, const qiv_spec::props::ListPatch& patch) {
  ListData* d = data_of(list_view_inner(scrolled));
  if (!d) return;
  // Rows change first and the selection after, so the positions in `selected` count in the new
  // rows. The counter stays raised throughout, so the engine hears no echo of its own patch.
  ++d->engine;
  if (patch.reload) reload(*d);
  if (patch.splice) splice(*d, *patch.splice);
  if (patch.selected) {
    d->selected.clear();
    // Positions are turned into tokens here, and those past the end are ignored.
    for (std::size_t r : *patch.selected)
      if (r < d->count()) d->selected.insert(d->rows[r].token);
    if (!d->multiple() && d->selected.size() > 1) d->selected = {*d->selected.begin()};
    // The set was written directly, not through model_set_selection, so the view has to be told
    // here.
    gtk_selection_model_selection_changed(GTK_SELECTION_MODEL(d->model), 0, static_cast<guint>(d->count()));
  }
  --d->engine;
}

void list_scroll_to(GtkWidget* scrolled, std::size_t row, qiv_spec::ScrollAlign align) {
  GtkWidget* view = list_view_inner(scrolled);
  if (!view) return;
  Gtk* gtk = current_backend();
  if (!gtk) return;
  // The scroll runs later, from the posted call; the reference keeps the view valid until then,
  // and a list whose state has gone is skipped.
  g_object_ref(view);
  gtk->post([view, row, align] {
    qiv_process::guard([&] {
      if (ListData* d = data_of(view)) scroll_list(*d, row, align);
    });
    g_object_unref(view);
  });
}

std::size_t list_drop_destination(std::size_t from, std::size_t position, std::size_t rows) {
  return drop_destination(from, position, rows);
}

// Empty for a widget that is no list cell and for a cell not bound at the moment, whose stored
// position would be out of date.
std::optional<std::size_t> list_cell_position(GtkWidget* host) {
  ListData* d = data_of(list_view_of_cell(host));
  if (!d) return std::nullopt;
  auto it = d->cells.find(host);
  if (it == d->cells.end() || !it->second.bound) return std::nullopt;
  return it->second.position;
}

}  // namespace qiv_toolkit_gtk
