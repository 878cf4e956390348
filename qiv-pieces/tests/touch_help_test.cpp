#include <gtest/gtest.h>

#include <algorithm>

#include "qiv_pieces/label.hpp"
#include "qiv_pieces/touch_help.hpp"
#include "qiv_reactive/runtime.hpp"
#include "qiv_reactive/poster.hpp"
#include "support/piece_fixture.hpp"

namespace qiv_pieces {
namespace {

using namespace testing_support;

class TouchHelpTest : public PieceFixture {
 protected:
  void SetUp() override {
    PieceFixture::SetUp();
    current() = mock.get();
    // Posters are installed once per process: they forward to the current test's mock.
    static bool installed = [] {
      qiv_reactive::install_delayed_poster(
          [](std::uint32_t ms, qiv_reactive::PostedTask t) { current()->post_delayed(ms, std::move(t)); });
      qiv_reactive::delayed::set_clock([] {
        return qiv_reactive::delayed::Clock::time_point(std::chrono::milliseconds(current()->now_ms()));
      });
      return true;
    }();
    (void)installed;
  }
  static Mock*& current() {
    static Mock* m = nullptr;
    return m;
  }
};

TEST_F(TouchHelpTest, HidesThreeSecondsAfterTheLatestRequest) {
  TouchHelp help = scope.enter([] { return TouchHelp(); });
  scope.enter([&] { help.show(); });
  EXPECT_TRUE(help.visible().get_untracked());
  mock->advance(2999);
  EXPECT_TRUE(help.visible().get_untracked());
  mock->advance(1);
  EXPECT_FALSE(help.visible().get_untracked());

  scope.enter([&] { help.show(); });
  mock->advance(2000);
  scope.enter([&] { help.show(); });  // restarts the wait
  mock->advance(1000);
  EXPECT_TRUE(help.visible().get_untracked());
  mock->advance(2000);
  EXPECT_FALSE(help.visible().get_untracked());
}

TEST_F(TouchHelpTest, ATooltipArmsTouchHelpOnTheNextFrameOnlyWhereTheBackendNeedsIt) {
  auto long_presses = [&](RNode n) {
    auto& g = view(n)->gestures;
    return std::count(g.begin(), g.end(), qiv_spec::GestureKind::LongPress);
  };
  // A desktop: hover tooltips, no frame asked for, nothing armed.
  RNode desk = build(label("x").tooltip("Help"));
  EXPECT_EQ(mock->pending_frames(), 0u);
  mock->tick(0.016);
  EXPECT_EQ(long_presses(desk), 0);
  EXPECT_EQ(view(desk)->tooltip, "Help");

  mock->set_needs_touch_tooltip(true);
  RNode node = build(label("y").tooltip("Help"));
  EXPECT_EQ(view(node)->tooltip, "Help");
  EXPECT_EQ(long_presses(node), 0);  // not before the frame
  mock->tick(0.016);
  EXPECT_EQ(long_presses(node), 1);

  auto press = [&] {
    mock->emit(qiv_core::to_node_id(node), qiv_spec::ev::LongPress{});
    qiv_reactive::flush_sync();
  };
  press();
  EXPECT_EQ(mock->count("show_toast"), 1u);
  EXPECT_EQ(mock->ops("show_toast")[0].text, "Help");
  mock->advance(2999);
  qiv_reactive::flush_sync();
  press();  // still shown: the wait restarts, no second bubble
  EXPECT_EQ(mock->count("show_toast"), 1u);
  mock->advance(2999);
  qiv_reactive::flush_sync();
  press();
  EXPECT_EQ(mock->count("show_toast"), 1u);
  mock->advance(3000);  // hidden 3000 ms after the latest request
  qiv_reactive::flush_sync();
  press();
  EXPECT_EQ(mock->count("show_toast"), 2u);

  // Once the piece's scope is gone a long press shows nothing.
  scope.dispose();
  mock->advance(3000);
  press();
  EXPECT_EQ(mock->count("show_toast"), 2u);
}

}  // namespace
}  // namespace qiv_pieces
