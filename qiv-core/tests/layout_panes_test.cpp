// Layouts whose native containers arrange panes (navigation, inspector) and the scroll bar
// inset of scroll views.

#include <gtest/gtest.h>

#include "layout_test_tree.hpp"
#include "qiv_core/layout/pane_layouts.hpp"
#include "qiv_core/layout/scroll_layout.hpp"

namespace qiv_core::layout::testing {
namespace {

// A leaf that ignores the proposal it is given. With a natural size of 1 by 1, a larger frame in
// these tests can only come from the pane layout.
LeafModel fixed(double w, double h) { return {LeafModel::Kind::Fixed, {w, h}, std::nullopt}; }

// Places three panes in a 1000 by 500 container, once per row. In mode 0 the content gives up 241,
// one more than the sidebar's 240, and a shown inspector takes another 200, which leaves 559.
// Below the collapse width the content wins the 241 back: 1000 is under 1200, so it gets 800,
// while a limit of 900 changes nothing.
TEST(LayoutPanes, NavigationPaneWidthsByMode) {
  struct Row {
    const char* what;
    std::uint8_t mode;
    bool inspector_shown;
    std::optional<double> collapse;
    double sidebar, content, inspector;
  };
  const Row rows[] = {
      {"split with inspector", 0, true, std::nullopt, 240, 1000 - 241 - 200, 200},
      {"split, inspector hidden", 0, false, std::nullopt, 240, 1000 - 241, 200},
      {"collapsed below the collapse width", 0, true, 1200.0, 240, 1000 - 200, 200},
      {"above the collapse width", 0, true, 900.0, 240, 1000 - 241 - 200, 200},
      {"stack", 1, true, std::nullopt, 1000, 1000, 1000},
      {"side by side", 2, true, std::nullopt, 240, 1000, 200},
  };
  for (const Row& r : rows) {
    TestTree tree;
    auto state = std::make_shared<NavState>();
    const RNode nav = tree.add("nav", std::make_shared<NavLayout>(state, 200, r.collapse));
    const RNode sidebar = tree.add_leaf("sidebar", fixed(1, 1), nav);
    const RNode content = tree.add_leaf("content", fixed(1, 1), nav);
    const RNode inspector = tree.add_leaf("inspector", fixed(1, 1), nav);
    // The layout holds the same state object, so values set here are seen by the pass below. The
    // sidebar and inspector keys exist only once their nodes are added, so this must follow the
    // adds.
    state->mode = r.mode;
    state->sidebar = sidebar;
    state->inspector = inspector;
    state->inspector_shown = r.inspector_shown;
    tree.direction = LayoutDirection::RightToLeft;  // panes are never mirrored
    tree.layout(nav, {1000, 500});
    // Each pane is expected at the origin, since the native container positions it and only the
    // size is worked out here.
    EXPECT_EQ(tree.at(sidebar).state.frame, (Rect{{0, 0}, {r.sidebar, 500}})) << r.what;
    EXPECT_EQ(tree.at(content).state.frame, (Rect{{0, 0}, {r.content, 500}})) << r.what;
    EXPECT_EQ(tree.at(inspector).state.frame, (Rect{{0, 0}, {r.inspector, 500}})) << r.what;
  }
}

TEST(LayoutPanes, ReportedPaneSizesWinAndMeasureDefaults) {
  TestTree tree;
  auto state = std::make_shared<NavState>();
  const RNode nav = tree.add("nav", NavLayout::stack(state));
  const RNode page = tree.add_leaf("page", fixed(1, 1), nav);
  // Without this report the page would fill the 1000 by 500 container, as the stack row above
  // shows.
  state->panes.set(page, {123, 45});
  EXPECT_EQ(state->mode, 1);
  // The defaults apply per axis: a proposed width of 300 replaces 480, while the height left open
  // stays 640.
  EXPECT_EQ(measure_node(tree, nav, {}), (Size{480, 640}));
  EXPECT_EQ(measure_node(tree, nav, {300.0, std::nullopt}), (Size{300, 640}));
  tree.layout(nav, {1000, 500});
  EXPECT_EQ(tree.at(page).state.frame, (Rect{{0, 0}, {123, 45}}));
}

TEST(LayoutPanes, InspectorTakesItsWidthWhileShown) {
  for (const bool shown : {true, false}) {
    TestTree tree;
    auto state = std::make_shared<InspectorState>();
    state->shown = shown;
    state->width = 300;
    const RNode host = tree.add("host", std::make_shared<InspectorLayout>(state));
    const RNode main = tree.add_leaf("main", fixed(1, 1), host);
    const RNode side = tree.add_leaf("side", fixed(1, 1), host);
    tree.layout(host, {1000, 400});
    // A shown inspector leaves 1000 - 300 = 700. A hidden one keeps the full height at zero width,
    // and its stored width of 300 takes nothing from the main pane.
    EXPECT_EQ(tree.at(main).state.frame.size, (Size{shown ? 700.0 : 1000.0, 400}));
    EXPECT_EQ(tree.at(side).state.frame.size, (Size{shown ? 300.0 : 0.0, 400}));
  }
}

TEST(LayoutPanes, ScrollBarInsetNarrowsLongContent) {
  TestTree tree;
  tree.scroll_bar = 15;
  const RNode scroll = tree.add("scroll", std::make_shared<ScrollLayout>(0, 0, 0, 0, Axis::Vertical));
  const RNode text = tree.add_leaf("text", {LeafModel::Kind::Text, {1000, 30}, std::nullopt}, scroll);
  tree.layout(scroll, {200, 100});
  // At the full 200 the text needs 5 lines, 150 high, which already exceeds the viewport's 100.
  // Less the bar it has 185, and 1000 / 185 rounds up to 6 lines of 30, hence 180.
  EXPECT_EQ(tree.at(text).state.frame, (Rect{{0, 0}, {185, 180}}));
  EXPECT_EQ(tree.scroll_content[scroll.slot], (Size{185, 180}));
}

}  // namespace
}  // namespace qiv_core::layout::testing
