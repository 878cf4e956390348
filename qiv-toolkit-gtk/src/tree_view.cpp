// "qiv.tree": a GtkListView over a GtkTreeListModel (no passthrough, no autoexpand), its rows'
// items one object per token, a GtkTreeExpander around each cell host; the selection is a
// GtkSingleSelection or GtkMultiSelection over it. Expansions the engine makes send nothing,
// the user's send TreeDisclosure; type-select runs on a key controller (GTK 4.8 has none);
// drops become TreeMoves.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "internal.hpp"
#include "list_views.hpp"
#include "qiv_process/ffi_guard.hpp"

namespace qiv_toolkit_gtk {
namespace {

// What one cell host shows at the moment. Hosts are reused for different rows as the list scrolls,
// so drag, drop and the delayed recycling look the token up here rather than remembering it from
// setup.
struct CellRec {
  std::uint64_t token = 0;
  // Value of TreeData::generation at the latest bind, so a delayed recycle can tell whether the
  // host was bound again after the unbind that posted it.
  std::uint64_t generation = 0;
  bool bound = false;
};

// State of one tree. The list view owns it and deletes it along with itself; the scrolled window
// and the factory callbacks only borrow the pointer.
struct TreeData {
  qiv_spec::NodeId node = qiv_spec::NodeId::none();
  GtkWidget* scrolled = nullptr;
  GtkWidget* view = nullptr;
  // Empty until tree_attach runs, and its callbacks may be unset one by one, so each is tested
  // before it is called.
  std::optional<qiv_spec::TreeSource> source;
  ItemPool items;
  GListStore* roots = nullptr;          // owned by the tree list model
  GtkTreeListModel* model = nullptr;    // owned by the selection
  GtkSelectionModel* selection = nullptr;  // owned by the view
  // Above zero while the code itself changes rows or selection. GObject signals run synchronously,
  // so the handlers see the raised count and send no event. Being a counter, it lets such sections
  // nest.
  int engine = 0;
  std::unordered_map<GtkWidget*, CellRec> cells;  // hosts
  std::uint64_t generation = 0;
  // Prefix typed so far for type-select, in UTF-8 and not casefolded; typed_at is the monotonic
  // time of its last key, in microseconds.
  std::string typed;
  gint64 typed_at = 0;
  ~TreeData() = default;
};

GQuark tree_quark() {
  static GQuark q = g_quark_from_static_string("qiv-tree-data");
  return q;
}

// Works for both the scrolled window and the inner list view, since tree_view_new puts the same
// pointer on each. Gives null for a null widget or one without tree data.
TreeData* data_of(GtkWidget* widget) {
  return widget ? static_cast<TreeData*>(g_object_get_qdata(G_OBJECT(widget), tree_quark())) : nullptr;
}

void send(TreeData& d, qiv_spec::Event e) { emit_event(d.node, std::move(e)); }

// Builds a new store with the children of `parent`, or with the roots when it is nullopt. The
// caller owns the result, which is empty if the source or its children callback is not set.
GListStore* store_of(TreeData& d, std::optional<std::uint64_t> parent) {
  GListStore* store = g_list_store_new(G_TYPE_OBJECT);
  if (!d.source || !d.source->children) return store;
  for (std::uint64_t token : d.source->children(parent)) {
    GObject* item = d.items.get(token, 1);
    g_list_store_append(store, item);
    // The store took its own reference on append, so the one from the pool is given back.
    g_object_unref(item);
  }
  return store;
}

// Called by GtkTreeListModel for a row's children. Null marks the row as a leaf without an
// expander arrow, whereas an empty store would still leave it expandable; hence the expandable
// test comes first. GTK takes ownership of the returned store.
GListModel* create_children(gpointer item, gpointer data) {
  return qiv_process::guard(static_cast<GListModel*>(nullptr), [&]() -> GListModel* {
    auto* d = static_cast<TreeData*>(data);
    const std::uint64_t token = row_item_token(item);
    if (!d->source || !d->source->expandable || !d->source->expandable(token)) return nullptr;
    return G_LIST_MODEL(store_of(*d, token));
  });
}

// The visible row of a token.
GtkTreeListRow* row_of(TreeData& d, std::uint64_t token, guint* position = nullptr) {
  const guint n = g_list_model_get_n_items(G_LIST_MODEL(d.model));
  for (guint i = 0; i < n; ++i) {
    GtkTreeListRow* row = gtk_tree_list_model_get_row(d.model, i);
    if (!row) continue;
    gpointer item = gtk_tree_list_row_get_item(row);
    const std::uint64_t t = row_item_token(item);
    if (item) g_object_unref(item);
    if (t == token) {
      if (position) *position = i;
      return row;
    }
    g_object_unref(row);
  }
  return nullptr;
}

void set_expanded(TreeData& d, std::uint64_t token, bool expanded) {
  if (GtkTreeListRow* row = row_of(d, token)) {
    ++d.engine;
    gtk_tree_list_row_set_expanded(row, expanded);
    --d.engine;
    // Read back instead of storing `expanded`, because a leaf row stays collapsed even when asked
    // to expand. on_expanded_changed compares the next change with this value.
    g_object_set_data(G_OBJECT(row), "qiv-expanded", gtk_tree_list_row_get_expanded(row) ? GINT_TO_POINTER(1) : nullptr);
    g_object_unref(row);
  }
}

// Rows the source calls expanded are expanded, top down.
void expand_from_source(TreeData& d) {
  if (!d.source || !d.source->expanded) return;
  // The count is read again on each pass because expanding row i inserts its children right after
  // it. With roots A and B, where A and its child A1 are expanded: i=0 turns A, B into A, A1, B,
  // and i=1 then reaches A1.
  for (guint i = 0; i < g_list_model_get_n_items(G_LIST_MODEL(d.model)); ++i) {
    GtkTreeListRow* row = gtk_tree_list_model_get_row(d.model, i);
    if (!row) continue;
    gpointer item = gtk_tree_list_row_get_item(row);
    const std::uint64_t t = row_item_token(item);
    if (item) g_object_unref(item);
    if (!gtk_tree_list_row_get_expanded(row) && d.source->expanded(t)) {
      ++d.engine;
      gtk_tree_list_row_set_expanded(row, TRUE);
      --d.engine;
    }
    g_object_unref(row);
  }
}

// Replaces the root items in place, keeping the same store, tree model and selection model. The
// new root rows start collapsed, so the expansions are applied again from the source afterwards.
void reload(TreeData& d) {
  GListStore* fresh = store_of(d, std::nullopt);
  const guint n = g_list_model_get_n_items(G_LIST_MODEL(fresh));
  std::vector<gpointer> items(n);
  for (guint i = 0; i < n; ++i) items[i] = g_list_model_get_item(G_LIST_MODEL(fresh), i);
  ++d.engine;
  // One splice swaps all roots in a single change notification, rather than one for the removal
  // and another for each insertion.
  g_list_store_splice(d.roots, 0, g_list_model_get_n_items(G_LIST_MODEL(d.roots)), items.data(), n);
  --d.engine;
  for (gpointer item : items) g_object_unref(item);
  g_object_unref(fresh);
  expand_from_source(d);
}

void on_expanded_changed(GtkTreeListRow* row, GParamSpec*, gpointer view) {
  qiv_process::guard([&] {
    TreeData* d = data_of(GTK_WIDGET(view));
    const bool expanded = gtk_tree_list_row_get_expanded(row);
    // What the row last showed: rows going away (their item gone) and repeats say nothing.
    const bool was = g_object_get_data(G_OBJECT(row), "qiv-expanded") != nullptr;
    // Stored before the early return, so changes made under `engine` are remembered too and the
    // user's next toggle is compared with the current state.
    g_object_set_data(G_OBJECT(row), "qiv-expanded", expanded ? GINT_TO_POINTER(1) : nullptr);
    if (!d || d->engine > 0 || was == expanded) return;
    gpointer item = gtk_tree_list_row_get_item(row);
    if (!item) return;
    const std::uint64_t token = row_item_token(item);
    g_object_unref(item);
    send(*d, qiv_spec::ev::TreeDisclosure{token, expanded});
  });
}

// Ignores the changed range GTK passes and collects the whole selection afresh, since the event
// carries the full list of tokens, in visible order. Positions in the selection model and the tree
// model are the same, so one index serves both.
void on_selection_changed(GtkSelectionModel* model, guint, guint, gpointer view) {
  qiv_process::guard([&] {
    TreeData* d = data_of(GTK_WIDGET(view));
    if (!d || d->engine > 0 || !d->source || !d->source->selectable) return;
    std::vector<std::uint64_t> tokens;
    const guint n = g_list_model_get_n_items(G_LIST_MODEL(model));
    for (guint i = 0; i < n; ++i) {
      if (!gtk_selection_model_is_selected(model, i)) continue;
      GtkTreeListRow* row = gtk_tree_list_model_get_row(d->model, i);
      if (!row) continue;
      gpointer item = gtk_tree_list_row_get_item(row);
      tokens.push_back(row_item_token(item));
      if (item) g_object_unref(item);
      g_object_unref(row);
    }
    send(*d, qiv_spec::ev::TreeSelection{tokens});
  });
}

// ---- cells

GtkWidget* host_in(GtkListItem* item) {
  GtkWidget* expander = gtk_list_item_get_child(item);
  return expander ? gtk_tree_expander_get_child(GTK_TREE_EXPANDER(expander)) : nullptr;
}

void on_setup(GtkSignalListItemFactory*, GtkListItem* item, gpointer data) {
  qiv_process::guard([&] {
    auto* d = static_cast<TreeData*>(data);
    GtkWidget* expander = gtk_tree_expander_new();
    GtkWidget* host = make_cell_host();
    gtk_widget_set_hexpand(host, TRUE);
    gtk_tree_expander_set_child(GTK_TREE_EXPANDER(expander), host);
    gtk_list_item_set_child(item, expander);
    // Lets on_drag_prepare, which is handed only the host, find its way back to the tree data.
    g_object_set_data(G_OBJECT(host), "qiv-tree-view", d->view);
  });
}

void on_bind(GtkSignalListItemFactory*, GtkListItem* item, gpointer data) {
  qiv_process::guard([&] {
    auto* d = static_cast<TreeData*>(data);
    auto* row = GTK_TREE_LIST_ROW(gtk_list_item_get_item(item));
    GtkWidget* expander = gtk_list_item_get_child(item);
    GtkWidget* host = host_in(item);
    if (!row || !host || !d->source) return;
    gtk_tree_expander_set_list_row(GTK_TREE_EXPANDER(expander), row);
    // The same row is bound again whenever it scrolls back into view. The flag keeps it to one
    // handler; without it a single toggle would call the handler several times.
    if (!g_object_get_data(G_OBJECT(row), "qiv-watched")) {
      g_object_set_data(G_OBJECT(row), "qiv-watched", GINT_TO_POINTER(1));
      g_signal_connect_object(row, "notify::expanded", G_CALLBACK(on_expanded_changed), d->view, GConnectFlags(0));
    }
    gpointer it = gtk_tree_list_row_get_item(row);
    const std::uint64_t token = row_item_token(it);
    if (it) g_object_unref(it);
    auto& cell = d->cells[host];
    cell.token = token;
    // A fresh number on every bind makes any recycle still pending for this host stale.
    cell.generation = ++d->generation;
    cell.bound = true;
    if (d->source->bind) d->source->bind(token, host);
  });
}

// Marks the cell unbound but puts off recycling its content through a posted task, so a host that
// is quickly bound again is not cleared under its new row.
void on_unbind(GtkSignalListItemFactory*, GtkListItem* item, gpointer data) {
  qiv_process::guard([&] {
    auto* d = static_cast<TreeData*>(data);
    GtkWidget* host = host_in(item);
    auto it = d->cells.find(host);
    if (it == d->cells.end()) return;
    it->second.bound = false;
    const std::uint64_t generation = it->second.generation;
    Gtk* gtk = current_backend();
    if (!gtk) return;
    GtkWidget* view = d->view;
    // Both widgets must outlive the posted task, which uses them as raw pointers; it drops these
    // references at its end.
    g_object_ref(view);
    g_object_ref(host);
    // Recycled on the next turn unless it was bound again meanwhile.
    gtk->post([view, host, generation] {
      qiv_process::guard([&] {
        if (TreeData* d = data_of(view)) {
          auto c = d->cells.find(host);
          // Say bind gave 7 and unbind captured 7. If the host is bound again it holds 8, and even
          // when that binding has ended too, the task for 7 does nothing and the one for 8
          // recycles. After a teardown the entry is gone and nothing is done.
          if (c != d->cells.end() && !c->second.bound && c->second.generation == generation && d->source &&
              d->source->recycle)
            d->source->recycle(host);
        }
      });
      g_object_unref(host);
      g_object_unref(view);
    });
  });
}

void on_teardown(GtkSignalListItemFactory*, GtkListItem* item, gpointer data) {
  qiv_process::guard([&] {
    auto* d = static_cast<TreeData*>(data);
    GtkWidget* host = host_in(item);
    if (!host) return;
    // Erased before release so that a recycle still pending finds no entry and leaves the released
    // host alone.
    d->cells.erase(host);
    if (d->source && d->source->release) d->source->release(host);
  });
}

// ---- type-select: printable keys build a prefix (reset after a second without typing)

gboolean on_key(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state, gpointer view) {
  return qiv_process::guard(FALSE, [&]() -> gboolean {
    TreeData* d = data_of(GTK_WIDGET(view));
    if (!d || !d->source || !d->source->type_select) return FALSE;
    if (state & (GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SUPER_MASK)) return FALSE;
    const gunichar c = gdk_keyval_to_unicode(keyval);
    // A space counts only inside a prefix, as in "my file"; as the first key it is left to the
    // list's own handling.
    if (!c || !g_unichar_isprint(c) || (c == ' ' && d->typed.empty())) return FALSE;
    const gint64 now = g_get_monotonic_time();
    // Microseconds: "d" then "o" 300000 later searches for "do", but 1200000 later the prefix is
    // dropped and "o" is searched alone.
    if (now - d->typed_at > 1000000) d->typed.clear();
    d->typed_at = now;
    char buf[8];
    // g_unichar_to_utf8 writes no terminating zero, so the length it returns is passed on.
    d->typed.append(buf, static_cast<std::size_t>(g_unichar_to_utf8(c, buf)));
    gchar* prefix = g_utf8_casefold(d->typed.c_str(), -1);
    const guint n = g_list_model_get_n_items(G_LIST_MODEL(d->model));
    for (guint i = 0; i < n; ++i) {
      GtkTreeListRow* row = gtk_tree_list_model_get_row(d->model, i);
      if (!row) continue;
      gpointer item = gtk_tree_list_row_get_item(row);
      std::string text = d->source->type_select(row_item_token(item));
      if (item) g_object_unref(item);
      g_object_unref(row);
      gchar* folded = g_utf8_casefold(text.c_str(), -1);
      const bool match = !text.empty() && g_str_has_prefix(folded, prefix);
      g_free(folded);
      if (!match) continue;
      // Done without raising `engine`, so the resulting selection change is reported like a click.
      // TRUE drops the other selected rows.
      gtk_selection_model_select_item(d->selection, i, TRUE);
      gtk_widget_activate_action(d->view, "list.scroll-to-item", "u", i);
      break;
    }
    g_free(prefix);
    return TRUE;
  });
}

// ---- drops: a row dropped on the upper or lower quarter of another goes before or after it,
// on its middle into it (as its last child)

std::optional<std::uint64_t> parent_token(GtkTreeListRow* row) {
  GtkTreeListRow* parent = gtk_tree_list_row_get_parent(row);
  if (!parent) return std::nullopt;
  gpointer item = gtk_tree_list_row_get_item(parent);
  std::uint64_t t = row_item_token(item);
  if (item) g_object_unref(item);
  g_object_unref(parent);
  return t;
}

// Position among the siblings as the source lists them now; a token not found there gives the
// number of children.
std::uint64_t index_in_parent(TreeData& d, std::optional<std::uint64_t> parent, std::uint64_t token) {
  if (!d.source || !d.source->children) return 0;
  auto kids = d.source->children(parent);
  auto it = std::find(kids.begin(), kids.end(), token);
  return static_cast<std::uint64_t>(it - kids.begin());
}

// Finds the bound cell under the pointer, turns the height within it into a parent and index, and
// moves only if move_guard agrees. A drop outside every cell is refused.
gboolean on_drop(GtkDropTarget*, const GValue* value, double, double y, gpointer view) {
  return qiv_process::guard(FALSE, [&]() -> gboolean {
    TreeData* d = data_of(GTK_WIDGET(view));
    if (!d || !d->source || !d->source->move_guard || !d->source->move_apply || !G_VALUE_HOLDS_STRING(value)) return FALSE;
    const char* text = g_value_get_string(value);
    if (!text || !g_str_has_prefix(text, "qiv-tree-row:")) return FALSE;
    // 13 is the length of "qiv-tree-row:", the prefix on_drag_prepare writes before the decimal
    // token.
    const std::uint64_t dragged = std::strtoull(text + 13, nullptr, 10);
    for (auto& [host, cell] : d->cells) {
      if (!cell.bound || !gtk_widget_get_mapped(host)) continue;
      graphene_rect_t r;
      // Bounds are taken relative to the view because `y` is in the view's coordinates.
      if (!gtk_widget_compute_bounds(host, GTK_WIDGET(view), &r)) continue;
      if (y < r.origin.y || y >= r.origin.y + r.size.height) continue;
      GtkTreeListRow* row = row_of(*d, cell.token);
      if (!row) return FALSE;
      qiv_spec::TreeMoves moves;
      moves.rows = {dragged};
      const double part = (y - r.origin.y) / std::max(static_cast<double>(r.size.height), 1.0);
      // For a cell 40 high whose row is at index 2: 8 down is 0.2 and gives index 2, 32 down is
      // 0.8 and gives 3, 20 down is 0.5 and makes it the last child. Exactly 0.25 counts as
      // before, exactly 0.75 as after. The index is counted with the dragged row still in its old
      // place.
      if (part > 0.25 && part < 0.75) {
        moves.parent = cell.token;
        moves.index = d->source->children ? d->source->children(cell.token).size() : 0;
      } else {
        moves.parent = parent_token(row);
        moves.index = index_in_parent(*d, moves.parent, cell.token) + (part >= 0.75 ? 1 : 0);
      }
      g_object_unref(row);
      if (!d->source->move_guard(moves)) return FALSE;
      d->source->move_apply(moves);
      return TRUE;
    }
    return FALSE;
  });
}

// Reads the token when the drag starts, since the host may have changed rows since setup. Null,
// returned for an unbound host or a source without move_guard, means no drag begins.
GdkContentProvider* on_drag_prepare(GtkDragSource*, double, double, gpointer host) {
  return qiv_process::guard(static_cast<GdkContentProvider*>(nullptr), [&]() -> GdkContentProvider* {
    GtkWidget* view = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(host), "qiv-tree-view"));
    TreeData* d = data_of(view);
    if (!d || !d->source || !d->source->move_guard) return nullptr;
    auto it = d->cells.find(GTK_WIDGET(host));
    if (it == d->cells.end() || !it->second.bound) return nullptr;
    std::string text = "qiv-tree-row:" + std::to_string(it->second.token);
    return gdk_content_provider_new_typed(G_TYPE_STRING, text.c_str());
  });
}

