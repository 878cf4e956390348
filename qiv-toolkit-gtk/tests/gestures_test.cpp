// Pointer gestures: press and release, taps, and the single tap held back while a double tap
// may still follow.
#include <gtest/gtest.h>

#include "qiv_spec/keys.hpp"
#include "support/harness.hpp"
#include "support/xinput.hpp"

namespace qiv_toolkit_gtk::testing {
namespace {

using qiv_spec::GestureKind;
using qiv_spec::NodeId;
namespace ev = qiv_spec::ev;

class GtkGestures : public GtkTest {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    if (IsSkipped()) return;
    // A short double-click interval keeps the held tap's wait brief.
    g_object_set(gtk_settings_get_default(), "gtk-double-click-time", 5, nullptr);
  }
  void TearDown() override {
    if (gtk) gtk_settings_reset_property(gtk_settings_get_default(), "gtk-double-click-time");
    GtkTest::TearDown();
  }
};

TEST_F(GtkGestures, PressesAndTapsReportTheirPoints) {
  auto box = make("qiv.container", {}, 5);
  gtk->enable_gesture(box, NodeId(5), GestureKind::Press);
  gtk->enable_gesture(box, NodeId(5), GestureKind::Tap);
  click_pressed(box.get(), 1, 3, 4);
  click_released(box.get(), 1, 3, 4);
  ASSERT_EQ(log->events.size(), 3u);
  EXPECT_EQ(log->events[0].second, qiv_spec::Event(ev::Press{{3, 4}, true}));
  EXPECT_EQ(log->events[1].second, qiv_spec::Event(ev::Press{{3, 4}, false}));
  EXPECT_EQ(log->events[2].second, qiv_spec::Event(ev::Tap{{3, 4}}));
}

TEST_F(GtkGestures, ASingleTapWaitsOutTheDoubleClickInterval) {
  auto box = make("qiv.container", {}, 6);
  gtk->enable_gesture(box, NodeId(6), GestureKind::Tap);
  gtk->enable_gesture(box, NodeId(6), GestureKind::DoubleTap);
  click_pressed(box.get(), 1, 1, 1);
  click_released(box.get(), 1, 1, 1);
  EXPECT_EQ(log->count<ev::Tap>(), 0u);  // held back
  ASSERT_TRUE(pump_gtk_until([&] { return log->count<ev::Tap>() == 1; }));

  log->events.clear();
  click_pressed(box.get(), 1, 2, 2);
  click_released(box.get(), 1, 2, 2);
  click_pressed(box.get(), 2, 2, 2);
  click_released(box.get(), 2, 2, 2);
  settle_gtk();
  EXPECT_EQ(log->count<ev::DoubleTap>(), 1u);
  EXPECT_EQ(log->count<ev::Tap>(), 0u);  // the held tap was dropped, the second click sends none
}

TEST_F(GtkGestures, ADragOrALongPressOnATappableCanvasIsNoTapAndEveryPressIsReleased) {
  if (!xinput::available()) GTEST_SKIP() << "no XTest on this display";
  auto canvas = make("qiv.canvas", {}, 8);
  show(canvas, qiv_geometry::Rect::from_xywh(0, 0, 300, 200));
  for (auto kind : {GestureKind::Tap, GestureKind::Press, GestureKind::Drag, GestureKind::LongPress})
    gtk->enable_gesture(canvas, NodeId(8), kind);
  auto presses = [&](bool down) {
    std::size_t n = 0;
    for (const auto& p : log->all<ev::Press>()) n += p.pressed == down;
    return n;
  };
  // A plain click is one tap.
  xinput::click(canvas.get(), 40, 40);
  ASSERT_TRUE(pump_gtk_until([&] { return log->count<ev::Tap>() == 1; }));
  // A drag past the threshold is none.
  log->events.clear();
  xinput::move_to(canvas.get(), 40, 40);
  xinput::press();
  for (int x = 45; x <= 140; x += 5) {
    xinput::move_to(canvas.get(), x, 40);
    pump_gtk_until([] { return false; }, std::chrono::milliseconds(10));
  }
  xinput::release();
  ASSERT_TRUE(pump_gtk_until([&] { return presses(false) == 1; }));
  settle_gtk();
  EXPECT_GT(log->count<ev::Drag>(), 2u);
  EXPECT_EQ(log->count<ev::Tap>(), 0u);
  EXPECT_EQ(presses(true), 1u);
  // Nor is the release after a long press.
  log->events.clear();
  xinput::move_to(canvas.get(), 60, 60);
  xinput::press();
  ASSERT_TRUE(pump_gtk_until([&] { return log->count<ev::LongPress>() == 1; }));
  xinput::release();
  ASSERT_TRUE(pump_gtk_until([&] { return presses(false) == 1; }));
  settle_gtk();
  EXPECT_EQ(log->count<ev::Tap>(), 0u);
  EXPECT_EQ(presses(true), 1u);
}

TEST_F(GtkGestures, AClickThatEndsWithoutItsReleaseStillReleasesThePressWhereThePointerWas) {
  auto box = make("qiv.container", {}, 9);
  gtk->enable_gesture(box, NodeId(9), GestureKind::Press);
  gtk->enable_gesture(box, NodeId(9), GestureKind::Tap);
  click_pressed(box.get(), 1, 3, 4);
  click_moved(box.get(), 7, 8);
  click_ended(box.get());  // claimed or cancelled: no `released`
  click_ended(box.get());  // and the gesture's end after it: nothing more
  ASSERT_EQ(log->events.size(), 2u);
  EXPECT_EQ(log->events[1].second, qiv_spec::Event(ev::Press{{7, 8}, false}));
  EXPECT_EQ(log->count<ev::Tap>(), 0u);
}

TEST_F(GtkGestures, AViewReleasedWhileItsTapIsHeldSendsNothing) {
  auto box = make("qiv.container", {}, 7);
  gtk->enable_gesture(box, NodeId(7), GestureKind::Tap);
  gtk->enable_gesture(box, NodeId(7), GestureKind::DoubleTap);
  click_pressed(box.get(), 1, 1, 1);
  click_released(box.get(), 1, 1, 1);
  gtk->release(std::move(box));
  settle_gtk();
  EXPECT_EQ(log->count<ev::Tap>(), 0u);
}

}  // namespace
}  // namespace qiv_toolkit_gtk::testing

