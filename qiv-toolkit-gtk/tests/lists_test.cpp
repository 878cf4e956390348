// Lists, outlines and the sidebar on GTK with the engine driving them: only visible rows are
// bound, selection by token, Return on the selected row, drops, aligned scrolling, outline
// expansion, sidebar headers, and a cell bound again before its recycle.
#include <gtest/gtest.h>

#include <set>

#include "list_views.hpp"
#include "qiv_core/layout/wrapper_layouts.hpp"
#include "qiv_core/list/key_token.hpp"
#include "qiv_core/list/list.hpp"
#include "qiv_core/list/tree_driver.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_reactive/runtime.hpp"
#include "qiv_toolkit_gtk/tree.hpp"
#include "support/harness.hpp"
#include "support/xinput.hpp"

namespace qiv_toolkit_gtk::testing {
namespace {

namespace p = qiv_spec::props;
namespace ev = qiv_spec::ev;
using qiv_core::RNode;
using qiv_core::TreeOps;
using qiv_core::with_tree;

// Most tests here put a list node into one window, let the engine drive it and wait on the GTK
// loop until the widgets catch up. The driver's callbacks read the rows vector at the time of the
// call, so a test changes the data through sync(), which updates the vector and tells the engine
// in the right order. Widget events go into the engine and come back through the node's handler
// into the events vector. make_list() must run first, with its result stored in list_node, because
// view(), row_bounds() and sync() depend on it. The sidebar tests drive the toolkit directly and
// record into log instead.
class GtkLists : public GtkTest {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    // Without a toolkit nothing is installed, and TearDown makes the same check before it undoes
    // anything.
    if (!gtk) return;
    auto owned = std::make_unique<GtkTree>(gtk);
    qiv_spec::WindowOptions options;
    options.size = {400, 480};
    // The root has to be made before the tree is handed to the engine on the next line.
    window = owned->create_root(gtk->open_window(qiv_spec::NodeId(910), options, false), 400, 480);
    qiv_core::install_tree(std::move(owned));
    // With this sink, widget events reach handlers set with on_event(); recording straight into
    // log needs record_events() again.
    gtk->set_event_sink(qiv_core::engine_event_sink());
  }
  void TearDown() override {
    // The engine lets go of the installed tree while the toolkit it points to still exists.
    if (gtk) qiv_core::prepare_remount();
    GtkTest::TearDown();
  }

