/*
 * Exercises the blocking-job pool through its public calls: jobs go in by spawn_blocking or
 * blocking_pool::submit, and results come back through block_on or a hand-made poll. Tests that
 * need a full pool park one job per permitted worker on a Gate, look at the queue, then open the
 * gate so the jobs can finish. The pool's settings belong to the process and not to a test, so the
 * fixture puts them back after each one.
 */
#include "qiv_async/blocking.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <latch>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "blocking_pool.hpp"
#include "qiv_async/block_on.hpp"
#include "qiv_process/panic.hpp"
#include "test_loop.hpp"

namespace qiv_async {
namespace {

using namespace std::chrono_literals;
using testing::TestLoop;

// A gate that jobs block on until the test opens it.
class Gate {
public:
  // Counts the caller before it blocks, so wait_for_waiters can see it. Jobs and the test sleep on
  // the same condition variable under different conditions, hence notify_all: notify_one could
  // wake a job and leave the test asleep.
  void wait() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }
  // The count never goes down, so n means wait() calls made so far, not threads still blocked.
  void wait_for_waiters(int n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return waiting_ >= n; });
  }
  // The gate never closes again; a job that reaches it later passes straight through.
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_ = 0;
  bool open_ = false;
};

class BlockingPool : public ::testing::Test {
protected:
  void SetUp() override {
    TestLoop::get().reset();
    set_blocking_inline(false);
  }
  // Runs after a failed ASSERT as well, so a test that stops halfway cannot leave thread starts
  // failing or a 1 ms idle time-out behind.
  void TearDown() override {
    set_blocking_inline(false);
    blocking_pool::fail_thread_starts(false);
    blocking_pool::set_idle_timeout(2000ms);
  }
};

TEST_F(BlockingPool, LimitIsProcessorsClampedToFourThroughThirtyTwo) {
  unsigned n = std::thread::hardware_concurrency();
  // hardware_concurrency() may return 0 when the count is unknown, and 4 is expected then.
  // Otherwise 2 processors give 4, 12 give 12 and 64 give 32.
  std::size_t expected = n == 0 ? 4 : std::clamp<std::size_t>(n, 4, 32);
  EXPECT_EQ(blocking_limit(), expected);
}

TEST_F(BlockingPool, RunsOnAWorkerAndDeliversTheValue) {
  // The capture is evaluated here, on the calling thread; inside the job get_id() names whichever
  // thread runs it.
  auto job = spawn_blocking([caller = std::this_thread::get_id()] {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return std::string(name) + (std::this_thread::get_id() == caller ? " on caller" : " on worker");
  });
  auto result = block_on(job);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, "qiv-blocking on worker");

  auto nothing = spawn_blocking([] {});
  EXPECT_TRUE(block_on(nothing).has_value());
}

TEST_F(BlockingPool, AThrowingJobBecomesThePanickedErrorAndTheWorkerLives) {
  // The explicit int is needed: a body that only throws would be deduced as returning void.
  auto job = spawn_blocking([]() -> int { throw qiv_process::Panic("qiv-test: job failed"); });
  auto result = block_on(job);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), BlockingError::Panicked);
  EXPECT_EQ(message(result.error()), "the blocking job panicked");
  // Read without waiting, so the warning has to be logged before the result is delivered.
  auto log = TestLoop::get().take_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "WARN  qiv_async::blocking_pool: a blocking job panicked: qiv-test: job failed");

  // A raw job that throws outside spawn_blocking does not end its worker either.
  std::latch after(1);
  blocking_pool::submit([] { throw 42; });
  blocking_pool::submit([&] { after.count_down(); });
  after.wait();
}

