/*
 * Drives the executor by hand, with the test thread as the main thread. A future started by task()
 * or spawn_local is polled at once; later wakes queue polls on TestLoop, which run when the test
 * calls run_posted or run_one_turn. Poll counters show when a future is polled, and DropFlag shows
 * when it is released. Executor state outlives a test, so the fixture shuts it down and then
 * resumes it.
 */
#include "qiv_async/executor.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "executor_state.hpp"
#include "qiv_async/oneshot.hpp"
#include "qiv_async/sleep.hpp"
#include "qiv_async/task.hpp"
#include "test_loop.hpp"

namespace qiv_async {
namespace {

using testing::DropFlag;
using testing::FnFuture;
using testing::TestLoop;

class Executor : public ::testing::Test {
protected:
  void SetUp() override {
    TestLoop::get().reset();
    resume_tasks_after_remount();
    install_task_spawner();
  }
  // Shutdown comes before reset, because reset runs the polls still queued and they should find no
  // task. Resuming comes last, as tasks started after a shutdown are dropped unpolled.
  void TearDown() override {
    shutdown_tasks();
    TestLoop::get().reset();
    resume_tasks_after_remount();
  }
  TestLoop& loop = TestLoop::get();
};

TEST_F(Executor, PollsOnceAtOnceAndAgainOnEachWake) {
  int polls = 0;
  Waker stored;
  auto handle = task(FnFuture<int>([&](Context& cx) -> Poll<int> {
    ++polls;
    stored = cx.waker();
    if (polls == 3) return 0;
    return pending;
  }));
  EXPECT_EQ(polls, 1);
  EXPECT_FALSE(handle.is_finished());
  EXPECT_EQ(loop.run_posted(), 0);  // nothing happens until a wake

  // The join guarantees that the wake has finished before the posted count is read.
  std::thread([w = stored] { w.wake(); }).join();  // a wake from another thread posts a poll
  EXPECT_EQ(loop.posted_count(), 1u);
  loop.run_posted();
  EXPECT_EQ(polls, 2);

  stored.wake();  // a wake on the main thread outside the poll posts too
  EXPECT_EQ(polls, 2);
  loop.run_posted();
  EXPECT_EQ(polls, 3);
  EXPECT_TRUE(handle.is_finished());

  // A finished task polls nothing, and its id is not remembered as woken.
  stored.wake();
  std::thread([w = stored] { w.wake(); }).join();
  // Asks for a poll by id as well, so a finished task is tried by all three routes: a wake here, a
  // wake from another thread, and a direct poll.
  poll_task(handle.id());
  loop.run_posted();
  EXPECT_EQ(polls, 3);
  EXPECT_EQ(executor_state::woken(), 0u);
}

// Poll 1 wakes itself and returns pending; task() polls again before it returns, and poll 2 yields
// 7. Nothing is posted, so the loop is not needed.
TEST_F(Executor, SelfWakeDuringPollThenCompleteFinishesWithinOneTaskCall) {
  int polls = 0;
  auto handle = task(FnFuture<int>([&](Context& cx) -> Poll<int> {
    if (++polls == 1) {
      cx.waker().wake();
      return pending;
    }
    return 7;
  }));
  EXPECT_EQ(polls, 2);
  EXPECT_TRUE(handle.is_finished());
  EXPECT_EQ(loop.posted_count(), 0u);
}

TEST_F(Executor, AFutureThatAlwaysWakesItselfYieldsToTheLoop) {
  int polls = 0;
  auto handle = task(FnFuture<int>([&](Context& cx) -> Poll<int> {
    ++polls;
    cx.waker().wake();
    return pending;
  }));
  // One poll and one immediate re-poll, then the next poll waits for its turn in the loop.
  EXPECT_EQ(polls, 2);
  EXPECT_EQ(loop.posted_count(), 1u);
  // run_one_turn and not run_posted: every poll leads to another post, so draining until empty
  // would never end. This turn adds polls 3 and 4 and leaves one post for the next.
  EXPECT_EQ(loop.run_one_turn(), 1);
  EXPECT_EQ(polls, 4);
  EXPECT_EQ(loop.posted_count(), 1u);
  EXPECT_EQ(executor_state::woken(), 0u);
  // The poll already posted stays in the queue; when it runs below it must find the task gone, so
  // the count remains 4.
  handle.abort();
  loop.run_posted();
  EXPECT_EQ(polls, 4);
  EXPECT_TRUE(handle.is_finished());
}

TEST_F(Executor, AbortDuringItsOwnPollIsNotLost) {
  bool dropped = false;
  // The flag sits in a shared_ptr because FnFuture keeps a std::function, which needs a copyable
  // closure, and DropFlag can only be moved.
  auto handle = task(FnFuture<int>([flag = std::make_shared<DropFlag>(&dropped)](Context&) -> Poll<int> {
    return pending;
  }));
  EXPECT_FALSE(dropped);
  handle.abort();  // not being polled: dropped at once
  EXPECT_TRUE(dropped);

  // Now abort from inside the poll.
  bool dropped2 = false;
  auto flag2 = std::make_shared<DropFlag>(&dropped2);
  // Still null during the first poll, as the handle exists only after task() returns. That poll
  // just stores the waker; the abort happens in the second one.
  std::unique_ptr<TaskHandle> me;
  Waker waker;
  auto second = task(FnFuture<int>([&, flag2](Context& cx) -> Poll<int> {
    waker = cx.waker();
    if (me) me->abort();
    return pending;
  }));
  me = std::make_unique<TaskHandle>(second);
  // Gives up the test's own reference, so the future's closure holds the last one and dropped2
  // really shows when the future is released.
  flag2.reset();
  // The closure calling abort() belongs to the future being aborted, so it cannot be destroyed
  // while it runs. The abort has to be remembered and carried out once the poll has returned.
  waker.wake();
  loop.run_posted();
  EXPECT_TRUE(dropped2);
  EXPECT_TRUE(second.is_finished());
  EXPECT_EQ(executor_state::tasks(), 0u);
  EXPECT_EQ(executor_state::woken(), 0u);
}

// Covers both states a task can be in at shutdown: `other` is parked, while `handle` is inside its
// own poll and can be dropped only after that poll returns.
TEST_F(Executor, ShutdownDuringAPollDropsThatTaskToo) {
  bool dropped = false;
  bool other_dropped = false;
  auto other = task(FnFuture<int>([flag = std::make_shared<DropFlag>(&other_dropped)](Context&) -> Poll<int> {
    return pending;
  }));
  auto flag = std::make_shared<DropFlag>(&dropped);
  Waker waker;
  bool shut = false;
  auto handle = task(FnFuture<int>([&, flag](Context& cx) -> Poll<int> {
    waker = cx.waker();
    if (shut) shutdown_tasks();
    return pending;
  }));
  flag.reset();
  // Set only now, so the first poll, made inside task(), parks normally and the shutdown comes
  // from the woken poll.
  shut = true;
  waker.wake();
  loop.run_posted();
  EXPECT_TRUE(dropped);
  EXPECT_TRUE(other_dropped);
  EXPECT_TRUE(handle.is_finished());
  EXPECT_TRUE(other.is_finished());
  EXPECT_EQ(executor_state::tasks(), 0u);
}

TEST_F(Executor, AfterShutdownTasksAreDroppedUntilResumed) {
  shutdown_tasks();
  shutdown_tasks();  // a second call does nothing
  int polls = 0;
  bool dropped = false;
  // The future is released inside this call without being polled, and the handle that comes back
  // already counts as finished.
  auto handle = task(FnFuture<int>([&, flag = std::make_shared<DropFlag>(&dropped)](Context&) -> Poll<int> {
    ++polls;
    return pending;
  }));
  EXPECT_EQ(polls, 0);
  EXPECT_TRUE(dropped);
  EXPECT_TRUE(handle.is_finished());

  resume_tasks_after_remount();
  auto again = task(FnFuture<int>([&](Context&) -> Poll<int> {
    ++polls;
    return 1;
  }));
  EXPECT_EQ(polls, 1);
  EXPECT_TRUE(again.is_finished());
}

TEST_F(Executor, AFailingPollEndsTheTaskAndReachesTheCaller) {
  Waker waker;
  int polls = 0;
  auto handle = task(FnFuture<int>([&](Context& cx) -> Poll<int> {
    waker = cx.waker();
    if (++polls == 2) throw qiv_process::Panic("qiv-test: poll failed");
    return pending;
  }));
  waker.wake();
  // The exception passes through the posted task to whoever runs the loop. The task must be
  // removed on that path too, or the wake below would poll it a third time.
  EXPECT_THROW(loop.run_posted(), qiv_process::Panic);
  EXPECT_TRUE(handle.is_finished());
  waker.wake();
  loop.run_posted();
  EXPECT_EQ(polls, 2);
  EXPECT_EQ(executor_state::woken(), 0u);
}

// The receiver is moved into the coroutine's frame, but `out` is a plain pointer and must outlive
// the task. A dropped sender is recorded as -1.
Task<void> relay(Oneshot<int> rx, std::vector<int>* out) {
  auto v = co_await std::move(rx);
  out->push_back(v.value_or(-1));
}

TEST_F(Executor, SpawnLocalRunsATaskAndItsCancelHandleDropsIt) {
  std::vector<int> out;
  auto [tx, rx] = oneshot<int>();
  auto cancel = spawn_local(relay(std::move(rx), &out));
  std::thread([tx = std::move(tx)]() mutable { tx.send(41); }).join();
  loop.run_posted();
  EXPECT_EQ(out, (std::vector<int>{41}));
  cancel();  // after completion: nothing

  auto [tx2, rx2] = oneshot<int>();
  auto cancel2 = spawn_local(relay(std::move(rx2), &out));
  EXPECT_EQ(executor_state::tasks(), 1u);
  // Cancelling drops the task at once, without a turn of the loop, and the receiver in its frame
  // goes with it.
  cancel2();
  EXPECT_EQ(executor_state::tasks(), 0u);
  tx2.send(5);  // the receiver is gone; nothing runs
  loop.run_posted();
  EXPECT_EQ(out, (std::vector<int>{41}));
}

TEST_F(Executor, SpawnLocalRejectsForeignFutures) {
  struct Foreign : qiv_reactive::LocalFuture {};
  // The parameter type admits every LocalFuture, so a wrong kind is found only at run time, as a
  // panic.
  EXPECT_THROW(qiv_reactive::spawn_local(std::make_unique<Foreign>()), qiv_process::Panic);
}

TEST_F(Executor, SleepCompletesWhenItsDelayedTaskFires) {
  std::vector<std::string> steps;
  // The vector is a parameter and not a capture: parameters are copied into the coroutine frame,
  // while captures stay in the lambda object, which the coroutine could outlive.
  auto body = [](std::vector<std::string>* steps) -> Task<void> {
    steps->push_back("before");
    co_await sleep(250);
    steps->push_back("after");
  };
  auto handle = task(body(&steps));
  EXPECT_EQ(steps, (std::vector<std::string>{"before"}));
  auto delayed = loop.take_delayed();
  ASSERT_EQ(delayed.size(), 1u);
  EXPECT_EQ(delayed[0].first, 250u);
  EXPECT_FALSE(handle.is_finished());
  // Firing marks the sleep done and wakes the task, which only posts a poll; the body goes on in
  // run_posted.
  delayed[0].second();  // the platform timer fires
  loop.run_posted();
  EXPECT_EQ(steps, (std::vector<std::string>{"before", "after"}));
  EXPECT_TRUE(handle.is_finished());
}

TEST_F(Executor, ADroppedSleepDoesNotWakeItsTaskWhenItFires) {
  int wakes = 0;
  Waker waker([&] { ++wakes; });
  Context cx(waker);
  {
    // The delayed task shares ownership of the sleep's state, so firing it after this block is
    // valid. The destructor has taken the waker out by then, so there is nobody to wake.
    auto nap = sleep(10);
    EXPECT_TRUE(nap.poll(cx).is_pending());
  }
  auto delayed = loop.take_delayed();
  ASSERT_EQ(delayed.size(), 1u);
  delayed[0].second();
  EXPECT_EQ(wakes, 0);
}

}  // namespace
}  // namespace qiv_async