  // A list of labels "row <i>" filling the window; its events are recorded.
  RNode make_list(std::size_t n, std::function<void(qiv_core::list::ListDriver&)> tune = {}) {
    for (std::size_t i = 0; i < n; ++i) rows.push_back("row " + std::to_string(i));
    auto d = std::make_shared<qiv_core::list::ListDriver>();
    d->row_count = [this] { return rows.size(); };
    // The token is made from the row's text, so a row keeps its identity when it moves. Texts must
    // therefore differ from each other.
    d->row_token = [this](std::size_t i) { return qiv_core::list::key_token(rows[i]); };
    d->row_builder = [this](qiv_core::BuildCx& cx, std::size_t i) {
      // Counting the builds lets tests tell a row that was built from one whose content was
      // reused.
      ++builds;
      return qiv_core::list::BuiltRow{cx.leaf("qiv.label", qiv_spec::Props::of(p::LabelPatch{.text = rows[i]})), nullptr};
    };
    // The driver is completed before install_list() hands it over, so the list sees the added
    // callbacks from the start.
    if (tune) tune(*d);
    RNode node = with_tree([&](TreeOps& t) {
      RNode l = t.create_node("qiv.list", qiv_spec::Props::of(p::ListPatch{}), std::make_shared<qiv_core::layout::FillThrough>(),
                              {}, {});
      t.attach(window, l);
      t.on_event(l, std::make_shared<const std::function<void(const qiv_spec::Event&)>>(
                        [this](const qiv_spec::Event& e) { events.push_back(e); }));
      return l;
    });
    qiv_core::list::install_list(node, d);
    layout();
    // The list is taken to be the first child of the window's content, so a test can have just one
    // list this way. Its widget is looked up after the layout.
    list_widget = gtk_widget_get_first_child(content());
    // This waits for a first build, so n must be above zero.
    pump_gtk_until([&] { return builds > 0 && gtk_widget_get_mapped(list_widget); });
    return node;
  }
  GtkWidget* content() { return gtk->window_record(qiv_spec::NodeId(910))->content.get(); }
  GtkWidget* view() { return list_view_inner(list_widget); }
  void layout() {
    with_tree([&](TreeOps& t) { t.layout_if_needed(); });
  }
  void sync(std::vector<std::string> next) {
    std::vector<std::uint64_t> old, now;
    // The old tokens are taken before rows is replaced and the new ones after, since both lists
    // come from the same vector. If "row 3" moves to the front, its token stands at index 3 in old
    // and 0 in now, which is how the engine knows it moved.
    for (auto& r : rows) old.push_back(qiv_core::list::key_token(r));
    rows = std::move(next);
    for (auto& r : rows) now.push_back(qiv_core::list::key_token(r));
    // By now rows already holds the new data, as the driver's callbacks may ask for it during this
    // call.
    qiv_core::list::list_sync(list_node, old, now);
    settle_gtk();
  }
  template <class T>
  std::vector<T> events_of() {
    std::vector<T> out;
    for (auto& e : events)
      if (const T* t = e.get<T>()) out.push_back(*t);
    return out;
  }
  // The bounds of the cell showing a display row, in the list view's coordinates.
  std::optional<graphene_rect_t> row_bounds(std::size_t row) {
    std::optional<graphene_rect_t> out;
    // The list view's children are its row widgets, each with our cell inside. The result stays
    // empty when the row has no mapped cell, which lets tests use it to ask whether a row is on
    // show.
    for (GtkWidget* w = gtk_widget_get_first_child(view()); w; w = gtk_widget_get_next_sibling(w)) {
      GtkWidget* host = gtk_widget_get_first_child(w);
      // The host check comes before the position is asked for, because not every child need be one
      // of our cells. Unmapped cells are passed over.
      if (!host || !is_cell_host(host) || list_cell_position(host) != row || !gtk_widget_get_mapped(host)) continue;
      graphene_rect_t r;
      if (gtk_widget_compute_bounds(host, view(), &r)) out = r;
    }
    return out;
  }

