// The navigation selector on the mock: sidebar rows and their patch, selection both ways,
// routes, deep links over a stored selection, persistence, local navigation, sections,
// immersive pages and the sidebar's reorder rules.

#include <gtest/gtest.h>

#include <map>

#include "qiv_core/ambient/ambient.hpp"
#include "qiv_core/lifecycle/nav_store.hpp"
#include "qiv_core/list/list.hpp"
#include "qiv_core/nav/nav.hpp"
#include "qiv_pieces/label.hpp"
#include "qiv_pieces/nav.hpp"
#include "qiv_process/testing/log_lines.hpp"
#include "qiv_spec/list_patches.hpp"
#include "support/piece_fixture.hpp"

namespace qiv_pieces {
namespace {

using testing_support::PieceFixture;
namespace sp = qiv_spec::props;

// Drives a four-place navigation on the mock from several sides: sidebar events, writes to the
// signal, route strings, links and a stored selection. The fixture's builder binds the selection
// to one signal, and the tests read the outcome from that signal, from the patches the menu
// received and from which page is presented. Controllers, the launch deep link and the store live
// outside the piece, so the fixture resets them around the tests. Stored values and links must be
// in place before the build, which consults them. The last test covers the pane widths of a fold
// split.
struct Place {
  std::string name = "home";
  std::string key() const { return name; }
  std::string title() const { return {}; }
  static std::optional<Place> from_key(std::string_view k) {
    for (auto n : {"home", "rome", "oslo", "lima"})
      if (k == n) return Place{std::string(k)};
    return std::nullopt;
  }
  bool operator==(const Place&) const = default;
};
// Checks the route requirements here, so a missing member fails at this line rather than inside
// the nav template.
static_assert(Route<Place>);

class NavPiece : public PieceFixture {
 protected:
  void SetUp() override {
    PieceFixture::SetUp();
    qiv_core::nav::clear_controllers();
    // The store reads and writes the fixture's map through a captured this, so a test can seed a
    // key before building and inspect it afterwards. An absent key yields nullopt, which stays
    // distinct from a stored empty string.
    qiv_core::install_nav_store({[this](std::string_view k) -> std::optional<std::string> {
                                   auto it = stored.find(std::string(k));
                                   if (it == stored.end()) return std::nullopt;
                                   return it->second;
                                 },
                                 [this](std::string_view k, std::string_view v) { stored[std::string(k)] = v; }});
  }
  void TearDown() override {
    // Undoes state that outlives the test: a leftover link could steer the next navigation built,
    // and the store's callbacks would hold a pointer to a destroyed fixture.
    qiv_core::nav::set_launch_deeplink(std::nullopt);
    qiv_core::install_nav_store({});
    PieceFixture::TearDown();
  }
  // Items come singly and as a vector within one tuple, and are numbered flat across it: home 0,
  // rome 1, oslo 2, lima 3. The tune hook gets the piece by reference; the builder calls consume
  // it, so a hook assigns the result back to n.
  auto places(std::function<void(Nav<Place, qiv_reactive::Signal<Place>>&)> tune = {}) {
    auto n = nav<Place>(shown)
                 .title("Atlas")
                 .items(std::tuple{item(Place{"home"}, "Home"),
                                   std::vector{item(Place{"rome"}, "Rome").section("Europe"),
                                               item(Place{"oslo"}, "Oslo").section("Europe").badge("2")},
                                   item(Place{"lima"}, "Lima").section("Americas")})
                 .destination([](Place p) { return label("page " + p.name).id("page_" + p.name).any(); });
    if (tune) tune(n);
    return n;
  }
  RNode menu_of(RNode nav_node) { return children(nav_node).at(0); }
  // Newer patches without rows are passed over, and the initial props serve when no patch has any.
  const sp::NavMenuPatch* last_menu_patch(RNode menu) {
    auto* v = view(menu);
    for (auto it = v->patches.rbegin(); it != v->patches.rend(); ++it)
      if (auto* p = it->get<sp::NavMenuPatch>(); p && p->rows) return p;
    return v->props.get<sp::NavMenuPatch>();
  }
  // Looks at patches only, so a selection given just in the initial props would read as nullopt.
  std::optional<std::size_t> shown_item(RNode menu) {
    auto* v = view(menu);
    for (auto it = v->patches.rbegin(); it != v->patches.rend(); ++it)
      if (auto* p = it->get<sp::NavMenuPatch>(); p && p->selected) return *p->selected;
    return std::nullopt;
  }
  // The id belongs to the label, and the page is its parent, whose view carries the flag. An id
  // not found in the tree counts as not presented, so a false result does not prove that the page
  // exists.
  bool presented(std::string_view page_id) {
    auto node = qiv_core::with_tree([&](qiv_core::TreeOps& t) { return t.find_by_id(page_id); });
    if (!node) return false;
    auto page = qiv_core::with_tree([&](qiv_core::TreeOps& t) { return t.parent_of(*node); });
    return page && view(*page)->presented;
  }

