// Display layouts of sectioned and supplemented lists, the section map's answers, sectioned
// events, and the automation entry points' refusals.

#include <gtest/gtest.h>

#include "qiv_core/list/display_layout.hpp"
#include "qiv_core/list/key_token.hpp"
#include "qiv_core/list/list.hpp"
#include "qiv_core/list/regroup.hpp"
#include "support/tree_fixture.hpp"

namespace qiv_core::testing_support {
namespace {

using namespace qiv_core::list;

// Writes a layout as one letter and one payload per display row. A header's payload is the first
// data row of its section, a data row's is its own index, and a supplement's is the number of its
// kind. The last item is followed by a space too, so the expected strings end in one.
std::string describe(const DisplayLayout& l) {
  std::string s;
  for (const auto& r : l.rows) {
    switch (r.kind) {
      case DisplayKind::Header: s += "H" + std::to_string(r.payload) + " "; break;
      case DisplayKind::Data: s += "D" + std::to_string(r.payload) + " "; break;
      case DisplayKind::Supplement: s += "S" + std::to_string(r.payload) + " "; break;
    }
  }
  return s;
}

TEST(ListSections, SolvesEverySupplementAndRunsOfKeys) {
  const std::vector<std::uint64_t> keys{7, 7, 3, 7};
  // The key function takes a data row. A section starts where the key differs from the row before,
  // so 7 7 3 7 makes three sections out of two distinct keys.
  SectionKeyFn key = [&](std::size_t i) { return keys[i]; };
  SolveFlags all{true, true, true, true, true};
  DisplayLayout l = DisplayLayout::solve(4, &key, all);
  // No empty placeholder while there are rows.
  EXPECT_EQ(describe(l), "S0 S1 H0 D0 D1 H2 D2 H3 D3 S3 S4 ");
  // Maps data rows to display rows: data row 2 sits at 6, behind two supplements, two headers and
  // two data rows.
  EXPECT_EQ(l.display_of_data, (std::vector<std::size_t>{3, 4, 6, 8}));
  ASSERT_EQ(l.sections.size(), 3u);
  // Two runs of key 7 get different tokens.
  EXPECT_EQ(l.sections[0].second, section_token(7, 0));
  EXPECT_EQ(l.sections[2].second, section_token(7, 1));
  // The callback is asked with data rows, while the result is indexed by display row: index 3 is
  // D0, which gives 100 + 0.
  auto tokens = l.tokens([](std::size_t row) { return 100 + row; });
  EXPECT_EQ(tokens[0], kSupplementTokenBase + 0);
  EXPECT_EQ(tokens[2], section_token(7, 0));
  EXPECT_EQ(tokens[3], 100u);
  EXPECT_EQ(tokens.back(), kSupplementTokenBase + 4);
  // Without rows there are no headers, and the placeholder S2 appears between the leading and the
  // closing supplements.
  EXPECT_EQ(describe(DisplayLayout::solve(0, &key, all)), "S0 S1 S2 S3 S4 ");
}

TEST(ListSections, SectionMapAnswers) {
  std::size_t rows = 4;
  // The count is read through a callback on a local variable, so the test can change it later and
  // keep the same map.
  SectionMap map([&] { return rows; }, SectionKeyFn([](std::size_t i) { return i < 2 ? 1u : 2u; }),
                 SolveFlags{false, true, true, true, false});
  // S1 H0 D0 D1 H2 D2 D3 S3
  EXPECT_EQ(map.len(), 8u);
  // The lead counts the display rows ahead of the first data row, here S1 and H0.
  EXPECT_EQ(map.lead(), 2u);
  EXPECT_EQ(map.display_of(2), 5u);
  // The argument is a data row. Its section covers display rows 5 to 6, and the last number equals
  // the distance from data to display index: 5 - 2 = 3 here, 2 - 0 = 2 for the first section.
  EXPECT_EQ(map.span(3), (SectionSpan{5, 6, 3}));
  EXPECT_EQ(map.span(0), (SectionSpan{2, 3, 2}));
  EXPECT_EQ(map.supplement_row(Supplement::Footer), 7u);
  EXPECT_FALSE(map.supplement_row(Supplement::Empty));
  EXPECT_EQ(map.header_token_at(4), section_token(2, 0));
  EXPECT_FALSE(map.row(8));
  rows = 0;
  // The count changed outside the map, so the map has to be told before it is asked again.
  map.mark_dirty();
  // S1 S2 S3: the lead stops before the footer.
  EXPECT_EQ(map.lead(), 2u);
  EXPECT_EQ(map.supplement_row(Supplement::Empty), 1u);
}

class ListAutomation : public TreeFixture {
 protected:
  void SetUp() override {
    TreeFixture::SetUp();
    // Routes what the mock emits into the engine, which the test of sectioned events relies on.
    mock->set_event_sink(engine_event_sink());
  }
  // Adds a list under the root whose driver reads the fixture's rows. The tuning runs before the
  // list is installed, so the optional parts are in place by then. The callbacks capture the
  // fixture, which must outlive the list.
  RNode make(std::function<void(ListDriver&)> tune) {
    RNode node = add(root, "qiv.list");
    auto d = std::make_shared<ListDriver>();
    d->row_count = [this] { return rows.size(); };
    d->row_token = [this](std::size_t i) { return rows[i]; };
    d->row_builder = [](BuildCx& cx, std::size_t) { return BuiltRow{cx.layout_only(nullptr), nullptr}; };
    tune(*d);
    install_list(node, d);
    return node;
  }
  std::vector<std::uint64_t> rows{10, 11, 12, 13, 14};
  // Source and target of each move that reached a driver's move callback; the lists of a test
  // share it.
  std::vector<std::pair<std::size_t, std::size_t>> moved;
};

TEST_F(ListAutomation, RefusalsAndResults) {
  RNode plain = make([](ListDriver&) {});
  RNode movable = make([&](ListDriver& d) {
    // The guard answers with the landing row, or with a negative number to refuse; here target 4
    // is refused although it is in range.
    d.moves = ListMovesDriver{[](std::size_t, std::size_t to) { return to == 4 ? -1 : static_cast<std::int64_t>(to); },
                              [&](std::size_t f, std::size_t t) { moved.emplace_back(f, t); }};
    d.deletes = ListDeleteDriver{[](std::size_t row) { return row != 0; }, [](std::size_t) {}};
    // The offer has two actions, so index 1 is "Delete" and index 2 is already outside it.
    d.swipe = ListSwipeDriver{[](std::size_t, qiv_spec::SwipeEdge) {
                                return std::vector<qiv_spec::SwipeActionSpec>{{"Archive", false}, {"Delete", true}};
                              },
                              [](std::size_t, qiv_spec::SwipeEdge, std::size_t) {}};
  });
  RNode sectioned = make([&](ListDriver& d) {
    // This guard agrees to everything, so the refusal of 0 to 4 must come from the section check:
    // rows 0 to 2 have key 1, rows 3 and 4 key 2.
    d.moves = ListMovesDriver{[](std::size_t, std::size_t to) { return static_cast<std::int64_t>(to); },
                              [&](std::size_t f, std::size_t t) { moved.emplace_back(f, t); }};
    d.sections = ListSectionsDriver{[](std::size_t i) { return i < 3 ? 1u : 2u; }, {}};
  });
  RNode nothing = add(root, "qiv.container");
  auto err = [](auto r) { return r ? std::string("ok") : r.error(); };
  using qiv_spec::SwipeEdge;
  // The calls run once, in the order written, while the array is being initialised. Their side
  // effects are therefore complete before the loop compares the texts.
  struct Case {
    std::string got, want;
  } cases[] = {
      {err(list_try_reorder(nothing, 0, 1)), "no list at this node"},
      {err(list_try_reorder(plain, 0, 1)), "list is not reorderable"},
      {err(list_try_reorder(movable, 0, 5)), "row index out of bounds"},
      {err(list_try_reorder(movable, 0, 4)), "reorder denied by the guard"},
      {err(list_try_reorder(sectioned, 0, 4)), "reorder would leave the row's section"},
      {err(list_try_reorder(sectioned, 0, 2)), "ok"},
      {err(list_try_delete(plain, 1)), "list is not deletable"},
      {err(list_try_delete(movable, 9)), "row index out of bounds"},
      {err(list_try_delete(movable, 0)), "delete denied by the guard"},
      {err(list_try_delete(movable, 1)), "ok"},
      {err(list_try_swipe(plain, 0, SwipeEdge::Trailing, 0, std::nullopt)), "list has no swipe actions"},
      {err(list_try_swipe(movable, 7, SwipeEdge::Trailing, 0, std::nullopt)), "row index out of bounds"},
      {err(list_try_swipe(movable, 0, SwipeEdge::Trailing, 2, std::nullopt)), "no such action in this row's offer"},
      {err(list_try_swipe(movable, 0, SwipeEdge::Trailing, 1, "Archive")), "swipe action is \"Delete\", not \"Archive\""},
      {list_try_swipe(movable, 0, SwipeEdge::Trailing, 1, "Delete").value_or(""), "Delete"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
  // Of the attempts above just the one within a section got as far as the callback; a refused
  // reorder moves nothing.
  EXPECT_EQ(moved, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 2}}));
  EXPECT_EQ(list_try_reorder(movable, 1, 1).value_or(99), 1u) << "no move, still an answer";
  EXPECT_EQ(moved.size(), 1u);
}

TEST_F(ListAutomation, SectionedEventsCarryDataRows) {
  RNode node = make([](ListDriver& d) { d.sections = ListSectionsDriver{[](std::size_t i) { return i < 2 ? 1u : 2u; }, {}}; });
  // H0 D0 D1 H2 D2 D3 D4
  std::vector<std::uint64_t> got;
  on(node, [&](const qiv_spec::Event& e) {
    if (auto* s = e.get<qiv_spec::ev::Selected>()) got.push_back(s->index);
  });
  // These are display rows. 0 and 3 are headers and 7 lies past the end, so they reach no handler;
  // 1, 4 and 6 arrive as data rows 0, 2 and 4.
  for (std::uint64_t d : {0, 1, 3, 4, 6, 7}) mock->emit(to_node_id(node), qiv_spec::ev::Selected{d});
  EXPECT_EQ(got, (std::vector<std::uint64_t>{0, 2, 4}));
}

}  // namespace
}  // namespace qiv_core::testing_support