  RNode window;
  RNode list_node;
  GtkWidget* list_widget = nullptr;
  std::vector<std::string> rows;
  std::vector<qiv_spec::Event> events;
  int builds = 0;
};

TEST_F(GtkLists, AHundredThousandRowsBindOnlyTheVisibleOnes) {
  list_node = make_list(100000);
  pump_gtk_until([&] { return row_bounds(0).has_value(); });
  // The lower bound makes sure that rows were built at all, so that the upper bound means
  // something.
  EXPECT_GT(builds, 5);
  // GTK 4.8's list view keeps up to 200 rows around what it shows.
  EXPECT_LE(builds, 250) << "rows are built only as they come into view";
  auto first = row_bounds(0);
  ASSERT_TRUE(first);
  EXPECT_LE(first->origin.y, 4);
  // The cell is as tall as the engine laid it out (label 4 + text + 4).
  EXPECT_GT(first->size.height, 16);
  EXPECT_LT(first->size.height, 40);
  // A live row must have been built at least once, so there cannot be more live rows than builds.
  EXPECT_LE(qiv_core::list::live_count(list_node), static_cast<std::size_t>(builds));
}

TEST_F(GtkLists, AMovedRowStaysSelectedAndEngineSelectionSendsNothing) {
  list_node = make_list(6);
  qiv_core::list::list_set_selected(list_node, {3});
  settle_gtk();
  // The model is fetched once and used on both sides of the sync, so the test counts on the list
  // updating it in place.
  auto* model = gtk_list_view_get_model(GTK_LIST_VIEW(view()));
  EXPECT_TRUE(gtk_selection_model_is_selected(model, 3));
  // Selection set by the engine must not come back as an event, or application code would take its
  // own change for the user's.
  EXPECT_TRUE(events_of<ev::Selected>().empty());
  sync({"row 3", "row 0", "row 1", "row 2", "row 4", "row 5"});
  // The selection follows the token from index 3 to 0; index 3 now shows "row 2" and must not take
  // it over.
  EXPECT_TRUE(gtk_selection_model_is_selected(model, 0));
  EXPECT_FALSE(gtk_selection_model_is_selected(model, 3));
  // The user selects: the event carries the data row.
  gtk_selection_model_select_item(model, 4, TRUE);
  ASSERT_EQ(events_of<ev::Selected>().size(), 1u);
  EXPECT_EQ(events_of<ev::Selected>()[0].index, 4u);
}

TEST_F(GtkLists, ReturnActsOnTheSelectedRowAndWithoutOneDoesNothing) {
  // The keys are sent through the X server, which needs the XTest extension.
  if (!xinput::available()) GTEST_SKIP() << "no XTest on this display";
  list_node = make_list(8);
  xinput::focus_window(view());
  // Both steps are needed: the X server sends keys to the focused window, and GTK then passes them
  // to its focused widget.
  gtk_widget_grab_focus(view());
  settle_gtk();
  xinput::type_key(GDK_KEY_Return);
  // An event that must not come cannot be waited for, so the loop is settled before the check.
  settle_gtk();
  EXPECT_TRUE(events_of<ev::RowActivated>().empty()) << "nothing selected: nothing activated";
  qiv_core::list::list_set_selected(list_node, {5});
  settle_gtk();
  xinput::type_key(GDK_KEY_Return);
  pump_gtk_until([&] { return !events_of<ev::RowActivated>().empty(); });
  ASSERT_EQ(events_of<ev::RowActivated>().size(), 1u);
  EXPECT_EQ(events_of<ev::RowActivated>()[0].index, 5u);
}

TEST_F(GtkLists, ADropAsksTheGuardAsTheDragArithmeticSays) {
  // Row 2 of 5 dropped between rows 3 and 4 (position 4) asks for 3; at the end, for 4.
  EXPECT_EQ(list_drop_destination(2, 4, 5), 3u);
  EXPECT_EQ(list_drop_destination(2, 5, 5), 4u);
  // Moving up needs no correction: taking row 2 out does not shift the places above it. Moving
  // down does, as gap 4 becomes 3 once the row is gone.
  EXPECT_EQ(list_drop_destination(2, 1, 5), 1u);
  std::vector<std::pair<std::size_t, std::size_t>> asked, applied;
  list_node = make_list(5, [&](qiv_core::list::ListDriver& d) {
    // The first callback is the guard, and the row it returns is the destination used. It answers
    // 1 whatever was asked, so the two recorded pairs can be told apart.
    d.moves = qiv_core::list::ListMovesDriver{[&](std::size_t from, std::size_t to) {
                                                asked.emplace_back(from, to);
                                                return std::int64_t{1};
                                              },
                                              [&](std::size_t from, std::size_t to) {
                                                applied.emplace_back(from, to);
                                                // Rows 2 and 1 are neighbours, so a swap gives the
                                                // same order as a move.
                                                std::swap(rows[from], rows[to]);
                                              }};
  });
  // Once the last of the five rows has bounds, the rows before it are laid out too and row 3 can
  // be aimed at.
  pump_gtk_until([&] { return row_bounds(4).has_value(); });
  auto between = row_bounds(3);
  ASSERT_TRUE(between);
  GtkEventController* drop = nullptr;
  // The drop target is found among the widget's controllers so that its signal can be emitted
  // without a real drag.
  GListModel* controllers = gtk_widget_observe_controllers(view());
  for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
    auto* c = GTK_EVENT_CONTROLLER(g_list_model_get_item(controllers, i));
    if (GTK_IS_DROP_TARGET(c)) drop = c;
    // The model hands out a new reference for each item. The drop target stays valid after this
    // because the widget holds it.
    g_object_unref(c);
  }
  g_object_unref(controllers);
  ASSERT_TRUE(drop);
  GValue value = G_VALUE_INIT;
  g_value_init(&value, G_TYPE_STRING);
  // This is the text a drag of row 2 carries.
  g_value_set_string(&value, "qiv-row:2");
  gboolean taken = FALSE;
  // Past the middle of row 3: the gap before row 4.
  g_signal_emit_by_name(drop, "drop", &value, 10.0, double(between->origin.y + between->size.height * 0.9), &taken);
  g_value_unset(&value);
  EXPECT_TRUE(taken);
  // A point at nine tenths of row 3 lies in its lower half, which means gap 4, and moving row 2
  // there asks the guard for 3.
  EXPECT_EQ(asked, (std::vector<std::pair<std::size_t, std::size_t>>{{2, 3}}));
  EXPECT_EQ(applied, (std::vector<std::pair<std::size_t, std::size_t>>{{2, 1}})) << "the guard retargets above row 1";
}