void on_setup_drag(GtkSignalListItemFactory*, GtkListItem* item, gpointer) {
  qiv_process::guard([&] {
    GtkWidget* host = host_in(item);
    if (!host) return;
    GtkDragSource* drag = gtk_drag_source_new();
    gtk_drag_source_set_actions(drag, GDK_ACTION_MOVE);
    g_signal_connect(drag, "prepare", G_CALLBACK(on_drag_prepare), host);
    gtk_widget_add_controller(host, GTK_EVENT_CONTROLLER(drag));
  });
}

}  // namespace

GtkWidget* tree_view_new(qiv_spec::NodeId node) {
  GtkWidget* scrolled = gtk_scrolled_window_new();
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  auto* d = new TreeData();
  d->node = node;
  d->scrolled = scrolled;
  d->roots = g_list_store_new(G_TYPE_OBJECT);
  // With passthrough off the model's items are GtkTreeListRow objects, which on_bind's cast and
  // the expander depend on. The model takes over the reference to `roots`.
  d->model = gtk_tree_list_model_new(G_LIST_MODEL(d->roots), FALSE, FALSE, create_children, d, nullptr);
  d->selection = GTK_SELECTION_MODEL(gtk_single_selection_new(G_LIST_MODEL(d->model)));
  // Without these two settings GTK would select a row by itself as soon as there is one, and would
  // not let the selection become empty.
  gtk_single_selection_set_autoselect(GTK_SINGLE_SELECTION(d->selection), FALSE);
  gtk_single_selection_set_can_unselect(GTK_SINGLE_SELECTION(d->selection), TRUE);
  GtkListItemFactory* factory = gtk_signal_list_item_factory_new();
  g_signal_connect(factory, "setup", G_CALLBACK(on_setup), d);
  // Connected to run after on_setup, which creates the host the drag source is attached to.
  g_signal_connect_after(factory, "setup", G_CALLBACK(on_setup_drag), d);
  g_signal_connect(factory, "bind", G_CALLBACK(on_bind), d);
  g_signal_connect(factory, "unbind", G_CALLBACK(on_unbind), d);
  g_signal_connect(factory, "teardown", G_CALLBACK(on_teardown), d);
  GtkWidget* view = gtk_list_view_new(d->selection, factory);
  // Must be set before any cell is set up, as on_setup and on_bind read it. The roots are still
  // empty here, so no row asks for a cell yet.
  d->view = view;
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), view);
  // The view's copy owns the data and frees it; the one on the scrolled window below has no
  // destructor, which avoids a double delete.
  g_object_set_qdata_full(G_OBJECT(view), tree_quark(), d, [](gpointer p) { delete static_cast<TreeData*>(p); });
  g_object_set_qdata(G_OBJECT(scrolled), tree_quark(), d);
  g_signal_connect(d->selection, "selection-changed", G_CALLBACK(on_selection_changed), view);
  GtkEventController* keys = gtk_event_controller_key_new();
  g_signal_connect(keys, "key-pressed", G_CALLBACK(on_key), view);
  gtk_widget_add_controller(view, keys);
  GtkDropTarget* drop = gtk_drop_target_new(G_TYPE_STRING, GDK_ACTION_MOVE);
  g_signal_connect(drop, "drop", G_CALLBACK(on_drop), view);
  gtk_widget_add_controller(view, GTK_EVENT_CONTROLLER(drop));
  return scrolled;
}

