/*
 * Covers what happens between a decorated node and the native view that stands for it: focus,
 * gestures, events, menus and text direction. Many nodes are wrappers without a view, so the tests
 * build small trees and check which node a walk ends at, downwards to a view or upwards to a
 * handler. Tree access goes through with_tree, and results are read from the mock's views or its
 * operation log. The popover and scroll tests first check the arithmetic alone and then repeat it
 * through a laid-out tree.
 */
#include <gtest/gtest.h>

#include "qiv_core/ambient/ambient.hpp"
#include "qiv_core/focus.hpp"
#include "qiv_core/layout/scroll_layout.hpp"
#include "qiv_core/layout/stack_layout.hpp"
#include "qiv_core/layout/wrapper_layouts.hpp"
#include "qiv_core/tree/hooks.hpp"
#include "qiv_process/testing/log_lines.hpp"
#include "support/tree_fixture.hpp"

namespace qiv_core {
namespace {

using namespace testing_support;
using qiv_spec::GestureKind;
namespace ev = qiv_spec::ev;

// Fixes the global direction to left-to-right for each test and restores it before the base
// fixture is torn down, so expectations do not depend on the machine's setting.
class Focus : public TreeFixture {
 protected:
  void SetUp() override {
    TreeFixture::SetUp();
    set_layout_direction(false);
  }
  void TearDown() override {
    reset_layout_direction();
    TreeFixture::TearDown();
  }
  // Adds a layout node that has no native view of its own.
  RNode wrap(RNode parent) { return add(parent, "qiv.layout", false); }
  void layout_pass() {
    with_tree([&](TreeOps& t) {
      // Without the mark, a tree whose layout is current would have nothing to do, and the pass
      // would not run.
      t.mark_layout_dirty();
      t.layout_if_needed();
    });
  }
  std::vector<GestureKind> gestures(RNode n) {
    return with_tree([&](TreeOps& t) { return t.gestures_of(n); });
  }
  // A scroll view under the root, its content a fixed size; the root is 300 x 400.
  RNode scroll_view(std::shared_ptr<layout::Layout> layout, double content_height) {
    return with_tree([&](TreeOps& t) {
      RNode s = t.create_node("qiv.scroll", {}, std::move(layout), {}, CreateFlags{});
      t.attach(root, s);
      RNode content = t.create_node("qiv.layout", {}, std::make_shared<layout::FrameLayout>(300.0, content_height), {},
                                    CreateFlags{{}, false, 0});
      t.attach(s, content);
      // The size is set after both nodes are attached, so the one layout pass places the scroll
      // view and its content together.
      t.set_root_size(root, 300, 400);
      t.layout_if_needed();
      return s;
    });
  }
};

TEST_F(Focus, FocusDescendsThroughSingleChildWrappers) {
  // Three nested wrappers, to show that the descent goes on past the first level.
  RNode w1 = wrap(root), w2 = wrap(w1), w3 = wrap(w2);
  RNode field = add(w3, "qiv.text_field");
  focus_node(w1, true);
  EXPECT_TRUE(view(field).focused);
  // A wrapper with two children stops the descent.
  RNode fork = wrap(root);
  RNode a = add(fork, "qiv.text_field");
  add(fork, "qiv.text_field");
  focus_node(fork, true);
  EXPECT_FALSE(view(a).focused);
}

// native_view_of is the node whose view single-child descent finds; wrappers_above the
// opposite, structural walk (no element link needed, realized ancestors end it).
TEST_F(Focus, NativeViewsAndWrappersAreFoundByStructure) {
  auto native = [&](RNode n) { return with_tree([&](TreeOps& t) { return t.native_view_of(n); }); };
  auto wrappers = [&](RNode n) { return with_tree([&](TreeOps& t) { return t.wrappers_above(n); }); };
  RNode outer_pad = wrap(root);
  RNode background = add(outer_pad, "qiv.container");
  RNode inner_pad = wrap(background);
  RNode field = add(inner_pad, "qiv.text_field");
  // A link that leads past the background. The wrapper walk must not use it, so it still ends at
  // the background.
  with_tree([&](TreeOps& t) { t.set_element_outer(field, outer_pad); });
  EXPECT_EQ(wrappers(field), std::vector<RNode>{inner_pad});  // not the background, nor above it
  EXPECT_EQ(wrappers(background), std::vector<RNode>{outer_pad});
  EXPECT_EQ(native(inner_pad), field);
  EXPECT_EQ(native(outer_pad), background);
  EXPECT_EQ(native(field), field);

  RNode plain = wrap(root);
  RNode label = add(plain);
  EXPECT_EQ(wrappers(label), std::vector<RNode>{plain});  // no element link
  EXPECT_EQ(native(plain), label);
  RNode fork = wrap(root);
  RNode a = add(fork);
  add(fork);
  // A fork with two children is no wrapper of either child, and the way down from it is ambiguous,
  // so both directions give nothing.
  EXPECT_TRUE(wrappers(a).empty());
  EXPECT_EQ(native(fork), std::nullopt);
  EXPECT_EQ(native(wrap(root)), std::nullopt);

  RNode at = root;
  std::vector<RNode> chain;
  // New wrappers go to the front, so chain[0] is the parent of the deep node and chain.back() is
  // the outermost, in the order in which the upward walk reports them.
  for (int i = 0; i < 20; ++i) chain.insert(chain.begin(), at = wrap(at));
  RNode deep = add(at);
  auto found = wrappers(deep);
  // The upward walk stops after 16 of the 20 wrappers, nearest first.
  EXPECT_EQ(found, std::vector<RNode>(chain.begin(), chain.begin() + 16));
  EXPECT_EQ(native(chain.back()), std::nullopt);  // 16 nodes examined
  // From chain[4] the deep node is the sixth node examined, well within the limit; from the
  // outermost wrapper it would be the twenty-first.
  EXPECT_EQ(native(chain[4]), deep);
}

// Key and FocusChanged reach the view-less wrappers above their node, and no further.
TEST_F(Focus, KeyAndFocusReachTheWrappersOfTheirNode) {
  RNode outer_pad = wrap(root);
  RNode background = add(outer_pad, "qiv.container");
  RNode inner_pad = wrap(background);
  RNode field = add(inner_pad, "qiv.text_field");
  with_tree([&](TreeOps& t) { t.set_element_outer(field, outer_pad); });
  std::vector<std::string> seen;
  for (auto [n, name] : {std::pair{field, "field"}, {inner_pad, "inner"}, {background, "background"}, {outer_pad, "outer"}})
    on(n, [&, name](const qiv_spec::Event& e) { seen.push_back(std::string(name) + " " + std::string(e.name())); });
  mock->emit(to_node_id(field), ev::FocusChanged{true});
  mock->emit(to_node_id(field), ev::Key{qiv_spec::KeyEvent::named("Enter", {})});
  mock->emit(to_node_id(field), ev::Submit{});
  // The node comes first and then its wrapper. The background is realized and ends the walk, so
  // neither it nor the outer pad hears anything despite the element link, and Submit stays at the
  // field.
  EXPECT_EQ(seen, (std::vector<std::string>{"field FocusChanged", "inner FocusChanged", "field Key", "inner Key",
                                            "field Submit"}));
}

// set_element_outer records inner → outer only; element_target answers the linked inner node
// of set_element_target while it exists, else the node itself.
TEST_F(Focus, ElementTargetsFollowOnlyTheirOwnLinks) {
  auto target = [&](RNode n) { return with_tree([&](TreeOps& t) { return t.element_target(n); }); };
  RNode outer = wrap(root);
  RNode inner = add(outer);
  with_tree([&](TreeOps& t) { t.set_element_outer(inner, outer); });
  EXPECT_EQ(target(outer), outer);
  EXPECT_EQ(target(inner), inner);
  with_tree([&](TreeOps& t) { t.set_element_target(outer, inner); });
  EXPECT_EQ(target(outer), inner);
  // Removing the inner node ends the link, so the outer node answers for itself again; a removed
  // node has no target at all.
  with_tree([&](TreeOps& t) { t.remove_subtree(inner); });
  EXPECT_EQ(target(outer), outer);
  with_tree([&](TreeOps& t) { t.remove_subtree(outer); });
  EXPECT_EQ(target(outer), std::nullopt);
}

TEST_F(Focus, WarningsForMissingViewsAndTapsOnButtons) {
  auto& log = qiv_process::testing::capture_log();
  // A wrapper with no child: the search for a view beneath it must fail, for focus as well as for
  // the gesture.
  RNode empty = wrap(root);
  set_focusable(empty, true);
  enable_gesture(empty, GestureKind::Pinch);
  RNode button = add(root, "qiv.button");
  enable_gesture(button, GestureKind::Tap);
  EXPECT_EQ(log.lines_with("set_focusable found no native view under the target node — the piece will not join the "
                           "focus order").size(), 1u);
  // One line, from the pinch. The tap on the button succeeds and is reported by a different
  // warning.
  EXPECT_EQ(log.lines_with("enable_gesture(").size(), 1u);
  auto tap = log.lines_with("tap gesture attached to native button ");
  ASSERT_EQ(tap.size(), 1u);
  EXPECT_NE(tap[0].find("(id: None): use .action(...) instead of .on_tap(...) or .on_tap_at(...)."),
            std::string::npos);
  EXPECT_EQ(view(button).gestures, std::vector<GestureKind>{GestureKind::Tap});  // attached all the same
}

TEST_F(Focus, GestureTargetsAndAncestors) {
  RNode outer = wrap(root);
  RNode label = add(outer, "qiv.label");
  with_tree([&](TreeOps& t) { t.enable_gesture(outer, GestureKind::Tap); });
  // There is no element link here; the walk climbs from the label to the wrapper that enabled the
  // tap.
  EXPECT_EQ(gesture_target(label, GestureKind::Tap), outer);
  EXPECT_EQ(gesture_target(label, GestureKind::Pinch), std::nullopt);

  RNode press = add(root, "qiv.container");
  RNode inner = add(press, "qiv.label");
  with_tree([&](TreeOps& t) { t.enable_gesture(press, GestureKind::LongPress); });
  // The container enabled a long press alone, yet it answers for drag and tap too, so this search
  // matches related kinds; a pinch is not among them. It also passes to a native parent, which
  // gesture_target does not do without a link.
  EXPECT_EQ(gesture_ancestor(inner, GestureKind::Drag), press);
  EXPECT_EQ(gesture_ancestor(inner, GestureKind::Tap), press);
  EXPECT_EQ(gesture_ancestor(inner, GestureKind::Pinch), std::nullopt);
}

TEST_F(Focus, GestureTargetsWalkOuterLinksBeforeWrappers) {
  // A label inside a native wrapper that enabled the tap, linked as its outer node.
  RNode card = add(root, "qiv.container");
  RNode label = add(card);
  enable_gesture(card, GestureKind::Tap);
  EXPECT_EQ(gesture_target(label, GestureKind::Tap), std::nullopt);  // a native parent is no wrapper
  with_tree([&](TreeOps& t) { t.set_element_outer(label, card); });
  EXPECT_EQ(gesture_target(label, GestureKind::Tap), card);

  // Outer links chain: the walk goes on from each outer node up to its own outer node.
  RNode top = add(root, "qiv.container");
  RNode middle = add(top, "qiv.container");
  RNode inner = add(middle, "qiv.container");
  RNode text = add(inner);
  enable_gesture(top, GestureKind::DoubleTap);
  with_tree([&](TreeOps& t) {
    t.set_element_outer(text, inner);
    t.set_element_outer(inner, middle);
  });
  // The chain goes from text to inner to middle and breaks there, because the link from middle to
  // top is not set yet. The next step adds it, and the walk reaches the top.
  EXPECT_EQ(gesture_target(text, GestureKind::DoubleTap), std::nullopt);
  with_tree([&](TreeOps& t) { t.set_element_outer(middle, top); });
  EXPECT_EQ(gesture_target(text, GestureKind::DoubleTap), top);
}

TEST_F(Focus, EnableGestureRecordsOnTheDecoratedNodeAndTellsTheBackendForIt) {
  RNode wrapper = wrap(root);
  RNode label = add(wrapper);
  mock->clear_log();
  enable_gesture(wrapper, GestureKind::Tap);
  EXPECT_EQ(gestures(wrapper), std::vector<GestureKind>{GestureKind::Tap});
  EXPECT_TRUE(gestures(label).empty());
  auto told = mock->ops("enable_gesture");
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].node, to_node_id(label));  // the label's view ...
  EXPECT_EQ(told[0].other, to_node_id(wrapper));  // ... for the node that handles the tap
  int wrapper_taps = 0, label_events = 0;
  // Adds 1 for a tap and 0 for other events, while the label's handler counts whatever it gets.
  on(wrapper, [&](const qiv_spec::Event& e) { wrapper_taps += e.is<ev::Tap>(); });
  on(label, [&](const qiv_spec::Event&) { ++label_events; });
  // The event names the label's view, but it is delivered to the wrapper that enabled the tap, and
  // the label's own handler stays silent.
  mock->emit(to_node_id(label), ev::Tap{{1, 1}});
  EXPECT_EQ(wrapper_taps, 1);
  EXPECT_EQ(label_events, 0);