TEST_F(GtkLists, ScrollingToRowHundredCentresIt) {
  list_node = make_list(1000);
  qiv_core::list::list_scroll_to_row(list_node, 100, qiv_spec::ScrollAlign::Center);
  // The row's middle has to lie within 1.5 pixels of the view's middle: in a view 480 high, near
  // 240. It is polled because the scroll takes effect over later frames.
  ASSERT_TRUE(pump_gtk_until([&] {
    auto r = row_bounds(100);
    return r && std::abs(r->origin.y + r->size.height / 2 - gtk_widget_get_height(view()) / 2.0) <= 1.5;
  }));
  qiv_core::list::list_scroll_to_end(list_node);
  EXPECT_TRUE(pump_gtk_until([&] { return row_bounds(999).has_value(); }));
}

TEST_F(GtkLists, ACellBoundAgainBeforeItsRecycleIsNotRecycled) {
  list_node = make_list(20);
  pump_gtk_until([&] { return row_bounds(3).has_value(); });
  settle_gtk();
  // The counts are taken after the loop has settled, so rows still being bound cannot blur the
  // comparison.
  const std::size_t live = qiv_core::list::live_count(list_node);
  const int before = builds;
  ASSERT_GT(live, 3u);
  // A reload unbinds and binds every shown cell in one turn; a recycle arriving after the
  // new bind would take a shown row off screen (and its ids out of lookups).
  qiv_core::list::list_reload(list_node);
  settle_gtk();
  // The count must be the same as before: a lower one would mean that a late recycle took rows
  // that are on show.
  EXPECT_EQ(qiv_core::list::live_count(list_node), live);
  EXPECT_EQ(builds, before) << "the rows' content was reused";
}

// ---- outlines