  qiv_reactive::Signal<Place> shown{Place{}};
  std::map<std::string, std::string> stored;
};

TEST_F(NavPiece, BuildsHeaderAndItemRowsAndFollowsTheSelectionBothWays) {
  RNode n = build(places());
  layout();
  RNode menu = menu_of(n);
  const auto* rows = last_menu_patch(menu);
  ASSERT_TRUE(rows && rows->rows);
  std::vector<std::string> shape;
  for (const auto& r : *rows->rows) shape.push_back((r.header ? "H:" : "I:") + r.title);
  EXPECT_EQ(shape, (std::vector<std::string>{"I:Home", "H:Europe", "I:Rome", "I:Oslo", "H:Americas", "I:Lima"}));
  EXPECT_EQ(children(menu).size(), 6u) << "one row node per sidebar row";
  EXPECT_TRUE(presented("page_home"));
  EXPECT_EQ(shown_item(menu), 0u);

  // Selected carries an item index, not a row index: 2 is oslo, which sits in row 3 because of the
  // Europe header.
  mock->emit(qiv_core::to_node_id(menu), qiv_spec::ev::Selected{2});
  EXPECT_EQ(shown.get_untracked().name, "oslo");
  EXPECT_TRUE(presented("page_oslo"));
  EXPECT_FALSE(presented("page_home"));

  shown.set(Place{"rome"});
  qiv_reactive::flush_sync();
  EXPECT_EQ(shown_item(menu), 1u);
  EXPECT_TRUE(presented("page_rome"));
  EXPECT_EQ(qiv_core::nav::current_route(), "rome");
}

TEST_F(NavPiece, RoutesSelectItemsAndUnknownRoutesChangeNothing) {
  build(places());
  EXPECT_TRUE(navigate("lima"));
  EXPECT_EQ(shown.get_untracked().name, "lima");
  EXPECT_FALSE(navigate("paris"));
  EXPECT_EQ(shown.get_untracked().name, "lima");
  EXPECT_TRUE(navigate(""));
  EXPECT_EQ(shown.get_untracked().name, "home") << "the empty route goes to the first item";
}

TEST_F(NavPiece, ADeepLinkWinsOverTheStoredSelection) {
  stored["places"] = "oslo";
  qiv_core::nav::set_launch_deeplink(std::string("lima"));
  build(places([](auto& n) { n = std::move(n).persist("places"); }));
  EXPECT_EQ(shown.get_untracked().name, "home") << "the stored selection is not restored";
}

TEST_F(NavPiece, TheStoredSelectionComesBackAndIsSavedWhenTheUserSelects) {
  stored["places"] = "oslo";
  build(places([](auto& n) { n = std::move(n).persist("places"); }));
  EXPECT_EQ(shown.get_untracked().name, "oslo");
  // The save follows the signal: a write from code is enough, and no sidebar event is needed.
  shown.set(Place{"rome"});
  qiv_reactive::flush_sync();
  EXPECT_EQ(stored["places"], "rome");
}

TEST_F(NavPiece, AStoredKeyThatNamesNoItemIsIgnoredAndStaysStored) {
  stored["places"] = "atlantis";
  build(places([](auto& n) { n = std::move(n).persist("places"); }));
  // Flushing first lets any save caused by the build run, which shows that the default home is not
  // written over the unknown key. Only the later change to lima replaces it.
  qiv_reactive::flush_sync();
  EXPECT_EQ(shown.get_untracked().name, "home");
  EXPECT_EQ(stored["places"], "atlantis");
  shown.set(Place{"lima"});
  qiv_reactive::flush_sync();
  EXPECT_EQ(stored["places"], "lima");
}

TEST_F(NavPiece, OfTwoItemsWithOneKeyTheFirstKeepsIt) {
  // Capture starts before the build so that no line about the shared key is missed. Items 1 and 2
  // both have the key rome; the selection lands on 1, and the clash is logged once.
  auto& log = qiv_process::testing::capture_log();
  RNode n = build(nav<Place>(shown)
                      .items(std::tuple{item(Place{"home"}, "Home"), item(Place{"rome"}, "Rome"), item(Place{"rome"}, "Roma")})
                      .destination([](Place p) { return label(p.name).any(); }));
  RNode menu = menu_of(n);
  shown.set(Place{"rome"});
  qiv_reactive::flush_sync();
  EXPECT_EQ(shown_item(menu), 1u);
  EXPECT_EQ(log.lines_with(kSharedKeyPrefix).size(), 1u);
}

TEST_F(NavPiece, ALocalNavigationStaysOutOfTheApplicationRoute) {
  build(local_navigation(places().any()));
  EXPECT_EQ(qiv_core::nav::controller_count(), 0u);
  // Rome is a key of this navigation, yet the call fails because a local navigation registers no
  // controller for application routes to reach.
  EXPECT_FALSE(navigate("rome"));
}

TEST_F(NavPiece, AnImmersivePageHidesTheSidebar) {
  RNode n = build(nav<Place>(shown)
                      .items(std::tuple{item(Place{"home"}, "Home"), item(Place{"rome"}, "Rome").immersive()})
                      .destination([](Place p) { return label(p.name).any(); }));
  layout();
  RNode menu = menu_of(n);
  EXPECT_TRUE(view(menu)->presented);
  shown.set(Place{"rome"});
  qiv_reactive::flush_sync();
  // Another layout is needed before frames are read, since hiding the menu changes the width left
  // for child 1, the page area.
  layout();
  EXPECT_FALSE(view(menu)->presented);
  EXPECT_EQ(frame(children(n).at(1)).width(), 800) << "the page takes the whole width";
}

TEST_F(NavPiece, ScriptedSidebarReordersFollowTheRules) {
  std::vector<SidebarMove> moves;
  RNode n = build(places([&](auto& nv) { nv = std::move(nv).reorderable([&](const SidebarMove& m) { moves.push_back(m); }); }));
  RNode menu = menu_of(n);
  // Turns either outcome into text: the row where the move landed, or the reason it was denied.
  auto err = [](auto r) { return r ? std::to_string(*r) : r.error(); };
  // I:Home H:Europe I:Rome I:Oslo H:Americas I:Lima
  EXPECT_EQ(err(qiv_core::list::list_try_reorder(menu, 1, 2)), "reorder denied: the row is fixed or the target is out of range");
  EXPECT_EQ(err(qiv_core::list::list_try_reorder(menu, 3, 5)), "reorder denied: a fixed row or a section header is in the way");
  // Row 3 to row 2 keeps oslo within Europe and puts it ahead of rome, the third field of the
  // reported move. The two denied attempts did not call the handler, so exactly one move is
  // recorded.
  EXPECT_EQ(err(qiv_core::list::list_try_reorder(menu, 3, 2)), "2");
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0], (SidebarMove{"oslo", "Europe", "rome"}));
}

