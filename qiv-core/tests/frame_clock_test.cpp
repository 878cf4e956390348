// The frame driver on the mock: one request per window, frames stamped from the mock clock,
// requests that are never delivered, failing subscribers and the ways a subscription ends.
#include <gtest/gtest.h>

#include <stdexcept>

#include "qiv_core/lifecycle/lifecycle.hpp"
#include "qiv_process/testing/log_lines.hpp"
#include "qiv_reactive/effect.hpp"
#include "qiv_reactive/runtime.hpp"
#include "qiv_reactive/signal.hpp"
#include "support/motion_fixture.hpp"

namespace qiv_core {
namespace {

using frame::Frame;
using frame::FrameFlow;
using frame::FrameHandle;

// Checks that frames are requested and delivered only while a subscriber wants them. Callbacks
// subscribe through a clock, frame(ms) moves the mock clock on and runs what is due, and the tests
// then compare the recorded frames with the mock's request count and the consumer count. A
// subscriber ends itself by returning Stop, or is ended from outside through its handle, its
// scope, its window or a reset. The handles stay in locals for as long as frames are expected,
// since dropping one cancels its subscription.
class FrameClockTest : public testing_support::MotionFixture {};

// The callbacks stop at different frames: a after its third, b after its second. Both are served
// by the same request, so the request count follows frames and not subscribers.
TEST_F(FrameClockTest, OneRequestPerWindowFramesFromTheMockClockAndNoneWhileIdle) {
  std::vector<Frame> a, b;
  int b_left = 2;
  FrameHandle ha = clock().subscribe([&](const Frame& f) {
    a.push_back(f);
    return a.size() < 3 ? FrameFlow::Continue : FrameFlow::Stop;
  });
  FrameHandle hb = clock().subscribe([&](const Frame& f) {
    // b_left goes 2, 1, 0, so the first call continues and the second stops.
    b.push_back(f);
    return --b_left > 0 ? FrameFlow::Continue : FrameFlow::Stop;
  });
  EXPECT_EQ(mock->count("request_frame"), 1u);
  EXPECT_EQ(frame::frame_consumer_count(), 2u);

  frame(16);
  frame(20);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_DOUBLE_EQ(b[0].time, 0.016);
  EXPECT_EQ(b[0].elapsed, 0);  // the first frame after idle
  EXPECT_NEAR(b[1].elapsed, 0.020, 1e-12);
  EXPECT_EQ(frame::frame_consumer_count(), 1u);
  frame(16);
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(frame::frame_consumer_count(), 0u);
  EXPECT_EQ(mock->pending_frames(), 0u);  // idle: nothing asked for
  // One request came from subscribing and one after each of the first two frames. The third frame
  // left no subscriber, so it asked for nothing.
  EXPECT_EQ(mock->count("request_frame"), 3u);
  // The frames came at 0.016, 0.036 and 0.052. Their elapsed values add up to 0 + 0.020 + 0.016 =
  // 0.036, which is 16 ms less than now_secs().
  EXPECT_NEAR(frame::uptime_secs(), 0.036, 1e-12);
  EXPECT_DOUBLE_EQ(frame::now_secs(), 0.052);

  // After idle the next frame starts afresh instead of jumping by the idle time.
  mock->advance(5000);
  std::vector<Frame> c;
  // request() delivers a single frame, so the second frame(16) below adds nothing to c.
  FrameHandle hc = clock().request([&](const Frame& f) { c.push_back(f); });
  frame(16);
  frame(16);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].elapsed, 0);
}

TEST_F(FrameClockTest, AFrameIsOneBatchFollowedByOneFlush) {
  qiv_reactive::Signal<int> value(0);
  int runs = 0;
  qiv_reactive::Effect effect([&] {
    value.get();
    ++runs;
  });
  // Runs the effect for the first time, which makes it depend on value. The counter is then
  // cleared so that only runs caused by the frame are counted.
  qiv_reactive::flush_sync();
  runs = 0;
  auto bump = [&](const Frame&) {
    // The untracked read keeps the frame callback from depending on the signal it writes.
    value.set(value.get_untracked() + 1);
    return FrameFlow::Continue;
  };
  FrameHandle h1 = clock().subscribe(bump), h2 = clock().subscribe(bump);
  frame();
  EXPECT_EQ(value.get_untracked(), 2);
  EXPECT_EQ(runs, 1);  // flushed within the frame, once
}

