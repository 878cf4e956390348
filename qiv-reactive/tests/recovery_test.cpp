/*
 * Checks that the runtime works again after an exception has cut through it. Tests make a binding,
 * a memo or a posted task throw, or leave a batch open on purpose, then recover, either directly
 * or through the containment wrapper. Ordinary writes and flushes afterwards show that stranded
 * reactions respond again and that the transient state was reset.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log_capture.hpp"
#include "qiv_process/panic.hpp"
#include "qiv_reactive/qiv_reactive.hpp"

using namespace qiv_reactive;
using qiv_process::Panic;
using ::testing::ElementsAre;

namespace {

class Recovery : public ::testing::Test {
 protected:
  void SetUp() override { scope_ = Scope::create_child(Scope::root()); }
  void TearDown() override {
    // Comes before disposal so that a test that stopped halfway does not pass an open batch or an
    // entered scope on to the next one.
    recover_from_panic();
    scope_.dispose();
  }
  Scope scope_ = Scope::root();
};

// A failure in one reaction of a drain used to strand the reactions queued behind it: they kept
// their queued flag and raised state, marking skipped them, and their bindings stopped updating.
TEST_F(Recovery, ReactionsQueuedBehindAFailureRunAgainOnTheNextWrite) {
  scope_.enter([] {
    Signal<int> trip(0), value(0);
    std::vector<int> bound, effected;
    // Created first at the same depth, so it runs ahead of the others in the drain and its throw
    // leaves both of them queued.
    bind([&] { return trip.get(); }, [](int v) {
      if (v == 1) throw Panic("qiv-reactive: test failure");
    });
    bind([&] { return value.get(); }, [&](int v) { bound.push_back(v); });
    Effect e([&] { effected.push_back(value.get()); });
    EXPECT_THROW(batch([&] {
                   trip.set(1);
                   value.set(1);
                 }),
                 Panic);
    recover_from_panic();
    // Recovery does not run what was stranded: the value 1 is skipped, and the next write delivers
    // 2.
    EXPECT_THAT(bound, ElementsAre(0));
    value.set(2);
    flush_sync();
    EXPECT_THAT(bound, ElementsAre(0, 2));
    EXPECT_THAT(effected, ElementsAre(0, 2));
    value.set(3);
    flush_sync();
    EXPECT_THAT(bound, ElementsAre(0, 2, 3));
  });
}

TEST_F(Recovery, AReactionWhoseMemoFailedRunsAgainOnTheNextWrite) {
  scope_.enter([] {
    Signal<int> s(0);
    Memo<int> m([&] {
      int v = s.get();
      if (v == 1) throw Panic("qiv-reactive: test failure");
      return v * 10;
    });
    Memo<int> above([&] { return m.get() + 1; });
    std::vector<int> seen;
    bind([&] { return above.get(); }, [&](int v) { seen.push_back(v); });
    s.set(1);
    // The failure passes through `above` to the binding, so nothing is recorded for 1; the later
    // entries are 2 * 10 + 1 and 3 * 10 + 1.
    EXPECT_THROW(flush_sync(), Panic);
    recover_from_panic();
    s.set(2);
    flush_sync();
    EXPECT_THAT(seen, ElementsAre(1, 21));
    s.set(3);
    flush_sync();
    EXPECT_THAT(seen, ElementsAre(1, 21, 31));
  });
}

TEST_F(Recovery, ResetsTransientState) {
  Scope other = Scope::create_child(scope_);
  bool turn_end_ran = false;
  other.enter([&] {
    // Opened without a matching end, as if an exception had skipped it; the open batch also makes
    // the turn-end callback wait instead of running at once.
    detail::begin_batch();
    detail::push_untrack();
    at_turn_end([&] { turn_end_ran = true; });
  });
  recover_from_panic();
  EXPECT_EQ(Scope::current(), Scope::root());
  EXPECT_FALSE(active_run().has_value());
  // Batch depth is back to 0: a write flushes at once through batch's end.
  scope_.enter([] {
    Signal<int> s(0);
    int seen = 0;
    Effect e([&] { seen = s.get(); });
    // Were the depth still 1, this batch would end at 1 instead of 0 and `seen` would stay 0.
    batch([&] { s.set(1); });
    EXPECT_EQ(seen, 1);
  });
  // Gives a callback that survived recovery a turn in which to run, so the check below means
  // something.
  flush_sync();
  EXPECT_FALSE(turn_end_ran);  // discarded, not called
}

TEST_F(Recovery, ContainedTaskIsLoggedRecoveredAndObserved) {
  auto& capture = qiv_reactive_test::capture_log();
  // Static because the observer stays registered after this test returns.
  static int observed = 0;
  set_contained_panic_observer([] { ++observed; });
  // If this replaced the first observer, the two failures would add 200 instead of 2.
  set_contained_panic_observer([] { observed += 100; });  // ignored
  const int before = observed;
  scope_.enter([] { detail::begin_batch(); });
  contain_posted_panic([] { throw Panic("qiv-reactive: no main poster installed (backend not started)"); });
  // Something other than a Panic is contained too, and is logged as "unknown panic"; the empty
  // task after it adds neither a line nor a count.
  contain_posted_panic([] { throw 42; });
  contain_posted_panic([] {});
  auto lines = capture.take();
  const std::string prefix =
      "WARN  qiv_core: a posted main-thread task panicked and was contained — the app continues, "
      "but reactive/UI state may be inconsistent until the next interaction. Cause: ";
  EXPECT_THAT(lines, ElementsAre(prefix + "qiv-reactive: no main poster installed (backend not started)",
                                 prefix + "unknown panic"));
  EXPECT_EQ(observed - before, 2);
  // Recovery lowered the batch: writes flush again.
  scope_.enter([] {
    Signal<int> s(0);
    int seen = 0;
    Effect e([&] { seen = s.get(); });
    batch([&] { s.set(5); });
    EXPECT_EQ(seen, 5);
  });
}

}  // namespace