TEST_F(GtkLists, AnOutlineRowExpandsFromTheEngineQuietlyAndFromTheUserWithAnEvent) {
  // 1 ─ 2, 3 ; 4
  std::set<std::uint64_t> open;
  auto d = std::make_shared<qiv_core::list::TreeDriver>();
  // No parent means the top level, which has nodes 1 and 4; node 1 has the children 2 and 3, and
  // the rest have none.
  d->children_count = [](std::optional<std::uint64_t> parent) -> std::size_t { return !parent ? 2 : *parent == 1 ? 2 : 0; };
  d->child_at = [](std::optional<std::uint64_t> parent, std::size_t i) -> std::uint64_t { return !parent ? (i ? 4 : 1) : 2 + i; };
  d->expandable = [](std::uint64_t t) { return t == 1; };
  // Nothing is put into open, so the outline starts closed with two rows.
  d->expanded = [&](std::uint64_t t) { return open.contains(t); };
  d->node_builder = [](qiv_core::BuildCx& cx, std::uint64_t t) {
    return qiv_core::list::BuiltRow{cx.leaf("qiv.label", qiv_spec::Props::of(p::LabelPatch{.text = "node " + std::to_string(t)})),
                                    nullptr};
  };
  RNode node = with_tree([&](TreeOps& t) {
    RNode n = t.create_node("qiv.tree", qiv_spec::Props::of(p::TreePatch{}), std::make_shared<qiv_core::layout::FillThrough>(), {}, {});
    t.attach(window, n);
    t.on_event(n, std::make_shared<const std::function<void(const qiv_spec::Event&)>>(
                      [this](const qiv_spec::Event& e) { events.push_back(e); }));
    return n;
  });
  qiv_core::list::install_tree(node, d);
  layout();
  GtkWidget* scrolled = gtk_widget_get_first_child(content());
  GtkWidget* tree_view = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(scrolled));
  // The model counts the rows now shown, not all nodes: two when closed, four once node 1 adds its
  // children.
  auto rows_now = [&] { return g_list_model_get_n_items(G_LIST_MODEL(gtk_list_view_get_model(GTK_LIST_VIEW(tree_view)))); };
  pump_gtk_until([&] { return gtk_widget_get_mapped(tree_view); });
  EXPECT_EQ(rows_now(), 2u);
  qiv_core::list::tree_set_expanded(node, 1, true);
  settle_gtk();
  EXPECT_EQ(rows_now(), 4u);
  // As with selection, a change made by the engine is not reported back as the user's.
  EXPECT_TRUE(events_of<ev::TreeDisclosure>().empty());
  // The user collapses it.
  auto* row = gtk_tree_list_model_get_row(
      GTK_TREE_LIST_MODEL(gtk_single_selection_get_model(GTK_SINGLE_SELECTION(gtk_list_view_get_model(GTK_LIST_VIEW(tree_view))))), 0);
  ASSERT_TRUE(row);
  // Setting this on GTK's own row takes the place of a click on the arrow. The row came with a
  // reference of its own, released on the next line.
  gtk_tree_list_row_set_expanded(row, FALSE);
  g_object_unref(row);
  ASSERT_EQ(events_of<ev::TreeDisclosure>().size(), 1u);
  // The event carries the node's token 1, not its row index 0.
  EXPECT_EQ(events_of<ev::TreeDisclosure>()[0], (ev::TreeDisclosure{1, false}));
}

// ---- the sidebar

TEST_F(GtkLists, SidebarHeadersAreNeitherSelectableNorActivatable) {
  // SetUp sent events to the engine. This test makes its widgets directly, so it has them recorded
  // in log.
  record_events(*gtk, log);
  auto menu = make("qiv.nav_menu");
  // The handles are kept so that the row widgets stay alive for the whole test.
  std::vector<Gtk::Handle> rows_made;
  for (int i = 0; i < 3; ++i) {
    rows_made.push_back(make("qiv.label", qiv_spec::Props::of(p::LabelPatch{.text = i == 0 ? "Europe" : "City"})));
    gtk->insert(menu, rows_made.back(), static_cast<std::size_t>(i));
  }
  p::NavMenuPatch patch;
  patch.rows = std::vector<p::NavMenuRow>{{true, "Europe", 0, false}, {false, "Paris", 0, false}, {false, "Rome", 1, false}};
  gtk->update(menu, "qiv.nav_menu", qiv_spec::Props::of(patch), nullptr);
  show(menu, qiv_geometry::Rect::from_xywh(0, 0, 240, 300));
  GtkWidget* box = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(menu.get()));
  // GTK puts a viewport around a child that cannot scroll by itself, so it is stepped through to
  // reach the list box.
  if (GTK_IS_VIEWPORT(box)) box = gtk_viewport_get_child(GTK_VIEWPORT(box));
  ASSERT_TRUE(GTK_IS_LIST_BOX(box));
  EXPECT_TRUE(gtk_widget_has_css_class(box, "navigation-sidebar"));
  GtkListBoxRow* header = gtk_list_box_get_row_at_index(GTK_LIST_BOX(box), 0);
  EXPECT_FALSE(gtk_list_box_row_get_selectable(header));
  EXPECT_FALSE(gtk_list_box_row_get_activatable(header));
  // Row 2 is Rome. The header above is not counted, so the event must say 1.
  gtk_list_box_select_row(GTK_LIST_BOX(box), gtk_list_box_get_row_at_index(GTK_LIST_BOX(box), 2));
  ASSERT_EQ(log->all<ev::Selected>().size(), 1u);
  EXPECT_EQ(log->all<ev::Selected>()[0].index, 1u) << "the item's index, not the row's";
}

