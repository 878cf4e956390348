#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "qiv_process/panic.hpp"
#include "qiv_reactive/qiv_reactive.hpp"

using namespace qiv_reactive;
using qiv_process::Panic;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Every test runs in its own child of the root scope, disposed afterwards.
class Graph : public ::testing::Test {
 protected:
  void SetUp() override { scope_ = Scope::create_child(Scope::root()); }
  void TearDown() override {
    recover_from_panic();
    scope_.dispose();
  }
  template <class F>
  void in(F f) {
    scope_.enter(f);
  }
  Scope scope_ = Scope::root();
};

TEST_F(Graph, ReadsAreTrackedOnceAndSelfReadsNotAtAll) {
  in([] {
    Signal<int> s(1);
    int runs = 0;
    Effect e([&] {
      ++runs;
      (void)s.get();
      (void)s.get();
      if (auto me = active_run()) detail::track(*me);
    });
    EXPECT_EQ(observer_count(s.key()), 1u);
    EXPECT_EQ(source_count(e.key()), 1u);
    s.set(2);
    flush_sync();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(observer_count(s.key()), 1u);
    EXPECT_EQ(source_count(e.key()), 1u);
  });
}

TEST_F(Graph, NonConsecutiveRereadsDoNotDuplicateEdges) {
  in([] {
    Signal<int> a(1), b(2);
    Memo<int> m([&] { return a.get() + 1; });
    Effect e([&] { (void)(a.get() + m.get() + b.get() + a.get() + m.get()); });
    EXPECT_EQ(source_count(e.key()), 3u);
    EXPECT_EQ(observer_count(a.key()), 2u);  // the memo and the effect
    a.set(5);
    flush_sync();
    EXPECT_EQ(source_count(e.key()), 3u);
    EXPECT_EQ(observer_count(a.key()), 2u);
  });
}

TEST_F(Graph, DynamicDependenciesFollowTheLastRun) {
  in([] {
    Signal<bool> flag(true);
    Signal<int> a(1), b(10);
    std::vector<int> seen;
    Effect e([&] { seen.push_back(flag.get() ? a.get() : b.get()); });
    flag.set(false);
    flush_sync();
    EXPECT_EQ(observer_count(a.key()), 0u);
    a.set(2);  // no longer read
    flush_sync();
    b.set(11);
    flush_sync();
    EXPECT_THAT(seen, ElementsAre(1, 10, 11));
  });
}

TEST_F(Graph, SetIfChangedWithEqualValueMarksNothingWhileSetReruns) {
  in([] {
    Signal<int> s(3);
    int runs = 0;
    Effect e([&] {
      (void)s.get();
      ++runs;
    });
    s.set_if_changed(3);
    EXPECT_EQ(node_state(e.key()), NodeState::Clean);
    flush_sync();
    EXPECT_EQ(runs, 1);
    s.set(3);
    EXPECT_EQ(node_state(e.key()), NodeState::Dirty);
    flush_sync();
    EXPECT_EQ(runs, 2);
    s.set_if_changed(4);
    flush_sync();
    EXPECT_EQ(runs, 3);
  });
}

TEST_F(Graph, DiamondRunsOnceAfterBothMemosAndNotAtAllWhenTheyAreUnchanged) {
  in([] {
    Signal<int> s(1);
    int left_runs = 0, right_runs = 0;
    Memo<int> left([&] {
      ++left_runs;
      return s.get() / 10;
    });
    Memo<int> right([&] {
      ++right_runs;
      return s.get() / 10 + 100;
    });
    std::vector<std::pair<int, int>> seen;
    Effect e([&] { seen.emplace_back(left.get(), right.get()); });
    s.set(25);
    flush_sync();
    EXPECT_THAT(seen, ElementsAre(std::pair(0, 100), std::pair(2, 102)));
    s.set(27);  // both memos recompute to equal values
    flush_sync();
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(left_runs, 3);
    EXPECT_EQ(right_runs, 3);
  });
}

