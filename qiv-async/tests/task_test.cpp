/*
 * Polls coroutine tasks directly, without an executor, to show how a poll travels inwards. Each
 * poll of the outer task resumes or re-polls whatever it awaits, and the waker it was given
 * reaches the innermost future. Values and exceptions come back the same way, and destroying the
 * task destroys what it awaits.
 */
#include "qiv_async/task.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <memory>
#include <vector>

#include "qiv_async/oneshot.hpp"
#include "test_loop.hpp"

namespace qiv_async {
namespace {

using testing::DropFlag;
using testing::FnFuture;

// The waker's closure holds `this`, so an instance must stay where it was built; a copy would go
// on counting in the original.
struct CountingWaker {
  int wakes = 0;
  Waker waker{[this] { ++wakes; }};
};

Task<int> add_one(Oneshot<int> rx, std::vector<std::string>* log) {
  log->push_back("started");
  auto value = co_await std::move(rx);
  log->push_back("received");
  co_return value.value() + 1;
}

// The second add_one is created only after the first has finished, so its "started" appears in the
// log after the first "received".
Task<int> twice(Oneshot<int> a, Oneshot<int> b, std::vector<std::string>* log) {
  int first = co_await add_one(std::move(a), log);
  int second = co_await add_one(std::move(b), log);
  co_return first + second;
}

TEST(Task, IsLazyAndComposesAwaitedFutures) {
  std::vector<std::string> log;
  auto [tx1, rx1] = oneshot<int>();
  auto [tx2, rx2] = oneshot<int>();
  CountingWaker w;
  Context cx(w.waker);
  Task<int> t = twice(std::move(rx1), std::move(rx2), &log);
  EXPECT_TRUE(log.empty());  // nothing runs before the first poll
  EXPECT_TRUE(t.poll(cx).is_pending());
  EXPECT_EQ(log, (std::vector<std::string>{"started"}));
  tx1.send(10);
  EXPECT_EQ(w.wakes, 1);  // the innermost future stored the outer task's waker
  // One poll does three things: it finishes the first add_one with 11, starts the second, and
  // stops at the empty channel.
  EXPECT_TRUE(t.poll(cx).is_pending());
  EXPECT_EQ(log, (std::vector<std::string>{"started", "received", "started"}));
  tx2.send(20);
  EXPECT_EQ(w.wakes, 2);
  auto done = t.poll(cx);
  ASSERT_TRUE(done.is_ready());
  // (10 + 1) + (20 + 1) = 32.
  EXPECT_EQ(done.take(), 32);
  // The result has been taken, so a further poll panics instead of returning pending or an old
  // value.
  EXPECT_THROW((void)t.poll(cx), qiv_process::Panic);
}

TEST(Task, ReadyAwaitsDoNotSuspend) {
  auto body = []() -> Task<int> {
    int a = co_await Ready<int>(2);
    int b = co_await Ready<int>(3);
    co_return a * b;
  };
  Waker none;
  Context cx(none);
  auto t = body();
  // A single poll passes both awaits and reaches co_return with 2 * 3 = 6; the empty waker shows
  // that no wake is needed.
  auto p = t.poll(cx);
  ASSERT_TRUE(p.is_ready());
  EXPECT_EQ(p.take(), 6);
}

TEST(Task, DroppingTheTaskDropsTheAwaitedFuture) {
  bool dropped = false;
  int polls = 0;
  auto body = [](bool* dropped, int* polls) -> Task<void> {
    // Never completes, so the body stays suspended at the await and the flag can be set only by
    // destroying the task.
    auto never = FnFuture<int>([flag = std::make_shared<DropFlag>(dropped), polls](Context&) -> Poll<int> {
      ++*polls;
      return pending;
    });
    co_await std::move(never);
  };
  Waker none;
  Context cx(none);
  {
    auto t = body(&dropped, &polls);
    EXPECT_TRUE(t.poll(cx).is_pending());
    EXPECT_TRUE(t.poll(cx).is_pending());
    EXPECT_EQ(polls, 2);  // a later poll re-polls the awaited future, it does not restart the body
    EXPECT_FALSE(dropped);
  }
  EXPECT_TRUE(dropped);
}

TEST(Task, FailuresReachTheBodyAndThenThePoller) {
  int polls = 0;
  auto failing = FnFuture<int>([&](Context&) -> Poll<int> {
    // Fails on the second poll, so the exception arises after the body has already been suspended;
    // it must still surface at the co_await, inside the try block.
    if (++polls == 2) throw std::runtime_error("second poll failed");
    return pending;
  });
  auto body = [](FnFuture<int> f) -> Task<std::string> {
    try {
      co_await std::move(f);
    } catch (const std::runtime_error& e) {
      co_return std::string("caught: ") + e.what();
    }
    co_return "no failure";
  };
  Waker none;
  Context cx(none);
  auto t = body(std::move(failing));
  EXPECT_TRUE(t.poll(cx).is_pending());
  auto p = t.poll(cx);
  ASSERT_TRUE(p.is_ready());
  EXPECT_EQ(p.take(), "caught: second poll failed");

  auto thrower = []() -> Task<void> {
    co_await Ready<int>(1);
    throw qiv_process::Panic("qiv-async: inner");
  };
  auto t2 = thrower();
  // Nothing in this body catches the panic, so it leaves through poll() with its type and message
  // intact.
  try {
    (void)t2.poll(cx);
    ADD_FAILURE() << "expected the body's failure";
  } catch (const qiv_process::Panic& p) {
    EXPECT_EQ(p.message(), "qiv-async: inner");
  }
}

TEST(Task, AwaitsAnLvalueFutureInPlace) {
  auto [tx, rx] = oneshot<std::string>();
  auto body = [](Oneshot<std::string>& rx) -> Task<std::string> {
    // Awaiting an lvalue uses the caller's receiver without moving it, so rx must outlive the
    // task. Here it does: it is declared before t and destroyed after it.
    auto v = co_await rx;
    co_return v.value_or("dropped");
  };
  Waker none;
  Context cx(none);
  auto t = body(rx);
  EXPECT_TRUE(t.poll(cx).is_pending());
  { auto gone = std::move(tx); }
  auto p = t.poll(cx);
  ASSERT_TRUE(p.is_ready());
  EXPECT_EQ(p.take(), "dropped");
}

}  // namespace
}  // namespace qiv_async