TEST_F(FrameClockTest, ARequestThatIsNeverDeliveredIsServedByATimer) {
  struct Case {
    const char* name;
    std::function<void(RNode child)> drop;
  };
  const Case cases[] = {
      {"view released before the frame",
       [&](RNode child) {
         with_tree([&](TreeOps& t) {
           t.remove_subtree(child);
           t.layout_if_needed();
         });
       }},
      {"node without a view", [](RNode) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case name decides the third argument: a name starting with "view" passes true, the other
    // false. Renaming a case can change its setup.
    RNode child = add(root, "qiv.label", std::string_view(c.name).starts_with("view"));
    int frames = 0;
    FrameHandle h = frame::FrameClock(child).subscribe([&](const Frame&) {
      ++frames;
      return FrameFlow::Continue;
    });
    // The drop follows the subscription, so a request has already been made through the child when
    // its view goes.
    c.drop(child);
    mock->tick();
    EXPECT_EQ(frames, 0);
    frame(16);  // the timer serves the window, which asks again
    EXPECT_EQ(frames, 1);
    frame(16);
    EXPECT_EQ(frames, 2);
    h.cancel();
    frame(16);
    EXPECT_EQ(frames, 2);
  }
}

TEST_F(FrameClockTest, AThrowingSubscriberIsRemovedAndTheOthersRun) {
  auto& log = qiv_process::testing::capture_log();
  int cancelled = 0, others = 0;
  // The return type is spelled out because a body that only throws would be deduced as void.
  FrameHandle bad = clock().subscribe([](const Frame&) -> FrameFlow { throw std::runtime_error("boom"); },
                                      [&] { ++cancelled; });
  FrameHandle good = clock().subscribe([&](const Frame&) {
    ++others;
    return FrameFlow::Continue;
  });
  frame();
  frame();
  EXPECT_EQ(cancelled, 1);
  EXPECT_EQ(others, 2);
  EXPECT_FALSE(bad.is_active());
  // Two frames ran but one line was logged, so the failed subscriber was not called again.
  EXPECT_EQ(log.lines_with("a frame subscriber failed").size(), 1u);
}

TEST_F(FrameClockTest, EveryWayASubscriptionEndsRunsItsCancelOnce) {
  struct Case {
    const char* name;
    std::function<void(std::optional<FrameHandle>&, qiv_reactive::Scope)> end;
  };
  const Case cases[] = {
      {"dropped", [](auto& h, auto) { h.reset(); }},
      {"cancelled", [](auto& h, auto) { h->cancel(); }},
      {"window forgotten", [&](auto&, auto) { frame::forget_window(root); }},
      {"scope disposed", [](auto&, auto scope) { scope.dispose(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int cancelled = 0, frames = 0;
    auto scope = qiv_reactive::Scope::child();
    // Subscribing inside the scope lets in_scope() tie the handle to it, which the "scope
    // disposed" case relies on. The optional lets the "dropped" case destroy the handle while the
    // scope lives on.
    std::optional<FrameHandle> handle = scope.enter([&] {
      FrameHandle h = clock().subscribe(
          [&](const Frame&) {
            ++frames;
            return FrameFlow::Continue;
          },
          [&] { ++cancelled; });
      h.in_scope();
      return std::optional<FrameHandle>(std::move(h));
    });
    frame();
    c.end(handle, scope);
    frame();
    // Whichever way the case ended the subscription, the handle and the scope now end too. A
    // second cancel from either would raise cancelled to 2.
    handle.reset();
    scope.dispose();
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(frame::frame_consumer_count(), 0u);
    EXPECT_EQ(mock->pending_frames(), 0u);
  }
}

TEST_F(FrameClockTest, AResetDropsSubscriptionsWhoseCallbacksOwnOthers) {
  // An animation's callback owns things that cancel subscriptions when they go (its handle).
  auto inner = std::make_shared<FrameHandle>(clock().subscribe([](const Frame&) { return FrameFlow::Continue; }));
  FrameHandle outer = clock().subscribe([inner](const Frame&) { return FrameFlow::Continue; });
  // The outer callback's copy is now the last owner of the inner handle. When reset() destroys
  // that callback, the inner handle goes with it and cancels its own subscription, possibly while
  // reset() is still clearing.
  inner.reset();
  outer.release();
  frame::reset();
  EXPECT_EQ(frame::frame_consumer_count(), 0u);
  frame();
}

TEST_F(FrameClockTest, PausedAndSuspendedWindowsAskForNothing) {
  std::vector<Frame> seen;
  FrameHandle h = clock().subscribe([&](const Frame& f) {
    seen.push_back(f);
    return FrameFlow::Continue;
  });
  frame();
  h.pause();
  EXPECT_FALSE(h.is_active());
  frame();  // the request in flight was given up
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_EQ(mock->pending_frames(), 0u);
  h.resume();
  frame(100);
  ASSERT_EQ(seen.size(), 2u);
  // Resuming starts afresh, so the 100 ms step does not show up as elapsed time.
  EXPECT_EQ(seen[1].elapsed, 0);

  lifecycle::dispatch_handlers(qiv_spec::Lifecycle::DidEnterBackground);
  EXPECT_TRUE(frame::suspended());
  frame();
  frame();
  EXPECT_EQ(seen.size(), 2u);
  // The handle was never paused here, so coming back to the foreground is enough to start its
  // frames again.
  lifecycle::dispatch_handlers(qiv_spec::Lifecycle::WillEnterForeground);
  frame(500);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2].elapsed, 0);
}

}  // namespace
}  // namespace qiv_core