TEST_F(Graph, MemosAreLazyAndCheckedMemosRefreshTheirSourcesInOrder) {
  in([] {
    Signal<int> s(1);
    std::vector<std::string> log;
    Memo<int> a([&] {
      log.push_back("a");
      return s.get();
    });
    Memo<int> b([&] {
      log.push_back("b");
      return a.get() * 2;
    });
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(b.get(), 2);
    EXPECT_THAT(log, ElementsAre("b", "a"));
    log.clear();
    s.set(2);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(b.get_untracked(), 4);
    EXPECT_THAT(log, ElementsAre("a", "b"));
    log.clear();
    EXPECT_EQ(b.get(), 4);
    EXPECT_TRUE(log.empty());
  });
}

TEST_F(Graph, LongChainsRefreshWithoutRecursionLimits) {
  in([] {
    Signal<int> s(0);
    std::vector<Memo<int>> chain;
    chain.emplace_back([&] { return s.get(); });
    // Each memo is computed as it is added, so building the chain never nests computations;
    // what is checked is that the walk after a write does not recurse either.
    for (int i = 1; i < 20000; ++i) {
      Memo<int> prev = chain.back();
      chain.emplace_back([prev] { return prev.get() + 1; });
      (void)chain.back().get_untracked();
    }
    Memo<int> last = chain.back();
    int seen = -1;
    Effect e([&] { seen = last.get(); });
    EXPECT_EQ(seen, 19999);
    s.set(5);
    flush_sync();
    EXPECT_EQ(seen, 20004);
  });
}

TEST_F(Graph, DisposingDuringARefreshWalkStillRefreshesEverything) {
  in([] {
    Signal<int> s(0);
    Scope doomed = Scope::child();
    Signal<int> victim = Signal<int>::new_in(doomed, 7);
    Memo<int> bottom([&] { return s.get(); });
    Memo<int> disposer([&] {
      int v = bottom.get();
      if (v == 1) doomed.dispose();  // mid-walk: the walk must not trust its frames any more
      return v;
    });
    Memo<int> side([&] { return s.get() * 100; });
    Memo<int> top([&] { return disposer.get() + side.get() + victim.try_get().value_or(0); });
    std::vector<int> seen;
    Effect e([&] { seen.push_back(top.get()); });
    s.set(1);
    flush_sync();
    EXPECT_THAT(seen, ElementsAre(7, 101));
    EXPECT_FALSE(node_exists(victim.key()));
    s.set(2);
    flush_sync();
    EXPECT_THAT(seen, ElementsAre(7, 101, 202));
  });
}

TEST_F(Graph, TriggerNotifiesItsTrackers) {
  in([] {
    Trigger t;
    int runs = 0;
    Effect e([&] {
      t.track();
      ++runs;
    });
    t.notify();
    t.notify();
    flush_sync();
    EXPECT_EQ(runs, 2);
  });
}

TEST_F(Graph, WriteDuringItsOwnReadIsFatal) {
  in([] {
    Signal<int> s(1);
    try {
      s.with([&](const int&) { s.set(2); });
      FAIL() << "expected a panic";
    } catch (const Panic& p) {
      EXPECT_EQ(std::string(p.what()),
                "qiv-reactive: wrote to a Signal while a with()/try_with() read of it is still in "
                "flight — the write would be lost. Finish the read closure first (copy the value "
                "out with get()) and write after it returns.");
    }
    EXPECT_EQ(s.get(), 1);
    s.set(3);  // the borrow ended with the unwinding
    EXPECT_EQ(s.get(), 3);
  });
}

TEST_F(Graph, MemoOfAnotherTypeIsAMismatch) {
  in([] {
    Memo<int> m([] { return 1; });
    auto wrong = Memo<std::string>::from_key(m.key(), std::source_location::current());
    try {
      (void)wrong.get();
      FAIL();
    } catch (const Panic& p) {
      EXPECT_EQ(std::string(p.what()), "qiv-reactive: memo type mismatch");
    }
  });
}

