#include <gtest/gtest.h>

#include "qiv_core/focus.hpp"
#include "qiv_core/layout/scroll_layout.hpp"
#include "qiv_core/layout/wrapper_layouts.hpp"
#include "qiv_process/testing/log_lines.hpp"
#include "support/tree_fixture.hpp"

namespace qiv_core {
namespace {

using namespace testing_support;
using qiv_spec::GestureKind;

class Focus : public TreeFixture {
 protected:
  RNode wrap(RNode parent) { return add(parent, "qiv.layout", false); }
};

TEST_F(Focus, FocusDescendsThroughSingleChildWrappers) {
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

TEST_F(Focus, WarningsForMissingViewsAndTapsOnButtons) {
  auto& log = qiv_process::testing::capture_log();
  RNode empty = wrap(root);
  set_focusable(empty, true);
  enable_gesture(empty, GestureKind::Pinch);
  RNode button = add(root, "qiv.button");
  enable_gesture(button, GestureKind::Tap);
  EXPECT_EQ(log.lines_with("set_focusable found no native view under the target node — the piece will not join the "
                           "focus order").size(), 1u);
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
  EXPECT_EQ(gesture_target(label, GestureKind::Tap), outer);
  EXPECT_EQ(gesture_target(label, GestureKind::Pinch), std::nullopt);

  RNode press = add(root, "qiv.container");
  RNode inner = add(press, "qiv.label");
  with_tree([&](TreeOps& t) { t.enable_gesture(press, GestureKind::LongPress); });
  EXPECT_EQ(gesture_ancestor(inner, GestureKind::Drag), press);
  EXPECT_EQ(gesture_ancestor(inner, GestureKind::Tap), press);
  EXPECT_EQ(gesture_ancestor(inner, GestureKind::Pinch), std::nullopt);
}

TEST_F(Focus, OffsetInAnswersNoneForANonAncestor) {
  RNode a = add(root, "qiv.container");
  RNode b = add(root, "qiv.container");
  EXPECT_EQ(offset_in(a, b), std::nullopt);
}

TEST_F(Focus, PopoverWidthsFollowTheWindow) {
  EXPECT_EQ(focus::popover_width_limit(200), 176);
  EXPECT_EQ(focus::popover_width_limit(1000), 320);
  EXPECT_EQ(focus::popover_width_limit(10), 1);
  EXPECT_EQ(focus::popover_size({200, 300}, {500, 0}), (qiv_geometry::Size{176, 1}));
  EXPECT_EQ(focus::popover_size({1000, 300}, {100, 900}), (qiv_geometry::Size{100, 276}));

  with_tree([&](TreeOps& t) { t.set_root_size(root, 200, 400); });
  RNode anchor = add(root, "qiv.button");
  RNode content = make("qiv.label");
  with_tree([&](TreeOps& t) { t.set_layout(content, std::make_shared<layout::FrameLayout>(500.0, 40.0)); });
  EXPECT_TRUE(open_popover(anchor, content));
  EXPECT_EQ(view(content).frame.size, (qiv_geometry::Size{176, 40}));
  RNode other = make("qiv.label");
  EXPECT_FALSE(open_popover(anchor, other));  // one popover per anchor
  close_popover(anchor, content);
  EXPECT_TRUE(open_popover(anchor, other));
}

TEST_F(Focus, ScrollTargetsBecomeRectangles) {
  using K = ScrollTarget;
  EXPECT_EQ(focus::scroll_rect(K::bottom(), {300, 400}, {300, 2000}, false), qiv_geometry::Rect::from_xywh(0, 1999, 1, 1));
  EXPECT_EQ(focus::scroll_rect(K::top(), {300, 400}, {300, 2000}, false), qiv_geometry::Rect::from_xywh(0, 0, 1, 1));
  EXPECT_EQ(focus::scroll_rect(K::leading(), {300, 400}, {900, 400}, false).origin.x, 0);
  EXPECT_EQ(focus::scroll_rect(K::leading(), {300, 400}, {900, 400}, true).origin.x, 899);
  EXPECT_EQ(focus::scroll_rect(K::trailing(), {300, 400}, {900, 400}, false).origin.x, 899);
  EXPECT_EQ(focus::scroll_rect(K::at(5, 6), {300, 400}, {900, 400}, false), qiv_geometry::Rect::from_xywh(5, 6, 300, 400));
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
  EXPECT_FALSE(scroll_to_target(scroll, K::element("nobody"), false));
  EXPECT_FALSE(scroll_to_target(root, K::top(), false));
}

}  // namespace
}  // namespace qiv_core