// The inner list view carries the same data, so the type check is what singles out the outer
// widget.
bool is_tree_view(GtkWidget* widget) { return widget && data_of(widget) && GTK_IS_SCROLLED_WINDOW(widget); }

void tree_attach(GtkWidget* scrolled, qiv_spec::TreeSource source) {
  TreeData* d = data_of(scrolled);
  if (!d) return;
  // Read before the source is moved from on the next line.
  const bool multiple = source.multiple_selection;
  d->source = std::move(source);
  if (multiple && GTK_IS_SINGLE_SELECTION(d->selection)) {
    // A multiple selection over the same outline.
    GtkSelectionModel* multi = GTK_SELECTION_MODEL(gtk_multi_selection_new(G_LIST_MODEL(g_object_ref(d->model))));
    g_signal_handlers_disconnect_by_func(d->selection, reinterpret_cast<gpointer>(on_selection_changed), d->view);
    d->selection = multi;
    gtk_list_view_set_model(GTK_LIST_VIEW(d->view), multi);
    // The view holds its own reference after set_model, so ours is dropped and `selection` stays a
    // borrowed pointer, as before.
    g_object_unref(multi);
    g_signal_connect(d->selection, "selection-changed", G_CALLBACK(on_selection_changed), d->view);
  }
  reload(*d);
}