TEST_F(Graph, AMemoReadingItselfSeesItsPreviousValue) {
  in([] {
    Signal<int> s(1);
    std::optional<Memo<int>> self;
    bool first = true;
    Memo<int> m([&] {
      int v = s.get();
      if (!first) v += self->get();  // the value before this computation
      first = false;
      return v;
    });
    self = m;
    EXPECT_EQ(m.get(), 1);
    s.set(2);
    EXPECT_EQ(m.get(), 3);
    // The first computation has no previous value to see.
    Memo<int> broken([&] { return self->get() + 0 * s.get(); });
    self = broken;
    EXPECT_THROW((void)broken.get(), Panic);
  });
}

// Two memos that come to read each other: the one still computing further up is read at its
// previous value, so refreshing the cycle ends instead of recursing until the stack runs out.
TEST_F(Graph, AMemoCycleEndsAtTheMemoStillComputing) {
  in([] {
    Signal<int> s(0);
    Signal<bool> linked(false);
    std::optional<Memo<int>> a, b;
    a.emplace([&] { return s.get() + (linked.get() ? b->get() : 0); });
    b.emplace([&] { return a->get() + 1; });
    std::vector<int> seen;
    Effect e([&] { seen.push_back(b->get()); });
    flush_sync();
    linked.set(true);
    flush_sync();
    s.set(5);
    flush_sync();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), 1);
    // a = 5 + (b's value before this round) and b = a + 1: finite, whatever the previous value.
    EXPECT_EQ(b->get(), a->get() + 1);
  });
}

TEST_F(Graph, StaleKeysNeverFindLaterOccupants) {
  NodeKey old;
  in([&] {
    Scope inner = Scope::child();
    inner.enter([&] { old = Signal<int>(1).key(); });
    inner.dispose();
    Signal<int> fresh(2);  // likely reuses the slot
    EXPECT_FALSE(node_exists(old));
    EXPECT_TRUE(node_exists(fresh.key()));
    auto stale = Signal<int>::from_key(old, std::source_location::current());
    EXPECT_EQ(stale.try_get(), std::nullopt);
    stale.set(9);
    EXPECT_EQ(fresh.get(), 2);
  });
}

}  // namespace

