// Pointer gestures: press and release, taps, and the single tap held back while a double tap
// may still follow.
#include <gtest/gtest.h>

#include "support/harness.hpp"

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