namespace qiv_core::testing_support {
namespace {

using namespace qiv_core::list;

// H:A r0 r1(fixed) H:B r2 r3(sorted) r4 H:C r5
std::vector<SidebarRow> sample_rows() {
  auto row = [](std::string key, std::string section, bool fixed = false, bool sorted = false) {
    SidebarRow r;
    r.key = std::move(key);
    r.section = std::move(section);
    r.fixed = fixed;
    r.sorted = sorted;
    return r;
  };
  auto header = [](std::string section) {
    SidebarRow r;
    r.header = true;
    r.section = std::move(section);
    return r;
  };
  // Display indices used below: headers at 0, 3 and 7, r0 and r1 at 1 and 2, r2 to r4 at 4 to 6,
  // r5 at 8.
  return {header("A"), row("r0", "A"), row("r1", "A", true), header("B"), row("r2", "B"),
          row("r3", "B", false, true), row("r4", "B"), header("C"), row("r5", "C")};
}

TEST(SidebarRules, RegroupDropsAsATable) {
  auto rows = sample_rows();
  struct Case {
    // The drop is a gap above the display row of that number, so 9 is the end of the list and 10
    // is out of range. Gap 7, just above header C, still belongs to B: r2 dropped there goes to
    // the end of B.
    std::size_t dragged, drop;
    std::string want;
  } cases[] = {
      {0, 2, "regroup denied: the row is a section header or out of range"},
      {20, 2, "regroup denied: the row is a section header or out of range"},
      {4, 10, "regroup denied: the target is out of range"},
      {4, 0, "regroup denied: no section above the first header"},
      {2, 8, "regroup denied: the row is fixed or out of range"},
      {4, 1, "regroup denied: a fixed row holds that section"},
      {5, 7, "regroup denied: the row keeps its section's sorted order"},
      {4, 5, "nothing"},
      {6, 7, "nothing"},
      {4, 9, "r2 -> C at the end"},
      {8, 5, "r5 -> B before r3"},
      {4, 7, "r2 -> B at the end"},
  };
  for (const auto& c : cases) {
    // There are three outcomes: an error, a success without a move (the row would stay where it
    // is), and a move given by keys.
    auto r = RegroupRows::display_drop(rows, c.dragged, c.drop);
    std::string got;
    if (!r) got = r.error();
    else if (!*r) got = "nothing";
    else got = (*r)->key + " -> " + (*r)->section.value_or("?") + ((*r)->before ? " before " + *(*r)->before : " at the end");
    EXPECT_EQ(got, c.want) << c.dragged << " to " << c.drop;
  }
  // The third argument must be a header's row, and row 4 is r2.
  EXPECT_EQ(RegroupRows::drop_at(rows, 4, 4, std::nullopt).error(), "regroup denied: no section starts at that row");
  // Header 7 opens C, but row 1 is r0 in A, so the two arguments contradict each other.
  EXPECT_EQ(RegroupRows::drop_at(rows, 4, 7, 1).error(), "regroup denied: the row it lands before is not in that section");
}

TEST(SidebarRules, ScriptedReorders) {
  auto rows = sample_rows();
  std::vector<std::string> moved;
  auto move = [&](const std::string& a, const std::string& b) { moved.push_back(a + ">" + b); };
  EXPECT_EQ(sidebar_reorder(rows, 2, 1, move).error(), "reorder denied: the row is fixed or the target is out of range");
  EXPECT_EQ(sidebar_reorder(rows, 4, 9, move).error(), "reorder denied: the row is fixed or the target is out of range");
  // Row 8 exists, but the way from 4 to 8 crosses header C at 7.
  EXPECT_EQ(sidebar_reorder(rows, 4, 8, move).error(), "reorder denied: a fixed row or a section header is in the way");
  // r4 passes the sorted r3 without a refusal. The callback gets the key of the moved row and that
  // of the row at the target, r2.
  EXPECT_EQ(sidebar_reorder(rows, 6, 4, move).value(), 4u);
  // A move onto itself succeeds and leaves the callback alone, so the list below has one entry.
  EXPECT_EQ(sidebar_reorder(rows, 6, 6, move).value(), 6u);
  EXPECT_EQ(moved, (std::vector<std::string>{"r4>r2"}));
}

}  // namespace
}  // namespace qiv_core::testing_support