// The order matters: reload creates the rows, expanding makes deeper ones visible, and selecting
// and revealing can find visible rows only. For the same reason `expand` should list a parent
// before its children. A token in both lists ends up collapsed.
void tree_apply(GtkWidget* scrolled, const qiv_spec::props::TreePatch& patch) {
  TreeData* d = data_of(scrolled);
  if (!d) return;
  if (patch.reload) reload(*d);
  for (std::uint64_t t : patch.expand) set_expanded(*d, t, true);
  for (std::uint64_t t : patch.collapse) set_expanded(*d, t, false);
  // An absent list leaves the selection as it is. Raising `engine` keeps the change from being
  // sent back as a TreeSelection, and tokens without a visible row are skipped.
  if (patch.selected) {
    ++d->engine;
    gtk_selection_model_unselect_all(d->selection);
    for (std::uint64_t t : *patch.selected) {
      guint position = 0;
      if (GtkTreeListRow* row = row_of(*d, t, &position)) {
        gtk_selection_model_select_item(d->selection, position, FALSE);
        g_object_unref(row);
      }
    }
    --d->engine;
  }
  if (patch.reveal) {
    guint position = 0;
    if (GtkTreeListRow* row = row_of(*d, *patch.reveal, &position)) {
      g_object_unref(row);
      gtk_widget_activate_action(d->view, "list.scroll-to-item", "u", position);
    }
  }
}

}  // namespace qiv_toolkit_gtk