  // The backend recognises drags; the engine builds touch reports from them.
  RNode pad = add(root, "qiv.container");
  enable_gesture(pad, GestureKind::Touches);
  EXPECT_EQ(gestures(pad), std::vector<GestureKind>{GestureKind::Touches});
  // The tree records the gesture that was asked for, while the view is told the one it has to
  // recognise.
  EXPECT_EQ(view(pad).gestures, std::vector<GestureKind>{GestureKind::Drag});
}

TEST_F(Focus, OffsetInAnswersNoneForANonAncestor) {
  RNode a = add(root, "qiv.container");
  RNode b = add(root, "qiv.container");
  // The two containers are siblings, so neither has a position within the other.
  EXPECT_EQ(offset_in(a, b), std::nullopt);
}

TEST_F(Focus, PopoverWidthsFollowTheWindow) {
  // The expected widths fit the window width less 24, capped at 320 and not below 1: 200 gives
  // 176, 1000 would give 976 and is capped, 10 would be negative and becomes 1.
  EXPECT_EQ(focus::popover_width_limit(200), 176);
  EXPECT_EQ(focus::popover_width_limit(1000), 320);
  EXPECT_EQ(focus::popover_width_limit(10), 1);
  // The height follows the same margin without meeting the cap: 900 is cut to 300 - 24 = 276, and
  // a height of 0 is raised to 1. A width of 100 is under its limit and stays.
  EXPECT_EQ(focus::popover_size({200, 300}, {500, 0}), (qiv_geometry::Size{176, 1}));
  EXPECT_EQ(focus::popover_size({1000, 300}, {100, 900}), (qiv_geometry::Size{100, 276}));

  with_tree([&](TreeOps& t) { t.set_root_size(root, 200, 400); });
  RNode anchor = add(root, "qiv.button");
  // Made without a parent; opening the popover is what gives it a place.
  RNode content = make("qiv.label");
  with_tree([&](TreeOps& t) { t.set_layout(content, std::make_shared<layout::FrameLayout>(500.0, 900.0)); });
  EXPECT_TRUE(open_popover(anchor, content));
  EXPECT_EQ(view(content).frame.size, (qiv_geometry::Size{176, 376}));
  // Every layout pass sizes it again within the same limits.
  layout_pass();
  layout_pass();
  EXPECT_EQ(view(content).frame.size, (qiv_geometry::Size{176, 376}));
  // Both passes arrive at the size it already has, so the backend must not be asked to resize.
  EXPECT_EQ(mock->count("resize_popover"), 0u);
  // A wider window raises the limit to the cap of 320; the height limit stays 400 - 24 = 376.
  with_tree([&](TreeOps& t) { t.set_root_size(root, 1000, 400); });
  layout_pass();
  EXPECT_EQ(view(content).frame.size, (qiv_geometry::Size{320, 376}));

  RNode other = make("qiv.label");
  EXPECT_FALSE(open_popover(anchor, other));  // one popover per anchor
  // Closing frees the anchor for another popover.
  close_popover(anchor, content);
  EXPECT_TRUE(open_popover(anchor, other));
}

