/*
 * Checks tab views in two renderings: a composed strip whose buttons are found by element id, and
 * a native document tabs control driven by indexed events. The tests build a view, find pages by
 * the text of the label inside them, then click, emit or write signals. Node identity, the
 * presented flag and the count of realize operations tell whether a page was kept, moved or built
 * again. Once a view exists, a single signal write is followed by flush_sync before the checks,
 * while emitted events and batches are checked without one.
 */
#include <gtest/gtest.h>

#include "qiv_core/element_id.hpp"
#include "qiv_pieces/controls.hpp"
#include "qiv_pieces/label.hpp"
#include "qiv_pieces/tabs.hpp"
#include "qiv_reactive/runtime.hpp"
#include "qiv_reactive/signal.hpp"
#include "support/piece_fixture.hpp"

namespace qiv_pieces {
namespace {

using namespace testing_support;
using qiv_core::TreeOps;
using qiv_core::with_tree;
using qiv_reactive::Signal;

class Tabs : public PieceFixture {
 protected:
  // Three tabs whose pages are labels "page a" ... and whose titles are "A" ...
  std::vector<Tab> three(std::vector<std::string>* closed = nullptr) {
    std::vector<Tab> out;
    for (std::string k : {"a", "b", "c"}) {
      // Works for one lower-case letter: 'b' - 'a' is 1, and 1 + 'A' gives 'B'.
      std::string upper(1, static_cast<char>(k[0] - 'a' + 'A'));
      // The key is captured by value because the builder runs after this loop step has ended.
      Tab t = tab(k, upper, [k] { return label("page " + k).any(); });
      // Stores the raw pointer in the tab's action, so the vector must outlive the views built
      // from these tabs.
      if (closed) t = std::move(t).on_close([closed, k] { closed->push_back(k); });
      out.push_back(std::move(t));
    }
    return out;
  }
  RNode by_id(std::string_view family, std::string_view key) {
    // The id text has the form family:key, such as qiv_tab:b. The search covers the whole tree, so
    // tests that show the same key in two views find their pages through the view node instead.
    auto n = with_tree([&](TreeOps& t) { return t.find_by_id(qiv_core::ElementId::with_key(family, key).text()); });
    EXPECT_TRUE(n.has_value()) << family << ":" << key;
    return n.value_or(RNode{});
  }
  void click(RNode n) { mock->emit(qiv_core::to_node_id(n), qiv_spec::ev::Activate{}); }
  // The page nodes of a tab view (the composed strip comes first).
  std::vector<RNode> pages(RNode view_node, bool composed = true) {
    auto all = children(view_node);
    // The native strip is part of the view itself, so those tests pass composed = false and keep
    // the first child.
    if (composed && !all.empty()) all.erase(all.begin());
    return all;
  }
  // The page whose subtree shows `text`.
  std::optional<RNode> page_showing(RNode view_node, const std::string& text, bool composed = true) {
    // Looks one level below the page, so the label has to be the page's direct child.
    for (RNode p : pages(view_node, composed))
      for (RNode c : children(p))
        if (view(c) && view(c)->text == text) return p;
    return std::nullopt;
  }
  // False for a node without a view as well as for a hidden one.
  bool presented(RNode n) { return view(n) && view(n)->presented; }
};

TEST_F(Tabs, SelectingATabShowsItsPageAndHidesTheOthersWithoutRebuilding) {
  auto selected = scope.enter([] { return Signal<std::string>(std::string("a")); });
  RNode node = build(tabs(selected, three()));
  layout();
  auto before = pages(node);
  // All three pages exist after the build, though one is shown.
  ASSERT_EQ(before.size(), 3u);
  auto a = *page_showing(node, "page a"), b = *page_showing(node, "page b");
  EXPECT_TRUE(presented(a));
  EXPECT_FALSE(presented(b));
  // Every page at the same origin, below the strip, filling the rest.
  double strip = frame(children(node)[0]).size.height;
  EXPECT_GT(strip, 0);
  // Pages lie on top of each other, so switching needs no new frames, just a change of which one
  // is presented.
  for (RNode p : before) EXPECT_EQ(frame(p), frame(before[0]));
  EXPECT_EQ(frame(a).origin.y, strip);
  EXPECT_EQ(frame(a).size.height, 600 - strip);

  // Taken after the first build and layout; an unchanged count later proves that switching created
  // no native view.
  std::size_t realized = mock->count("realize");
  click(by_id("qiv_tab", "b"));
  layout();
  EXPECT_EQ(selected.get_untracked(), "b");
  EXPECT_FALSE(presented(a));
  EXPECT_TRUE(presented(b));
  // Compares node handles in order, so a page rebuilt with the same text would fail here.
  EXPECT_EQ(pages(node), before);
  EXPECT_EQ(mock->count("realize"), realized);
  // Writing the signal works the same way.
  selected.set("c");
  qiv_reactive::flush_sync();
  EXPECT_FALSE(presented(b));
  EXPECT_TRUE(presented(*page_showing(node, "page c")));
  EXPECT_EQ(mock->count("realize"), realized);
}

TEST_F(Tabs, BuildersStayCallableAfterDecorators) {
  std::vector<std::string> chosen, closed;
  auto selected = scope.enter([] { return Signal<std::string>(std::string("a")); });
  // The padding wraps the view in another node, yet on_select, on_close and group still have to
  // reach the tab view inside.
  RNode outer = build(tabs(selected, three())
                          .padding(4)
                          .on_select([&](const std::string& k) { chosen.push_back(k); })
                          .on_close([&](const std::string& k) { closed.push_back(k); })
                          .group("decorated"));
  layout();
  // The padding wraps the tab view; the view itself fills the padded area.
  RNode node = children(outer).at(0);
  EXPECT_EQ(frame(node).origin, (qiv_geometry::Point{4, 4}));
  click(by_id("qiv_tab", "b"));
  // The tab selected at build time is not reported; the callback hears of the click alone.
  EXPECT_EQ(chosen, std::vector<std::string>{"b"});
  // on_close after the decorator gave every tab its close button.
  click(by_id("qiv_tab_close", "c"));
  EXPECT_EQ(closed, std::vector<std::string>{"c"});
  // The group given after the decorator must be the one the pages are registered under.
  EXPECT_TRUE(MoveTab::has_page("a", "decorated"));
}

TEST_F(Tabs, TheStripIsATabListOfTabsWithTheSelectedOneMarked) {
  auto selected = scope.enter([] { return Signal<std::string>(std::string("b")); });
  RNode node = build(tabs(selected, three()));
  RNode strip = children(node)[0];
  EXPECT_EQ(view(strip)->a11y.role, qiv_spec::Role::Kind::TabList);
  // Gives one character per tab, its key when selected and '-' otherwise, so "-b-" means that b
  // alone is marked. On the way it checks that each tab is a direct child of the strip.
  auto marks = [&] {
    std::string out;
    for (std::string k : {"a", "b", "c"}) {
      RNode t = by_id("qiv_tab", k);
      EXPECT_EQ(with_tree([&](TreeOps& tr) { return tr.parent_of(t); }), strip);
      EXPECT_EQ(view(t)->a11y.role, qiv_spec::Role::Kind::Tab);
      bool a11y = view(t)->a11y.selected.value_or(false);
      // The probe reads the engine's own state and a11y reads what the mock's view received; the
      // two must agree.
      bool probe = with_tree([&](TreeOps& tr) { return tr.node_probe(t)->selected; });
      EXPECT_EQ(a11y, probe) << k;
      out += a11y ? k : "-";
    }
    return out;
  };
  EXPECT_EQ(marks(), "-b-");
  EXPECT_EQ(view(by_id("qiv_tab", "a"))->text, "A");
  click(by_id("qiv_tab", "c"));
  EXPECT_EQ(marks(), "--c");
  // A click on the shown tab keeps it selected (a native toggle would have flipped itself).
  std::size_t sent = patches_of<qiv_spec::props::ButtonPatch>(by_id("qiv_tab", "c"));
  click(by_id("qiv_tab", "c"));
  EXPECT_EQ(marks(), "--c");
  // The selection did not change, so a binding that sends changes alone would stay silent here.
  // The count must still grow, because the button has to be told its state again.
  EXPECT_GT(patches_of<qiv_spec::props::ButtonPatch>(by_id("qiv_tab", "c")), sent);
  // No close buttons without a close action.
  EXPECT_FALSE(with_tree([](TreeOps& t) { return t.find_by_id("qiv_tab_close:a"); }));
}

TEST_F(Tabs, ClosingRunsTheActionsAndTheShownTabHandsOverToItsNeighbour) {
  std::vector<std::string> closed, reported;
  auto [selected, list] = scope.enter([&] {
    // These tabs record their own close action in closed, while the view's on_close fills
    // reported, so the two paths can be told apart.
    return std::pair(Signal<std::string>(std::string("b")), Signal<std::vector<Tab>>(three(&closed)));
  });
  // The handler removes the tab from the list itself.
  RNode node = build(tabs(selected, list).on_close([&](const std::string& k) {
    reported.push_back(k);
    list.update([&](std::vector<Tab>& all) {
      std::erase_if(all, [&](const Tab& t) { return t.key() == k; });
    });
  }));
  RNode b = *page_showing(node, "page b");
  EXPECT_EQ(view(by_id("qiv_tab_close", "b"))->a11y.label, "Close");  // not the "×" it shows
  click(by_id("qiv_tab_close", "b"));
  EXPECT_EQ(closed, std::vector<std::string>{"b"});
  EXPECT_EQ(reported, std::vector<std::string>{"b"});
  // With a, b and c open and b shown, closing b hands the selection to c, the next tab. Closing c
  // then leaves a alone, so the selection goes backwards.
  EXPECT_EQ(selected.get_untracked(), "c");
  EXPECT_TRUE(presented(*page_showing(node, "page c")));
  // No flush comes before this check: the click has to carry the removal through to the tree.
  EXPECT_FALSE(with_tree([&](TreeOps& t) { return t.node_exists(b); }));
  EXPECT_EQ(pages(node).size(), 2u);
  EXPECT_FALSE(with_tree([](TreeOps& t) { return t.find_by_id("qiv_tab:b"); }));
  // The last tab hands over to the one before it.
  click(by_id("qiv_tab_close", "c"));
  EXPECT_EQ(selected.get_untracked(), "a");
}

// Which of the two tab views reacts first to the move must not matter.
class TabsMove : public Tabs, public ::testing::WithParamInterface<bool> {};

TEST_P(TabsMove, AMovedTabKeepsItsNodeAndState) {
  // The order of building sets which view's bindings were created first, and so which may react
  // first to the batch below.
  const bool source_first = GetParam();
  auto [shown, sa, sb, la, lb] = scope.enter([] {
    return std::tuple(Signal<std::string>(std::string("first")), Signal<std::string>(std::string("doc")),
                      Signal<std::string>(std::string("x")), Signal<std::vector<Tab>>(std::vector<Tab>{}),
                      Signal<std::vector<Tab>>(std::vector<Tab>{}));
  });
  // The label reads shown inside a function, so its text can show later whether the binding
  // survived the move.
  la.set({tab("doc", "Doc", [shown] { return label([shown] { return shown.get(); }).any(); })});
  lb.set({tab("x", "X", label("x page"))});
  RNode a, b;
  if (source_first) {
    a = build(tabs(sa, la).group("docs"));
    b = build(tabs(sb, lb).group("docs"));
  } else {
    b = build(tabs(sb, lb).group("docs"));
    a = build(tabs(sa, la).group("docs"));
  }
  // The page, the label and the label's native view are remembered before the move, since equal
  // text alone would not prove that they were kept.
  RNode page = *page_showing(a, "first");
  RNode text = children(page)[0];
  MockView* text_view = view(text);
  std::size_t realized = mock->count("realize");

  // Leaving A and arriving in B must fall in one turn; a page that no view of its group takes over
  // is disposed when the turn ends.
  qiv_reactive::batch([&] {
    la.set({});
    // The destination knows only the key and the title: the page comes from the tree.
    lb.update([](std::vector<Tab>& all) { all.push_back(tab("doc", "Doc")); });
    sb.set("doc");
  });
  layout();
  EXPECT_EQ(pages(a).size(), 0u);
  ASSERT_EQ(page_showing(b, "first"), page);
  // Ownership is checked twice: here in the engine's tree, and below in the mock's view hierarchy.
  EXPECT_EQ(with_tree([&](TreeOps& t) { return t.parent_of(page); }), b);
  EXPECT_EQ(view(text), text_view);
  EXPECT_EQ(mock->count("realize"), realized + 2);  // B's strip buttons, x and doc: no page is realized again
  EXPECT_TRUE(presented(page));
  EXPECT_EQ(view(page)->parent.lock().get(), view(b));
  // Its bindings still run, and B's selection now drives it.
  shown.set("second");
  qiv_reactive::flush_sync();
  EXPECT_EQ(view(text)->text, "second");
  sb.set("x");
  qiv_reactive::flush_sync();
  // B's own selection hides the page now, though A's selection signal still says "doc".
  EXPECT_FALSE(presented(page));
  EXPECT_TRUE(presented(*page_showing(b, "x page")));
}

INSTANTIATE_TEST_SUITE_P(Order, TabsMove, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "SourceFirst" : "DestinationFirst"; });

TEST_F(Tabs, AMovedPageWhoseFirstViewGoesAwayIsBuiltAgainWhereItIsShown) {
  auto [sa, sb, la, lb] = scope.enter([] {
    return std::tuple(Signal<std::string>(std::string("doc")), Signal<std::string>(std::string("doc")),
                      Signal<std::vector<Tab>>(std::vector<Tab>{tab("doc", "Doc", label("built in A"))}),
                      Signal<std::vector<Tab>>(std::vector<Tab>{}));
  });
  // A gets a scope of its own so that it can go away while B lives on. The fixture's build is not
  // used for it, because that would enter the shared scope.
  auto first = scope.enter([] { return qiv_reactive::Scope::child(); });
  RNode a = first.enter([&] {
    qiv_core::BuildCx cx(root);
    return cx.build(tabs(sa, la).group("docs"));
  });
  RNode b = build(tabs(sb, lb).group("docs"));
  RNode moved = *page_showing(a, "built in A");
  qiv_reactive::batch([&] {
    la.set({});
    // B has a builder for the key, but the existing page wins: the text stays "built in A" until
    // that page is lost.
    lb.set({tab("doc", "Doc", label("built in B"))});
  });
  ASSERT_EQ(page_showing(b, "built in A"), moved);
  // A goes away with the scope its pages were built in.
  first.dispose();
  with_tree([&](TreeOps& t) { t.remove_subtree(a); });
  qiv_reactive::flush_sync();
  EXPECT_FALSE(with_tree([&](TreeOps& t) { return t.node_exists(moved); }));
  ASSERT_EQ(pages(b).size(), 1u);
  // The new text proves that B's own builder ran.
  auto again = page_showing(b, "built in B");
  ASSERT_TRUE(again);
  EXPECT_TRUE(presented(*again));
  // The rebuilt page is registered under the same group and key again.
  EXPECT_TRUE(MoveTab::has_page("doc", "docs"));
}

TEST_F(Tabs, ATabThatLeavesForNoOtherViewIsDisposedAtTheEndOfTheTurn) {
  auto [selected, list] = scope.enter([&] {
    return std::pair(Signal<std::string>(std::string("a")), Signal<std::vector<Tab>>(three()));
  });
  RNode node = build(tabs(selected, list).group("g"));
  RNode a = *page_showing(node, "page a");
  EXPECT_TRUE(MoveTab::has_page("a", "g"));
  // Without a group the lookup misses, because the page is filed under "g".
  EXPECT_FALSE(MoveTab::has_page("a"));
  list.update([](std::vector<Tab>& all) { all.erase(all.begin()); });
  qiv_reactive::flush_sync();
  EXPECT_FALSE(with_tree([&](TreeOps& t) { return t.node_exists(a); }));
  EXPECT_FALSE(MoveTab::has_page("a", "g"));
  // The removed tab was the selected one, so the selection moves on to its neighbour, as it does
  // after closing.
  EXPECT_EQ(selected.get_untracked(), "b");
}

TEST_F(Tabs, ViewsWithoutAGroupKeepTheirOwnPagesForTheSameKey) {
  // Both views share this signal, so the equal key and the equal selection are no reason to share
  // a page.
  auto selected = scope.enter([] { return Signal<std::string>(std::string("a")); });
  RNode one = build(tabs(selected, three()));
  RNode two = build(tabs(selected, three()));
  RNode first = *page_showing(one, "page a");
  ASSERT_TRUE(page_showing(two, "page a"));
  EXPECT_NE(*page_showing(two, "page a"), first);
  // Building the second view must not have pulled the page out of the first.
  EXPECT_EQ(with_tree([&](TreeOps& t) { return t.parent_of(first); }), one);
}

TEST_F(Tabs, ATabWithoutAPageInTheTreeGetsALayoutOnlyPlaceholder) {
  auto [selected, list] = scope.enter([&] {
    return std::pair(Signal<std::string>(std::string("ghost")),
                     Signal<std::vector<Tab>>(std::vector<Tab>{tab("ghost", "Ghost")}));
  });
  std::size_t realized = mock->count("realize");
  RNode node = build(tabs(selected, list));
  layout();
  auto p = pages(node);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(with_tree([&](TreeOps& t) { return t.node_kind(p[0]); }), "qiv.layout");
  // The placeholder takes part in layout without a native view behind it.
  EXPECT_FALSE(with_tree([&](TreeOps& t) { return t.has_view(p[0]); }));
  // The view, the strip, one tab button: no page view, no placeholder label.
  EXPECT_EQ(mock->count("realize"), realized + 3);
  // The placeholder follows the lifetime of its tab like a real page.
  list.set({});
  qiv_reactive::flush_sync();
  EXPECT_FALSE(with_tree([&](TreeOps& t) { return t.node_exists(p[0]); }));
}

TEST_F(Tabs, TheNativeStripCarriesTitlesAndSelectionAndReportsTheUser) {
  // Set before the build, because the kind of node is chosen when the view is built.
  mock->set_native_document_tabs(true);
  std::vector<std::pair<std::string, std::size_t>> moved;
  std::vector<std::string> closed;
  auto [selected, list, title] = scope.enter([&] {
    return std::tuple(Signal<std::string>(std::string("b")), Signal<std::vector<Tab>>(three()),
                      Signal<std::string>(std::string("A")));
  });
  // Swaps in a first tab whose title is a signal, to check later that the title still reaches the
  // right tab after a reorder.
  list.update([&](std::vector<Tab>& all) { all[0] = tab("a", title, [] { return label("page a").any(); }); });
  RNode node = build(tabs(selected, list)
                         .on_move([&](const std::string& k, std::size_t to) { moved.emplace_back(k, to); })
                         .on_close([&](const std::string& k) { closed.push_back(k); }));
  layout();
  MockView* v = view(node);
  ASSERT_EQ(v->kind, "qiv.document_tabs");
  EXPECT_FALSE(v->placeholder);
  const auto* initial = v->props.get<qiv_spec::props::DocumentTabsPatch>();
  ASSERT_TRUE(initial);
  EXPECT_EQ(initial->titles, (std::vector<std::string>{"A", "B", "C"}));
  // The tabs have no close action of their own; the view's on_close is enough to make them
  // closable.
  EXPECT_EQ(initial->closable, (std::vector<bool>{true, true, true}));
  EXPECT_EQ(initial->selected, 1u);
  EXPECT_EQ(initial->reorderable, true);
  // Walks back from the newest patch to one that carries titles, since a patch may hold the
  // selection alone.
  auto last = [&] {
    for (auto it = v->patches.rbegin(); it != v->patches.rend(); ++it)
      if (const auto* p = it->get<qiv_spec::props::DocumentTabsPatch>(); p && p->titles) return *p;
    return qiv_spec::props::DocumentTabsPatch{};
  };
  auto last_selected = [&] {
    for (auto it = v->patches.rbegin(); it != v->patches.rend(); ++it)
      if (const auto* p = it->get<qiv_spec::props::DocumentTabsPatch>(); p && p->selected) return *p->selected;
    // Falls back to the initial selection when no patch has changed it; 99 lies outside the three
    // tabs and so fails any comparison.
    return initial->selected.value_or(99);
  };
  // Pages are the node's children, below the strip's 28 points.
  auto p = pages(node, false);
  ASSERT_EQ(p.size(), 3u);
  RNode b = *page_showing(node, "page b", false);
  EXPECT_EQ(frame(b).origin.y, 28);
  // 600 - 28 leaves 572 points for the page.
  EXPECT_EQ(frame(b).size.height, 600 - 28);
  EXPECT_TRUE(presented(b));

  std::size_t realized = mock->count("realize");
  mock->emit(qiv_core::to_node_id(node), qiv_spec::ev::Selected{2});
  EXPECT_EQ(selected.get_untracked(), "c");
  EXPECT_FALSE(presented(b));
  EXPECT_TRUE(presented(*page_showing(node, "page c", false)));
  EXPECT_EQ(last_selected(), 2u);

  mock->emit(qiv_core::to_node_id(node), qiv_spec::ev::ListReorder{0, 2});
  EXPECT_EQ(moved, (std::vector<std::pair<std::string, std::size_t>>{{"a", 2}}));
  // The target counts positions after the tab is taken out: A, B, C without A is B, C, and
  // inserting at 2 gives B, C, A.
  EXPECT_EQ(last().titles, (std::vector<std::string>{"B", "C", "A"}));
  EXPECT_EQ(last_selected(), 1u);  // "c" is now second
  EXPECT_EQ(pages(node, false), p);  // reordering moves no page
  EXPECT_EQ(mock->count("realize"), realized);

  title.set("Alpha");
  qiv_reactive::flush_sync();
  EXPECT_EQ(last().titles, (std::vector<std::string>{"B", "C", "Alpha"}));

  qiv_spec::ev::Control close;
  close.name = std::string(qiv_spec::ev::Control::kDocumentTabsClose);
  // Indexes follow the order now shown, so 0 means "b" and no longer "a".
  close.extra = 0;
  mock->emit(qiv_core::to_node_id(node), close);
  EXPECT_EQ(closed, std::vector<std::string>{"b"});
  // Out-of-range indexes are ignored.
  mock->emit(qiv_core::to_node_id(node), qiv_spec::ev::Selected{7});
  EXPECT_EQ(selected.get_untracked(), "c");
}

TEST_F(Tabs, AStaticListIsNotReorderableAndAPieceContentIsBuiltOnce) {
  mock->set_native_document_tabs(true);
  auto selected = scope.enter([] { return Signal<std::string>(std::string()); });
  // The content is a finished piece here, not a function that makes one.
  RNode node = build(tabs(selected, {tab("only", "Only", label("the page"))}));
  const auto* initial = view(node)->props.get<qiv_spec::props::DocumentTabsPatch>();
  ASSERT_TRUE(initial);
  // A plain vector is passed and no on_move is set, in contrast to the test above.
  EXPECT_EQ(initial->reorderable, false);
  EXPECT_EQ(initial->closable, std::vector<bool>{false});
  // Nothing selected: the first tab is.
  EXPECT_EQ(selected.get_untracked(), "only");
  EXPECT_TRUE(presented(*page_showing(node, "the page", false)));
}

}  // namespace
}  // namespace qiv_pieces