namespace qiv_toolkit_gtk::testing {
namespace {

TEST_F(GtkGestures, KeysReachFocusableViewsByTheirRoute) {
  auto box = make("qiv.container", {}, 20);
  auto canvas = make("qiv.canvas", {}, 21);
  auto field = make("qiv.text_field", {}, 22);
  gtk->set_focusable(box, NodeId(20), true);
  gtk->set_focusable(canvas, NodeId(21), true);
  EXPECT_FALSE(view_key_pressed(box.get(), GDK_KEY_Left, GdkModifierType(0)));  // the node handles no keys
  for (auto id : {20, 21, 22}) qiv_spec::keys::mark(NodeId(static_cast<std::uint64_t>(id)));

  // A container: arrows and digits only, never with Ctrl or Alt; a held key repeats.
  EXPECT_TRUE(view_key_pressed(box.get(), GDK_KEY_Left, GdkModifierType(0)));
  EXPECT_TRUE(view_key_pressed(box.get(), GDK_KEY_Left, GdkModifierType(0)));
  EXPECT_TRUE(view_key_pressed(box.get(), GDK_KEY_5, GdkModifierType(0)));
  EXPECT_FALSE(view_key_pressed(box.get(), GDK_KEY_a, GdkModifierType(0)));
  EXPECT_FALSE(view_key_pressed(box.get(), GDK_KEY_Up, GDK_ALT_MASK));
  EXPECT_FALSE(view_key_pressed(box.get(), GDK_KEY_Up, GDK_CONTROL_MASK));
  auto keys = log->all<ev::Key>();
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0].event.phase, qiv_spec::KeyPhase::Down);
  EXPECT_EQ(keys[1].event.phase, qiv_spec::KeyPhase::Repeat);
  EXPECT_EQ(keys[2].event.key.name(), "5");

  // A canvas takes the short route too unless its node takes text; then, like any other
  // view, it takes every named key and character, but Ctrl chords go to the menus.
  EXPECT_FALSE(view_key_pressed(canvas.get(), GDK_KEY_a, GdkModifierType(0)));
  EXPECT_TRUE(view_key_pressed(canvas.get(), GDK_KEY_Down, GdkModifierType(0)));
  qiv_spec::keys::mark_text(NodeId(21));
  EXPECT_TRUE(view_key_pressed(canvas.get(), GDK_KEY_a, GdkModifierType(0)));
  EXPECT_FALSE(view_key_pressed(canvas.get(), GDK_KEY_c, GDK_CONTROL_MASK));
  EXPECT_EQ(log->all<ev::Key>().back().event.text, "a");

  // A text field gives its node Escape and the vertical arrows, and keeps typing to itself.
  EXPECT_TRUE(field_key_pressed(field.get(), GDK_KEY_Escape, GdkModifierType(0)));
  EXPECT_FALSE(field_key_pressed(field.get(), GDK_KEY_x, GdkModifierType(0)));
  EXPECT_EQ(log->all<ev::Key>().back().event.key.name(), "Escape");
  for (auto id : {20, 21, 22}) qiv_spec::keys::forget(NodeId(static_cast<std::uint64_t>(id)));
  EXPECT_FALSE(field_key_pressed(field.get(), GDK_KEY_Escape, GdkModifierType(0)));
}

}  // namespace
}  // namespace qiv_toolkit_gtk::testing