TEST_F(Focus, ScrollTargetsBecomeRectangles) {
  using K = ScrollTarget;
  // An edge target becomes one point square just inside the content, so for a height of 2000 the
  // bottom lies at 1999.
  EXPECT_EQ(focus::scroll_rect(K::bottom(), {300, 400}, {300, 2000}, false), qiv_geometry::Rect::from_xywh(0, 1999, 1, 1));
  EXPECT_EQ(focus::scroll_rect(K::top(), {300, 400}, {300, 2000}, false), qiv_geometry::Rect::from_xywh(0, 0, 1, 1));
  EXPECT_EQ(focus::scroll_rect(K::leading(), {300, 400}, {900, 400}, false).origin.x, 0);
  // Leading is the left edge in left-to-right and the right edge in right-to-left, where 900 - 1
  // gives 899.
  EXPECT_EQ(focus::scroll_rect(K::leading(), {300, 400}, {900, 400}, true).origin.x, 899);
  EXPECT_EQ(focus::scroll_rect(K::trailing(), {300, 400}, {900, 400}, false).origin.x, 899);
  // A point target takes the size of the viewport, which puts the point at its top left corner.
  EXPECT_EQ(focus::scroll_rect(K::at(5, 6), {300, 400}, {900, 400}, false), qiv_geometry::Rect::from_xywh(5, 6, 300, 400));
  // Empty content gives 0 and not -1.
  EXPECT_EQ(focus::scroll_rect(K::bottom(), {300, 400}, {0, 0}, false).origin.y, 0);

  RNode scroll = with_tree([&](TreeOps& t) {
    RNode s = t.create_node("qiv.scroll", {}, std::make_shared<layout::ScrollLayout>(0, 0, 0, 0, layout::Axis::Vertical),
                            {}, CreateFlags{});
    t.attach(root, s);
    RNode content = t.create_node("qiv.layout", {}, std::make_shared<layout::FrameLayout>(300.0, 2000.0), {},
                                  CreateFlags{{}, false, 0});
    t.attach(s, content);
    t.set_layout(root, std::make_shared<layout::FrameLayout>(300.0, 400.0));
    t.layout_if_needed();
    return s;
  });
  EXPECT_TRUE(scroll_to_target(scroll, K::bottom(), false));
  EXPECT_EQ(view(scroll).scroll_offset.y, 2000 - view(scroll).frame.height());  // the mock clamps y = 1999
  EXPECT_GT(view(scroll).scroll_offset.y, 0);
  // An element that is not found and a node that is no scroll view are both answered with false.
  EXPECT_FALSE(scroll_to_target(scroll, K::element("nobody"), false));
  EXPECT_FALSE(scroll_to_target(root, K::top(), false));
}

