// The native document tab view: a notebook strip above pages the engine places.
#include <gtest/gtest.h>

#include "support/harness.hpp"

namespace qiv_toolkit_gtk::testing {
namespace {

using qiv_spec::NodeId;
using qiv_spec::Props;
using qiv_spec::props::DocumentTabsPatch;

// Exercises tab views in which a GtkNotebook draws the strip while the pages are separate children
// placed by the engine. The tests build a view with tabs, find its notebook with notebook_of, and
// take the strip's height from measure to know where pages begin. Patches must change the notebook
// without raising events, while switching, reordering or closing on the notebook itself must reach
// the log as Selected, ListReorder or Control. A typed suite then checks page order alone on both
// backends, with no window shown.
class DocumentTabs : public GtkTest {
 protected:
  // The notebook is a direct child of the view, next to the pages, so it is found by type and not
  // by position. Null means the view has no strip.
  GtkNotebook* notebook_of(Gtk::Handle& view) {
    for (GtkWidget* c = gtk_widget_get_first_child(view.get()); c; c = gtk_widget_get_next_sibling(c))
      if (GTK_IS_NOTEBOOK(c)) return GTK_NOTEBOOK(c);
    return nullptr;
  }
  std::string tab_text(GtkNotebook* nb, int i) {
    GtkWidget* tab = gtk_notebook_get_tab_label(nb, gtk_notebook_get_nth_page(nb, i));
    // A tab is either a bare label or, when closable, a box with the label first and the close
    // button last.
    GtkWidget* label = GTK_IS_LABEL(tab) ? tab : gtk_widget_get_first_child(tab);
    return gtk_label_get_text(GTK_LABEL(label));
  }
  Gtk::Handle tabs(std::vector<std::string> titles, std::uint64_t selected, std::vector<bool> closable = {}) {
    DocumentTabsPatch p;
    p.titles = std::move(titles);
    p.closable = std::move(closable);
    p.selected = selected;
    p.reorderable = true;
    return make("qiv.document_tabs", Props::of(p), 10);
  }
};

TEST_F(DocumentTabs, RealizesTheStripAndPlacesPagesBelowIt) {
  EXPECT_TRUE(gtk->native_document_tabs());
  auto view = tabs({"One", "Two"}, 1);
  ViewState* vs = state_of(view.get());
  ASSERT_TRUE(vs);
  EXPECT_FALSE(vs->placeholder);
  GtkNotebook* nb = notebook_of(view);
  ASSERT_TRUE(nb);
  EXPECT_EQ(gtk_notebook_get_n_pages(nb), 2);
  EXPECT_EQ(tab_text(nb, 0), "One");

  // Measuring with a width and no height gives the height of the strip, which is the top edge of
  // every page below.
  double strip = gtk->measure(view, "qiv.document_tabs", {300.0, std::nullopt}).height;
  EXPECT_GT(strip, 10);
  auto a = make("qiv.container", {}, 21), b = make("qiv.container", {}, 22);
  gtk->insert(view, a, 0);
  gtk->insert(view, b, 1);
  EXPECT_EQ(Harness<Gtk>::children(*gtk, view), (std::vector<NodeId>{NodeId(21), NodeId(22)}));
  show(view, qiv_geometry::Rect::from_xywh(0, 0, 300, 200));
  // Selected once in a window (GTK's notebook switches only there).
  EXPECT_EQ(gtk_notebook_get_current_page(nb), 1);
  // The pages get what the strip leaves: a strip of 40 would give y 40 and height 160. Both share
  // one rectangle, since one page shows at a time.
  auto page = qiv_geometry::Rect::from_xywh(0, strip, 300, 200 - strip);
  gtk->set_frame(a, page, nullptr);
  gtk->set_frame(b, page, nullptr);
  // Page b is the one awaited because it belongs to the selected tab, index 1.
  EXPECT_TRUE(pump_gtk_until([&] { return gtk->read_displayed(b).frame == page; }));
  // The strip spans the view's width above the pages.
  EXPECT_EQ(gtk_widget_get_width(GTK_WIDGET(nb)), 300);
  EXPECT_LE(gtk_widget_get_height(GTK_WIDGET(nb)), static_cast<int>(strip));
  // Patches rename in place and rebuild when the tabs change.
  DocumentTabsPatch rename;
  rename.titles = std::vector<std::string>{"Uno", "Dos"};
  rename.closable = std::vector<bool>{false, false};
  // The number of tabs is unchanged, so the notebook keeps its pages and takes the new titles.
  gtk->update(view, "qiv.document_tabs", Props::of(rename), nullptr);
  EXPECT_EQ(tab_text(nb, 1), "Dos");
  DocumentTabsPatch three;
  three.titles = std::vector<std::string>{"A", "B", "C"};
  three.closable = std::vector<bool>{false, true, false};
  three.selected = 2;
  // Index 2 exists only once the third tab does, so the tabs must be rebuilt before the selection
  // is applied. The notebook widget itself has to survive, as nb is read again below.
  gtk->update(view, "qiv.document_tabs", Props::of(three), nullptr);
  EXPECT_EQ(gtk_notebook_get_n_pages(nb), 3);
  EXPECT_EQ(gtk_notebook_get_current_page(nb), 2);
  EXPECT_EQ(tab_text(nb, 1), "B");
  // Engine-driven changes report nothing.
  EXPECT_EQ(log->count<qiv_spec::ev::Selected>() + log->count<qiv_spec::ev::ListReorder>(), 0u);
}

TEST_F(DocumentTabs, TheUserSwitchingDraggingAndClosingReachTheEngine) {
  auto view = tabs({"One", "Two", "Three"}, 0, {false, true, false});
  show(view, qiv_geometry::Rect::from_xywh(0, 0, 400, 100));
  GtkNotebook* nb = notebook_of(view);
  ASSERT_TRUE(nb);
  // Called outside any engine patch, this counts as the user picking a tab.
  gtk_notebook_set_current_page(nb, 2);
  ASSERT_EQ(log->count<qiv_spec::ev::Selected>(), 1u);
  EXPECT_EQ(log->all<qiv_spec::ev::Selected>()[0].index, 2u);
  for (const auto& [node, event] : log->events) {
    if (event.is<qiv_spec::ev::Selected>()) {
      EXPECT_EQ(node, NodeId(10));
    }
  }

  // The order goes from One, Two, Three to Two, Three, One; the event gives the old index and the
  // final one, 0 and 2.
  gtk_notebook_reorder_child(nb, gtk_notebook_get_nth_page(nb, 0), 2);
  ASSERT_EQ(log->count<qiv_spec::ev::ListReorder>(), 1u);
  EXPECT_EQ(log->all<qiv_spec::ev::ListReorder>()[0], (qiv_spec::ev::ListReorder{0, 2}));

  // "Two" is first now; its close button reports its index.
  GtkWidget* tab = gtk_notebook_get_tab_label(nb, gtk_notebook_get_nth_page(nb, 0));
  ASSERT_TRUE(GTK_IS_BOX(tab));
  g_signal_emit_by_name(gtk_widget_get_last_child(tab), "clicked");
  auto controls = log->all<qiv_spec::ev::Control>();
  ASSERT_EQ(controls.size(), 1u);
  EXPECT_EQ(controls[0].name, qiv_spec::ev::Control::kDocumentTabsClose);
  // "Two" was built at index 1 but now sits at 0, so the index must be worked out at the click and
  // not remembered from when the tab was made.
  EXPECT_EQ(controls[0].extra, 0u);
}

// The pages are the view's children in the engine's order, on both backends (the GTK
// strip is a child too, and must not shift the indexes).
template <class B>
class DocumentTabsPages : public ::testing::Test {
 protected:
  void SetUp() override {
    backend = Harness<B>::make();
    if (!backend) GTEST_SKIP() << "no display";
    // The mock has to be switched to native tabs first. With if constexpr the call is compiled for
    // the mock alone, so Gtk needs no such method.
    if constexpr (std::is_same_v<B, qiv_toolkit_mock::Mock>) backend->set_native_document_tabs(true);
  }
  std::shared_ptr<B> backend;
};

using Backends = ::testing::Types<qiv_toolkit_mock::Mock, Gtk>;
TYPED_TEST_SUITE(DocumentTabsPages, Backends);

TYPED_TEST(DocumentTabsPages, FollowInsertMoveAndRemove) {
  auto& b = *this->backend;
  DocumentTabsPatch p;
  p.titles = std::vector<std::string>{"A", "B", "C"};
  auto view = b.realize(NodeId(1), "qiv.document_tabs", Props::of(p), {});
  auto page = [&](std::uint64_t n) { return b.realize(NodeId(n), "qiv.container", {}, {}); };
  auto a = page(2), c = page(3), d = page(4);
  b.insert(view, a, 0);
  b.insert(view, c, 1);
  b.insert(view, d, 1);
  auto kids = [&] { return Harness<TypeParam>::children(b, view); };
  EXPECT_EQ(kids(), (std::vector<NodeId>{NodeId(2), NodeId(4), NodeId(3)}));
  // Taking node 2 out of [2, 4, 3] leaves [4, 3], and index 2 then appends it. If the strip were
  // counted as a child, this result would be off by one on GTK.
  b.move_child(view, a, 2);
  EXPECT_EQ(kids(), (std::vector<NodeId>{NodeId(4), NodeId(3), NodeId(2)}));
  b.remove(view, c);
  EXPECT_EQ(kids(), (std::vector<NodeId>{NodeId(4), NodeId(2)}));
  // A removed page is detached but not released, so its handle can be inserted again, here in
  // front.
  b.insert(view, c, 0);
  EXPECT_EQ(kids(), (std::vector<NodeId>{NodeId(3), NodeId(4), NodeId(2)}));
}

}  // namespace
}  // namespace qiv_toolkit_gtk::testing