TEST_F(GtkLists, TheBackButtonShowsBesideTheSidebarWhileTheNavigationCanGoBack) {
  if (!xinput::available()) GTEST_SKIP() << "no XTest on this display";
  record_events(*gtk, log);
  auto nav = make("qiv.nav", qiv_spec::Props::of(p::NavPatch{}), 70);
  auto menu = make("qiv.nav_menu");
  auto page = make("qiv.nav_page");
  gtk->insert(nav, menu, 0);
  gtk->set_frame(menu, qiv_geometry::Rect::from_xywh(0, 0, 120, 300), nullptr);
  show(nav, qiv_geometry::Rect::from_xywh(0, 0, 400, 300));
  ASSERT_EQ(nav_back_button(nav.get()), nullptr) << "made only when first needed";

  p::NavPatch can;
  can.can_go_back = true;
  gtk->update(nav, "qiv.nav", qiv_spec::Props::of(can), nullptr);
  // The button is looked up again after the update, because the earlier lookup found none.
  GtkWidget* back = nav_back_button(nav.get());
  ASSERT_NE(back, nullptr);
  // A page the engine inserts afterwards stays below it, and the engine's indexes skip it.
  gtk->insert(nav, page, 1);
  gtk->set_frame(page, qiv_geometry::Rect::from_xywh(120, 0, 280, 300), nullptr);
  // GTK draws later siblings on top and offers them clicks first, so the button has to remain the
  // last child.
  EXPECT_EQ(gtk_widget_get_last_child(nav.get()), back);
  EXPECT_EQ(gtk_widget_get_next_sibling(menu.get()), page.get());
  // A real click needs a button that is on screen and has a size.
  ASSERT_TRUE(pump_gtk_until([&] { return gtk_widget_get_mapped(back) && gtk_widget_get_width(back) > 0; }));
  graphene_rect_t r;
  // The bounds are taken relative to the navigation widget, since click() is given coordinates in
  // that widget.
  ASSERT_TRUE(gtk_widget_compute_bounds(back, nav.get(), &r));
  // The sidebar was given a width of 120, so the page begins there.
  EXPECT_GE(r.origin.x, 120.f) << "beside the sidebar, over the page";
  xinput::click(nav.get(), r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2);
  ASSERT_TRUE(pump_gtk_until([&] { return log->count<ev::NavCommand>() == 1; }));
  EXPECT_EQ(log->all<ev::NavCommand>()[0].command, 0);
  // The command is reported for the navigation's node, 70, as the engine knows nothing of the
  // button.
  EXPECT_EQ(log->events.back().first, qiv_spec::NodeId(70));

  can.can_go_back = false;
  gtk->update(nav, "qiv.nav", qiv_spec::Props::of(can), nullptr);
  // The button is hidden, not removed, so the pointer from before can still be used.
  EXPECT_FALSE(gtk_widget_get_visible(back));
}

}  // namespace
}  // namespace qiv_toolkit_gtk::testing