TEST_F(Focus, ScrollTargetsMeasureTheScrollContentSize) {
  using K = ScrollTarget;
  // 50 points of bottom inset: the content the scroll view scrolls is 2050 high, its child 2000.
  RNode scroll = scroll_view(std::make_shared<layout::ScrollLayout>(0, 0, 50, 0, layout::Axis::Vertical), 2000);
  ASSERT_TRUE(scroll_to_target(scroll, K::bottom(), false));
  // The inset counts as content: 2000 + 50 - 1 = 2049.
  EXPECT_EQ(view(scroll).scrolled_to->rect, qiv_geometry::Rect::from_xywh(0, 2049, 1, 1));
  with_tree([&](TreeOps& t) { t.set_node_direction(scroll, true); });
  ASSERT_TRUE(scroll_to_target(scroll, K::leading(), false));
  // In right-to-left the leading edge of content 300 wide is at 300 - 1 = 299.
  EXPECT_EQ(view(scroll).scrolled_to->rect, qiv_geometry::Rect::from_xywh(299, 0, 1, 1));

  // Never given a content size: the view's own size stands for it.
  with_tree([&](TreeOps& t) { t.remove_subtree(scroll); });
  RNode plain = scroll_view(std::make_shared<layout::FillThrough>(), 2000);
  ASSERT_TRUE(scroll_to_target(plain, K::bottom(), false));
  // The view is 400 high, so its last point is 399, although the child is 2000 high.
  EXPECT_EQ(view(plain).scrolled_to->rect, qiv_geometry::Rect::from_xywh(0, 399, 1, 1));
}

