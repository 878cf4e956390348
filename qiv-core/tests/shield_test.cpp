/*
 * Drives the shield's stacked requests on the mock backend: a push hands out a token, and a later
 * change or pop names its request by that token. The tests check how outstanding requests combine
 * into one value and when that value is sent on. Gesture edges combine by union and the status bar
 * by "one hide is enough", read back both from the mock and from the shield. Dismissal is watched
 * through a reactive effect instead, with a flush after each change.
 */
#include <gtest/gtest.h>

#include "qiv_core/shield.hpp"
#include "qiv_reactive/effect.hpp"
#include "support/tree_fixture.hpp"

namespace qiv_core {
namespace {

using qiv_spec::Edges;

class Shield : public testing_support::TreeFixture {
 protected:
  void TearDown() override {
    // Requests are kept outside the fixture and would carry over into the next test; they are
    // dropped while the tree is still installed.
    shield::reset();
    TreeFixture::TearDown();
  }
};

TEST_F(Shield, GestureDeferralsReachTheBackendAsTheirUnion) {
  auto top = shield::push_gesture_deferral(Edges::top());
  auto bottom = shield::push_gesture_deferral(Edges::bottom());
  auto calls = mock->ops("defer_system_gestures");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].index, Edges::kTop);
  // The second call carries the whole union, not just the edge that was added.
  EXPECT_EQ(calls[1].index, Edges::kTop | Edges::kBottom);
  shield::pop_gesture_deferral(top);
  EXPECT_EQ(mock->deferred_edges(), Edges::bottom());
  EXPECT_EQ(shield::deferred_edges(), Edges::bottom());
  shield::pop_gesture_deferral(bottom);
  EXPECT_TRUE(shield::deferred_edges().empty());
}

TEST_F(Shield, StatusBarIsHiddenWhileAnyRequestHides) {
  auto hide = shield::push_status_bar_request(true);
  auto show = shield::push_status_bar_request(false);
  EXPECT_TRUE(mock->status_bar_hidden());
  shield::set_status_bar_request(hide, false);
  EXPECT_FALSE(mock->status_bar_hidden());
  std::size_t calls = mock->count("set_status_bar_hidden");
  shield::set_status_bar_request(hide, false);  // unchanged: nothing sent
  shield::pop_status_bar_request(12345);        // unknown token: nothing sent
  EXPECT_EQ(mock->count("set_status_bar_hidden"), calls);
  shield::set_status_bar_request(hide, true);
  EXPECT_TRUE(shield::status_bar_hidden());
  shield::pop_status_bar_request(hide);
  EXPECT_FALSE(shield::status_bar_hidden());
  shield::pop_status_bar_request(show);
}

TEST_F(Shield, DismissalTracksEveryChange) {
  std::vector<bool> seen;
  // The effect runs once on creation, which gives the first false. Flushing after each step keeps
  // the runs apart: push gives true, the unknown pop true again, the real pop false.
  qiv_reactive::Effect watch([&] { seen.push_back(shield::dismiss_disabled()); });
  auto token = shield::push_dismiss_disabled();
  qiv_reactive::flush_sync();
  shield::pop_dismiss_disabled(999);  // never pushed: still a change notification
  qiv_reactive::flush_sync();
  shield::pop_dismiss_disabled(token);
  qiv_reactive::flush_sync();
  EXPECT_EQ(seen, (std::vector<bool>{false, true, true, false}));
}

}  // namespace
}  // namespace qiv_core
