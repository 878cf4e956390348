#include <gtest/gtest.h>

#include "qiv_pieces/touch_help.hpp"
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

}  // namespace
}  // namespace qiv_pieces