TEST_F(Focus, NodeDirectionsAreToldOnceAndInheritReturnsToTheGlobalDirection) {
  RNode box = add(root, "qiv.container");
  RNode label = add(box);
  with_tree([&](TreeOps& t) {
    t.set_layout(box, std::make_shared<layout::StackLayout>(0, layout::CrossAlign::Start, layout::Axis::Vertical));
  });
  auto set = [&](RNode n, std::optional<bool> rtl) { with_tree([&](TreeOps& t) { t.set_node_direction(n, rtl); }); };
  auto told = [&] { return mock->count("set_layout_direction"); };
  layout_pass();
  // The layout pass above may have produced calls of its own; from here on the counts belong to
  // the changes below.
  mock->clear_log();

  set(box, true);
  EXPECT_EQ(told(), 2u);  // the node and its subtree, at the call
  EXPECT_TRUE(view(box).right_to_left);
  EXPECT_TRUE(view(label).right_to_left);
  set(box, true);
  layout_pass();
  layout_pass();
  // Neither setting the same value again nor two further passes may repeat the call.
  EXPECT_EQ(told(), 2u);

  RNode late = add(box);  // told when it is placed
  layout_pass();
  EXPECT_TRUE(view(late).right_to_left);
  EXPECT_EQ(told(), 3u);

  set(box, std::nullopt);
  // Three more calls, one each for the box, the label and the late node.
  EXPECT_EQ(told(), 6u);
  for (RNode n : {box, label, late}) EXPECT_FALSE(view(n).right_to_left);
  set(box, std::nullopt);
  set(label, std::nullopt);
  layout_pass();
  // Both nodes already inherit, so clearing them again changes nothing.
  EXPECT_EQ(told(), 6u);
  // With no direction set on the label or above it, the answer is the global one that the fixture
  // fixed.
  EXPECT_EQ(with_tree([&](TreeOps& t) { return t.node_direction(label); }), false);
}

