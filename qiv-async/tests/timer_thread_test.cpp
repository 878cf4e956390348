/*
 * Tests timers at two levels. The first tests use the Timers queue alone, with fixed instants and
 * no thread. The others go through schedule and unschedule with a clock moved by hand: advance_to
 * changes the time and wakes the timer thread, callbacks record a tag under the fixture's mutex,
 * and wait_ran blocks until enough have run. The timer thread is shared by the process, so each
 * test removes its timers and its clock.
 */
#include "qiv_async/timer_thread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_loop.hpp"
#include "timers.hpp"

namespace qiv_async::timer_thread {
namespace {

using namespace std::chrono_literals;
using testing::TestLoop;

TEST(TimerThread, QueueOrdersByDueThenTokenAndSkipsCancelled) {
  Timers timers;
  std::vector<int> ran;
  const Clock::time_point t0{};
  auto at = [&](int ms, int tag) { return timers.add(t0 + std::chrono::milliseconds(ms), [&ran, tag] { ran.push_back(tag); }); };
  at(100, 1);
  auto cancelled = at(50, 2);
  at(50, 3);
  at(50, 4);
  EXPECT_TRUE(timers.remove(cancelled).has_value());
  EXPECT_FALSE(timers.remove(cancelled).has_value());
  EXPECT_FALSE(timers.remove(999).has_value());
  // Loops on `popped` and not on the callback: a cancelled entry is taken off the heap but yields
  // no callback. At 50 ms the cancelled tag 2 comes up first, and stopping there would leave 3 and
  // 4 behind.
  auto drain = [&](int ms) {
    bool popped = true;
    while (popped) {
      if (auto cb = timers.pop_due(t0 + std::chrono::milliseconds(ms), popped)) (*cb)();
    }
  };
  drain(49);
  EXPECT_TRUE(ran.empty());
  drain(50);
  // Both are due at 50 ms, so the lower token, the one added first, goes first.
  EXPECT_EQ(ran, (std::vector<int>{3, 4}));
  EXPECT_EQ(timers.next_due(), t0 + 100ms);
  drain(100);
  EXPECT_EQ(ran, (std::vector<int>{3, 4, 1}));
  EXPECT_EQ(timers.heap_size(), 0u);
}

TEST(TimerThread, CancelledEntriesDoNotAccumulateInTheQueue) {
  Timers timers;
  const Clock::time_point t0{};
  std::vector<std::uint64_t> tokens;
  for (int i = 0; i < 10000; ++i) tokens.push_back(timers.add(t0 + std::chrono::seconds(30 + i), [] {}));
  auto kept = timers.add(t0 + 1ms, [] {});
  // The first rebuild comes at removal 5001, when 5001 cancelled entries outnumber 5000 live ones.
  // Rebuilds go on until the heap has fewer than 64 entries, which is within the bound below.
  for (auto token : tokens) timers.remove(token);
  EXPECT_LT(timers.heap_size(), 200u);
  EXPECT_EQ(timers.next_due(), t0 + 1ms);
  bool popped = false;
  EXPECT_TRUE(timers.pop_due(t0 + 1ms, popped).has_value());
  // Popping already took the callback out, so its token is unknown from then on.
  EXPECT_FALSE(timers.remove(kept).has_value());
}

// A clock the test moves by hand, and a record of what the timer thread ran.
class TimerThreadClock : public ::testing::Test {
protected:
  void SetUp() override {
    TestLoop::get().reset();
    now_ms->store(0);
    // The closure shares ownership of the counter, so the timer thread's clock does not depend on
    // the fixture's lifetime.
    set_clock([now = now_ms] { return Clock::time_point{} + std::chrono::milliseconds(now->load()); });
  }
  void TearDown() override {
    // Nothing of this test may stay due for later tests.
    for (auto token : tokens_) unschedule(token);
    // Comes after the timers are removed: the real clock may be far past these small instants, and
    // leftover callbacks would then run at once on a fixture about to be destroyed.
    set_clock({});
  }
  void advance_to(int ms) {
    // The time is stored before the notification, so the woken thread reads the new value and not
    // the old one.
    now_ms->store(ms);
    clock_changed();
  }
  // The callback uses the fixture through `this`, so its token is kept for TearDown to cancel.
  // Only the test thread touches tokens_, which therefore needs no lock.
  std::uint64_t record_at(int delay_ms, int tag) {
    auto token = schedule(std::chrono::milliseconds(delay_ms), [this, tag] {
      std::lock_guard lock(mutex_);
      ran_.push_back(tag);
      changed_.notify_all();
    });
    tokens_.push_back(token);
    return token;
  }
  std::vector<int> wait_ran(std::size_t count) {
    std::unique_lock lock(mutex_);
    // The limit turns a callback that never runs into a failed comparison instead of a hang.
    changed_.wait_for(lock, 20s, [&] { return ran_.size() >= count; });
    return ran_;
  }