namespace {

// Each run of the effect reads the sources named by the next entry, in that order: the links
// of the previous run are reused, added to, dropped or reordered, and afterwards exactly the
// sources of the last run are subscribed, each once, and only they re-run the effect.
TEST_F(Graph, RerunsThatReadFewerMoreOrReorderedSourcesKeepExactlyTheLastReads) {
  const std::vector<std::vector<std::vector<int>>> cases = {
      {{0, 1, 2}, {0, 1}},              // fewer: the tail goes
      {{0, 1, 2}, {1, 2}},              // fewer: the head goes
      {{0, 1, 2}, {0, 2}},              // fewer: a middle one goes
      {{0}, {0, 1, 2}},                 // more at the end
      {{2}, {0, 1, 2}},                 // more in front of a kept one
      {{0, 1, 2}, {2, 1, 0}},           // reversed
      {{0, 1, 2, 3}, {1, 0, 3, 2}},     // swapped pairs
      {{0, 1, 2}, {3}, {}, {2, 0, 2}},  // replaced, emptied, refilled with a repeat
  };
  for (const auto& runs : cases) {
    Scope inner = Scope::child();
    inner.enter([&] {
      std::vector<Signal<int>> s;
      for (int i = 0; i < 4; ++i) s.emplace_back(0);
      Signal<int> driver(0);  // read last in every run, so even a run that reads nothing else re-runs
      std::size_t run = 0;
      std::vector<int> sums;
      Effect e([&] {
        int sum = 0;
        for (int k : runs[std::min(run, runs.size() - 1)]) sum += s[k].get();
        (void)driver.get();
        sums.push_back(sum);
        ++run;
      });
      for (std::size_t step = 1; step < runs.size(); ++step) {
        driver.set(static_cast<int>(step));
        flush_sync();
        ASSERT_EQ(run, step + 1);
      }
      const auto& last = runs.back();
      std::vector<int> distinct;
      for (int k : last)
        if (std::find(distinct.begin(), distinct.end(), k) == distinct.end()) distinct.push_back(k);
      EXPECT_EQ(source_count(e.key()), distinct.size() + 1);
      for (int k = 0; k < 4; ++k) {
        const bool read = std::find(distinct.begin(), distinct.end(), k) != distinct.end();
        EXPECT_EQ(observer_count(s[k].key()), read ? 1u : 0u) << "source " << k;
        const std::size_t before = run;
        s[k].set(100 + k);
        flush_sync();
        EXPECT_EQ(run, before + (read ? 1u : 0u)) << "source " << k;
      }
      int expected = 0;
      for (int k : last) expected += s[k].get_untracked();
      EXPECT_EQ(sums.back(), expected);
    });
    inner.dispose();
  }
}

// Built bottom-up, so each memo is computed as it is added; after that every write walks the
// whole chain, which must neither recurse nor lose the cut-off of an unchanged memo.
TEST_F(Graph, AHundredThousandMemoChainPropagatesAndCutsOff) {
  in([] {
    constexpr int kLength = 100000;
    Signal<int> s(0);
    Memo<int> parity([s] { return s.get() % 2; });
    Memo<int> cur = parity;
    for (int i = 1; i < kLength; ++i) {
      cur = Memo<int>([prev = cur] { return prev.get() + 1; });
      (void)cur.get_untracked();
    }
    int runs = 0, seen = -1;
    Effect e([&, last = cur] {
      ++runs;
      seen = last.get();
    });
    EXPECT_EQ(seen, kLength - 1);
    s.set(1);
    flush_sync();
    EXPECT_EQ(seen, kLength);
    EXPECT_EQ(runs, 2);
    s.set(3);  // same parity: the bottom memo is unchanged and nothing above recomputes
    flush_sync();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(node_state(cur.key()), NodeState::Clean);
  });
}

// Slots of disposed nodes are reused; a stale handle of any kind must never reach the new
// occupant, whatever its kind or value type.
TEST_F(Graph, ReusedSlotsAreNeverReachedThroughStaleKeys) {
  in([] {
    for (int round = 0; round < 3; ++round) {
      NodeKey signal_key, memo_key, effect_key;
      int runs = 0;
      Signal<int> driver(0);
      Scope doomed = Scope::child();
      doomed.enter([&] {
        signal_key = Signal<std::string>("old").key();
        memo_key = Memo<int>([] { return 1; }).key();
        effect_key = Effect([&] {
                       (void)driver.get();
                       ++runs;
                     }).key();
      });
      doomed.dispose();
      // New nodes of other kinds and types, likely in the freed slots.
      Signal<int> a(7);
      Memo<std::string> b([] { return std::string("new"); });
      Signal<double> c(2.5);
      for (NodeKey k : {signal_key, memo_key, effect_key}) EXPECT_FALSE(node_exists(k));
      EXPECT_EQ(Signal<std::string>::from_key(signal_key, std::source_location::current()).try_get(),
                std::nullopt);
      EXPECT_EQ(Memo<int>::from_key(memo_key, std::source_location::current()).try_get(), std::nullopt);
      Signal<std::string>::from_key(signal_key, std::source_location::current()).set("stale write");
      driver.set(1);
      flush_sync();
      EXPECT_EQ(runs, 1);
      EXPECT_EQ(a.get(), 7);
      EXPECT_EQ(b.get(), "new");
      EXPECT_EQ(c.get(), 2.5);
    }
  });
}

}  // namespace