TEST_F(Focus, DirectionsReachTheLiveCellsOfAHostedList) {
  RNode list = add(root, "qiv.list");
  // The cell is not attached under the list, so a walk over children alone would miss it. The two
  // hooks stand for the connection: cell_host leads up from a cell, live_cells leads down from the
  // list.
  RNode cell = make("qiv.list_cell");
  RNode cell_label = with_tree([&](TreeOps& t) {
    RNode l = t.create_node("qiv.label", {}, nullptr, {}, CreateFlags{});
    t.attach(cell, l);
    return l;
  });
  tree_hooks().cell_host = [&](RNode) { return std::optional<RNode>(list); };
  tree_hooks().live_cells = [&](RNode host) { return host == list ? std::vector<RNode>{cell} : std::vector<RNode>{}; };
  with_tree([&](TreeOps& t) { t.set_node_direction(root, true); });
  EXPECT_TRUE(view(cell).right_to_left);
  EXPECT_TRUE(view(cell_label).right_to_left);
  EXPECT_TRUE(with_tree([&](TreeOps& t) { return t.node_direction(cell_label); }));  // through the host
  with_tree([&](TreeOps& t) { t.set_node_direction(root, std::nullopt); });
  EXPECT_FALSE(view(cell_label).right_to_left);
  // The hooks capture locals of this test by reference, so they must not stay installed.
  tree_hooks().cell_host = nullptr;
  tree_hooks().live_cells = nullptr;
}