  std::shared_ptr<std::atomic<int>> now_ms = std::make_shared<std::atomic<int>>(0);
  std::vector<std::uint64_t> tokens_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int> ran_;
};

TEST_F(TimerThreadClock, RunsCallbacksInDueOrderWhenTheClockReachesThem) {
  record_at(100, 100);
  record_at(50, 50);
  record_at(60, 60);
  // Delays count from the hand-moved clock, which stands at 0. At 55 only the timer for 50 is due,
  // though it was added after the one for 100.
  advance_to(55);
  EXPECT_EQ(wait_ran(1), (std::vector<int>{50}));
  advance_to(60);
  EXPECT_EQ(wait_ran(2), (std::vector<int>{50, 60}));
  advance_to(100);
  EXPECT_EQ(wait_ran(3), (std::vector<int>{50, 60, 100}));
}

TEST_F(TimerThreadClock, CallbacksRunOnTheNamedTimerThread) {
  std::string name;
  tokens_.push_back(schedule(10ms, [this, &name] {
    char buffer[16] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    std::lock_guard lock(mutex_);
    // Written before ran_ grows and under the same lock, so once wait_ran(1) sees the entry the
    // name is there too.
    name = buffer;
    ran_.push_back(10);
    changed_.notify_all();
  }));
  advance_to(10);
  EXPECT_EQ(wait_ran(1), (std::vector<int>{10}));
  std::lock_guard lock(mutex_);
  EXPECT_EQ(name, "qiv-timers");
}

TEST_F(TimerThreadClock, UnscheduleReleasesWithoutRunning) {
  auto released = std::make_shared<int>(0);
  std::weak_ptr<int> watch = released;
  bool ran = false;
  auto token = schedule(30ms, [keep = std::move(released), &ran] { ran = true; });
  record_at(40, 40);
  unschedule(token);
  EXPECT_TRUE(watch.expired());  // released at once, not at its due time
  unschedule(token);             // again: ignored
  unschedule(123456789);         // unknown: ignored
  advance_to(40);
  // The cancelled timer was due at 30, before this one and on the same thread, so had it survived
  // it would have run by now.
  EXPECT_EQ(wait_ran(1), (std::vector<int>{40}));
  EXPECT_FALSE(ran);
}

TEST_F(TimerThreadClock, AThrowingCallbackIsContainedAndTheThreadLives) {
  tokens_.push_back(schedule(10ms, [] { throw std::runtime_error("timer boom"); }));
  record_at(20, 20);
  // Makes both timers due in one step. The one at 10 throws first, so tag 20 can appear only if
  // the thread survived.
  advance_to(20);
  EXPECT_EQ(wait_ran(1), (std::vector<int>{20}));
  ASSERT_TRUE(TestLoop::get().wait_log(1));
  auto log = TestLoop::get().take_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "WARN  qiv_async::timer_thread: a timer callback panicked and was contained: timer boom");
  // Still serving later callbacks.
  record_at(5, 25);
  // The clock stood at 20 when the 5 ms timer was added, so it is due at 25.
  advance_to(25);
  EXPECT_EQ(wait_ran(2), (std::vector<int>{20, 25}));
}

}  // namespace
}  // namespace qiv_async::timer_thread