TEST_F(BlockingPool, AtTheLimitANewJobWaitsForAFreeWorker) {
  Gate gate;
  const int limit = static_cast<int>(blocking_limit());
  std::vector<Blocking<int>> busy;
  for (int i = 0; i < limit; ++i) busy.push_back(spawn_blocking([&gate, i] {
    gate.wait();
    return i;
  }));
  // Once all jobs are inside the gate, each holds a worker and none is queued, so the counts below
  // are exact.
  gate.wait_for_waiters(limit);
  EXPECT_EQ(blocking_threads(), blocking_limit());

  std::atomic<bool> extra_ran{false};
  auto extra = spawn_blocking([&] {
    extra_ran = true;
    return -1;
  });
  EXPECT_EQ(blocking_threads(), blocking_limit());  // no thread beyond the limit
  EXPECT_EQ(blocking_pool::queued(), 1u);
  EXPECT_FALSE(extra_ran.load());
  gate.open();
  auto result = block_on(extra);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, -1);
  // Each job returns only after leaving gate.wait(), so collecting all results also ensures that
  // no worker still uses the local gate.
  for (int i = 0; i < limit; ++i) EXPECT_EQ(block_on(busy[i]).value(), i);
}

TEST_F(BlockingPool, DroppingTheFutureSkipsItsQueuedJob) {
  Gate gate;
  const int limit = static_cast<int>(blocking_limit());
  std::vector<Blocking<int>> busy;
  for (int i = 0; i < limit; ++i) busy.push_back(spawn_blocking([&gate] {
    gate.wait();
    return 0;
  }));
  gate.wait_for_waiters(limit);

  std::atomic<bool> ran{false};
  std::latch released(1);
  // Counts down when the job's closure is destroyed. The move constructor empties its source, so
  // moving the closure into the pool does not count early and only the last owner does.
  struct OnRelease {
    std::latch* latch;
    explicit OnRelease(std::latch* l) : latch(l) {}
    OnRelease(OnRelease&& o) noexcept : latch(std::exchange(o.latch, nullptr)) {}
    ~OnRelease() {
      if (latch) latch->count_down();
    }
  };
  {
    // All workers are parked, so this job must stay queued. Its future goes away at the end of the
    // block, before the gate opens and a worker can reach the job.
    auto doomed = spawn_blocking([&ran, guard = OnRelease(&released)] {
      ran = true;
      return 1;
    });
    EXPECT_EQ(blocking_pool::queued(), 1u);
  }
  gate.open();
  released.wait();  // the job was taken and released
  EXPECT_FALSE(ran.load());
  for (auto& b : busy) EXPECT_TRUE(block_on(b).has_value());
}

TEST_F(BlockingPool, InlineModeRunsOnTheFirstPollOfTheCaller) {
  set_blocking_inline(true);
  EXPECT_TRUE(blocking_inline());
  bool ran = false;
  auto job = spawn_blocking([&] {
    ran = true;
    return std::this_thread::get_id();
  });
  EXPECT_FALSE(ran);  // not before the poll
  Waker none;
  Context cx(none);
  auto p = job.poll(cx);
  ASSERT_TRUE(p.is_ready());
  EXPECT_EQ(p.take().value(), std::this_thread::get_id());

  auto failing = spawn_blocking([]() -> int { throw std::runtime_error("inline boom"); });
  auto f = failing.poll(cx);
  ASSERT_TRUE(f.is_ready());
  EXPECT_EQ(f.take().error(), BlockingError::Panicked);
}

TEST_F(BlockingPool, IdleWorkersEndAndAJobNoThreadCanRunNeverRuns) {
  // With no worker left alive, the next job depends on a thread start, which is what the failure
  // below needs; an idle worker would simply take the job.
  blocking_pool::set_idle_timeout(1ms);
  blocking_pool::wait_for_threads_at_most(0);
  EXPECT_EQ(blocking_threads(), 0u);

  blocking_pool::fail_thread_starts(true);
  bool ran = false;
  auto job = spawn_blocking([&] {
    ran = true;
    return 0;
  });
  EXPECT_EQ(blocking_pool::queued(), 0u);  // taken back out and released
  Waker none;
  Context cx(none);
  auto p = job.poll(cx);
  ASSERT_TRUE(p.is_ready());
  auto result = p.take();
  EXPECT_EQ(result.error(), BlockingError::NeverRan);
  EXPECT_EQ(message(result.error()), "the blocking job never ran: no pool thread could start");
  EXPECT_FALSE(ran);

  blocking_pool::fail_thread_starts(false);
  // The refused start must not be counted as a running thread, or this job would wait for a worker
  // that does not exist.
  auto later = spawn_blocking([] { return 5; });
  EXPECT_EQ(block_on(later).value(), 5);
}

}  // namespace
}  // namespace qiv_async