TEST_F(Focus, ContextMenusAttachToTheNearestRealizedDescendant) {
  auto& log = qiv_process::testing::capture_log();
  using qiv_spec::MenuItem;
  std::vector<MenuItem> copy_paste{MenuItem::item("Copy", 1), MenuItem::item("Paste", 2)};
  // Flattens a menu to its titles, with an empty title for an item that has no entry. A missing
  // menu and an empty one both give an empty list, so the absence of a menu is compared with
  // nullopt directly further down.
  auto titles = [](const std::optional<std::vector<MenuItem>>& items) {
    std::vector<std::string> out;
    if (items)
      for (const auto& i : *items) out.push_back(i.entry() ? i.entry()->title : "");
    return out;
  };
  auto menu_at = [&](RNode n, qiv_geometry::Point p = {}) -> std::optional<std::vector<MenuItem>> {
    // The function is fetched while the tree is borrowed but called afterwards, so a menu callback
    // does not run inside the borrow.
    auto fn = with_tree([&](TreeOps& t) { return t.context_menu_of(n); });
    if (!fn) return std::nullopt;
    return (*fn)(p);
  };

  RNode wrapper = wrap(root);
  RNode row = add(wrapper, "qiv.container");
  RNode label = add(row);
  with_tree([&](TreeOps& t) { t.set_context_menu(wrapper, copy_paste); });
  // The wrapper has no view to show a menu, so the items are placed on the row beneath it.
  EXPECT_EQ(view(row).context_menu.size(), 2u);
  EXPECT_EQ(titles(menu_at(wrapper)), (std::vector<std::string>{"Copy", "Paste"}));
  EXPECT_EQ(titles(menu_at(label)), (std::vector<std::string>{"Copy", "Paste"}));  // up through the parents

  // The function form replaces the fixed menu on the node and its target, and sees the point.
  with_tree([&](TreeOps& t) {
    t.set_context_menu_fn(wrapper, [](qiv_geometry::Point p) {
      return std::vector<MenuItem>{MenuItem::item(p.x > 10 ? "Far" : "Near", 3)};
    });
  });
  EXPECT_TRUE(static_cast<bool>(view(row).context_menu_fn));
  // The row was not named in the call but received the function as the wrapper's target; 20 is
  // beyond 10 and gives "Far", while 1 gives "Near" below.
  EXPECT_EQ(titles(menu_at(row, {20, 0})), std::vector<std::string>{"Far"});
  EXPECT_EQ(titles(menu_at(wrapper, {1, 0})), std::vector<std::string>{"Near"});

  RNode button = add(root, "qiv.button");
  with_tree([&](TreeOps& t) {
    t.set_button_menu(button, [] { return std::vector<MenuItem>{MenuItem::item("Choose", 4)}; });
  });
  // A button's own menu is found through the same lookup.
  EXPECT_EQ(titles(menu_at(button)), std::vector<std::string>{"Choose"});

  RNode empty = wrap(root);
  with_tree([&](TreeOps& t) {
    t.set_context_menu(empty, copy_paste);
    t.set_context_menu_fn(empty, [](qiv_geometry::Point) { return std::vector<MenuItem>{}; });
  });
  EXPECT_EQ(menu_at(empty), std::nullopt);
  // The two searches do not overlap, since the texts differ right after "context_menu", so each
  // form must have warned once.
  EXPECT_EQ(log.lines_with("context_menu on a subtree with no native view — menu dropped").size(), 1u);
  EXPECT_EQ(log.lines_with("context_menu_fn on a subtree with no native view — menu dropped").size(), 1u);
  for (const auto& line : log.lines_with("menu dropped")) EXPECT_NE(line.find("qiv_core::tree"), std::string::npos);
  // The lookup climbs and does not descend, so menus set on nodes below the root do not show up
  // here.
  EXPECT_EQ(menu_at(root), std::nullopt);
}

}  // namespace
}  // namespace qiv_core