TEST_F(NavPiece, ARouteLinkInALabelNavigates) {
  build(places());
  // The label is built apart from the navigation and holds no reference to it; the link finds it
  // through the application route.
  RNode link = build(label(text("See ").link("Lima", "#lima")));
  mock->emit(qiv_core::to_node_id(link), qiv_spec::ev::LinkActivated{"#lima"});
  EXPECT_EQ(shown.get_untracked().name, "lima");
}

TEST_F(NavPiece, TheFoldSplitMovesToAFoldThatLeavesRoomOnBothSides) {
  RNode split = build(fold_split(label("side").frame(std::nullopt, 100.0), label("main")).sidebar_width(300).frame(800.0, 100.0));
  layout();
  // The fixed frame wraps the split, so the panes are the children of its first child.
  auto panes = children(children(split).at(0));
  EXPECT_EQ(frame(panes.at(0)).width(), 300);
  EXPECT_EQ(frame(panes.at(1)).x(), 301);
  qiv_core::Fold fold;
  // The split follows this fold: the side pane ends at 500 and the main pane starts at 520, past
  // the 20-point fold, which leaves it 280 of the 800 points.
  fold.numbers = {500, 0, 20, 600, 0, 0};
  qiv_core::set_window_fold(root, fold);
  qiv_reactive::flush_sync();
  layout();
  EXPECT_EQ(frame(panes.at(0)).width(), 500);
  EXPECT_EQ(frame(panes.at(1)).x(), 520);
  fold.numbers = {700, 0, 20, 600, 0, 0};  // 80 points would be left on the right
  qiv_core::set_window_fold(root, fold);
  qiv_reactive::flush_sync();
  layout();
  // A fold that is turned down brings back the width given to sidebar_width, rather than leaving
  // the panes at the previous fold's 500.
  EXPECT_EQ(frame(panes.at(0)).width(), 300);
}

}  // namespace
}  // namespace qiv_pieces
