/*
 * Checks the one-value channel by polling the receiver directly with counting wakers, so no
 * executor is involved. A waiting receiver is woken once, by a send or by the loss of its sender,
 * and the next poll gives the outcome. The last test lets a send and a poll collide on two
 * threads.
 */
#include "qiv_async/oneshot.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <string>
#include <thread>

namespace qiv_async {
namespace {

TEST(Oneshot, DeliversAValueSentBeforeOrAfterThePoll) {
  Waker none;
  Context cx(none);
  {
    auto [tx, rx] = oneshot<std::string>();
    tx.send("early");
    auto p = rx.poll(cx);
    ASSERT_TRUE(p.is_ready());
    EXPECT_EQ(p.take(), "early");
  }
  {
    auto [tx, rx] = oneshot<int>();
    std::atomic<int> wakes{0};
    Waker waker([&] { wakes.fetch_add(1); });
    Context waiting(waker);
    EXPECT_TRUE(rx.poll(waiting).is_pending());
    std::thread sender([tx = std::move(tx)]() mutable { tx.send(7); });
    sender.join();
    // The sender is also destroyed when its thread ends; delivery and destruction together must
    // give one wake, not two.
    EXPECT_EQ(wakes.load(), 1);
    auto p = rx.poll(waiting);
    ASSERT_TRUE(p.is_ready());
    EXPECT_EQ(p.take(), 7);
  }
}

TEST(Oneshot, DroppedSenderCompletesWithDropped) {
  auto [tx, rx] = oneshot<int>();
  int wakes = 0;
  Waker waker([&] { ++wakes; });
  Context cx(waker);
  EXPECT_TRUE(rx.poll(cx).is_pending());
  { auto gone = std::move(tx); }
  // Destroying the sender unsent must wake the receiver, which would otherwise wait for ever.
  EXPECT_EQ(wakes, 1);
  auto p = rx.poll(cx);
  ASSERT_TRUE(p.is_ready());
  auto result = p.take();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), Dropped{});
  EXPECT_EQ(Dropped::message, "the completion was dropped before it delivered");
}

TEST(Oneshot, OnlyTheFirstSendCountsAndTheLatestWakerIsWoken) {
  auto [tx, rx] = oneshot<int>();
  int first = 0, second = 0;
  Waker w1([&] { ++first; });
  Waker w2([&] { ++second; });
  Context c1(w1), c2(w2);
  EXPECT_TRUE(rx.poll(c1).is_pending());
  // The second poll replaces the stored waker, as when a future moves to another task; w1 must
  // then stay silent.
  EXPECT_TRUE(rx.poll(c2).is_pending());
  tx.send(1);
  tx.send(2);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  auto p = rx.poll(c2);
  ASSERT_TRUE(p.is_ready());
  EXPECT_EQ(p.take(), 1);
}

TEST(Oneshot, ADroppedReceiverIsNotWokenBySend) {
  auto [tx, rx] = oneshot<int>();
  int wakes = 0;
  Waker waker([&] { ++wakes; });
  Context cx(waker);
  {
    auto gone = std::move(rx);
    // Leaves a waker stored, which the receiver's destructor has to take out before the send
    // below.
    EXPECT_TRUE(gone.poll(cx).is_pending());
  }
  tx.send(3);
  EXPECT_EQ(wakes, 0);
}

TEST(Oneshot, SendRacesWithPollWithoutLosingTheWake) {
  for (int round = 0; round < 200; ++round) {
    auto [tx, rx] = oneshot<int>();
    std::atomic<bool> woken{false};
    Waker waker([&] { woken.store(true); });
    Context cx(waker);
    // Holds both threads until each has arrived, to make the overlap likely; 200 rounds give
    // different interleavings a chance.
    std::latch go(2);
    std::thread sender([&, tx = std::move(tx)]() mutable {
      go.arrive_and_wait();
      tx.send(round);
    });
    go.arrive_and_wait();
    bool ready_now = rx.poll(cx).is_ready();
    sender.join();
    // Either the poll saw the value, or it stored its waker before the send finished and must have
    // been woken. Pending without a wake would be a task asleep for ever.
    if (!ready_now) {
      EXPECT_TRUE(woken.load());
      auto p = rx.poll(cx);
      ASSERT_TRUE(p.is_ready());
      EXPECT_EQ(p.take(), round);
    }
  }
}

}  // namespace
}  // namespace qiv_async
