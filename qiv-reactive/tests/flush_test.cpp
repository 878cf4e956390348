/*
 * Checks when queued reactions run and in what order: by priority, depth and age, at the end of
 * the outermost batch, or on an explicit flush. A typical test creates signals and effects inside
 * a child scope, writes to the signals, flushes, and compares a log or a run count that includes
 * the run made at creation. Two tests push a flush to its limits, one with an effect that writes
 * its own source and one with a turn-end hook that keeps writing. Schedulers and hooks outlive a
 * test body, so their captures must be detached or tolerate disposal.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "log_capture.hpp"
#include "qiv_reactive/qiv_reactive.hpp"

using namespace qiv_reactive;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

class Flush : public ::testing::Test {
 protected:
  void SetUp() override { scope_ = Scope::create_child(Scope::root()); }
  void TearDown() override {
    recover_from_panic();
    // A scheduler installed by a test captures that test's locals by reference, and they are gone
    // by now, so it is removed before disposal or a later test can trigger it.
    install_scheduler(nullptr);
    scope_.dispose();
  }
  template <class F>
  void in(F f) {
    scope_.enter(f);
  }
  Scope scope_ = Scope::root();
};

TEST_F(Flush, OrderIsPriorityThenDepthThenAge) {
  in([] {
    Signal<int> s(0);
    std::vector<std::string> log;
    auto effect = [&](const char* name) {
      // The handle is a local that dies at once, yet the reaction still runs later: it lives as
      // long as the scope it was created in. The name is captured by value because the parameter
      // dies too.
      Effect e([&, name] {
        if (s.get() > 0) log.push_back(name);
      });
    };
    auto binding = [&](const char* name) {
      bind([&] { return s.get(); }, [&, name](int v) {
        if (v > 0) log.push_back(name);
      });
    };
    // Creation order is deliberately unlike the expected order, so sorting by age alone would put
    // "effect-deeper" first, and sorting by depth before priority would put "effect-old" ahead of
    // "bind-deep".
    Scope deep = Scope::child();
    Scope deeper = Scope::create_child(deep);
    deeper.enter([&] { effect("effect-deeper"); });
    effect("effect-old");
    deep.enter([&] { binding("bind-deep"); });
    effect("effect-young");
    deep.enter([&] { effect("effect-deep"); });
    binding("bind-shallow");
    s.set(1);
    flush_sync();
    EXPECT_THAT(log, ElementsAre("bind-shallow", "bind-deep", "effect-old", "effect-young",
                                 "effect-deep", "effect-deeper"));
  });
}

// Hundreds of reactions queued out of order, with mixed priorities and depths, some of them
// disposed while queued: the drain still runs them by priority, depth and age.
TEST_F(Flush, LargeDrainsKeepPriorityDepthAndAgeOrder) {
  in([] {
    constexpr int kCount = 600;
    std::vector<Signal<int>> sources;
    for (int j = 0; j < kCount; ++j) sources.emplace_back(0);
    struct Made {
      int priority, depth, age;
    };
    std::vector<Made> made;
    std::vector<int> ran;
    Scope scopes[3] = {Scope::current(), Scope::child(), Scope::root()};
    scopes[2] = Scope::create_child(scopes[1]);
    // A sibling of scopes[2], so its reactions sit among the live ones at the same depth until the
    // scope is disposed.
    Scope doomed = Scope::create_child(scopes[1]);
    std::vector<bool> gone(kCount, false);
    for (int j = 0; j < kCount; ++j) {
      // Gives j % 3, since 7 leaves remainder 1; the priority below is 0 exactly when j is a
      // multiple of 4. Depths and priorities therefore mix in every stretch of 12 reactions.
      const int depth = (j * 7) % 3;
      const std::uint8_t priority = static_cast<std::uint8_t>((j * 5) % 4 == 0 ? 0 : 1);
      Scope where = (j % 50 == 17) ? doomed : scopes[depth];
      gone[j] = j % 50 == 17;
      where.enter([&] {
        create_reaction([&, j, s = sources[j]] {
          if (s.get() > 0) ran.push_back(j);
        }, priority);
      });
      made.push_back({priority, gone[j] ? 1 : depth, j});
    }
    batch([&] {
      for (int j = kCount - 1; j >= 0; j -= 2) sources[j].set(1);  // odd first, then even
      // 37 shares no factor with 600 and an even j stays even, so this visits each even source
      // once in scattered order: j = 2 writes 74, j = 18 writes 66.
      for (int j = 0; j < kCount; j += 2) sources[(j * 37) % kCount].set(1);
      // Disposed inside the batch, after the writes queued its 12 reactions and before the drain,
      // so the drain has to pass over entries whose nodes are gone.
      doomed.dispose();
    });
    std::vector<int> expected;
    for (int j = 0; j < kCount; ++j)
      if (!gone[j]) expected.push_back(j);
    // The input is in creation order, and a stable sort keeps it for equal priority and depth,
    // which supplies the age rule. The result starts 0, 12, 24: priority 0 at depth 0.
    std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
      return std::pair(made[a].priority, made[a].depth) < std::pair(made[b].priority, made[b].depth);
    });
    EXPECT_EQ(ran, expected);
  });
}

TEST_F(Flush, BatchDefersRunsToTheOutermostEnd) {
  in([] {
    Signal<int> a(0), b(0);
    std::vector<std::pair<int, int>> seen;
    Effect e([&] { seen.emplace_back(a.get(), b.get()); });
    int result = batch([&] {
      a.set(1);
      batch([&] { b.set(2); });
      EXPECT_EQ(seen.size(), 1u);  // the inner batch did not flush
      return 7;
    });
    EXPECT_EQ(result, 7);
    EXPECT_THAT(seen, ElementsAre(std::pair(0, 0), std::pair(1, 2)));
  });
}

TEST_F(Flush, SchedulerIsAskedOncePerTurn) {
  in([] {
    int asked = 0;
    install_scheduler([&] { ++asked; });
    Signal<int> s(0);
    Effect e([&] { (void)s.get(); });
    // The first write asks for a turn; the second finds that request outstanding and does not ask
    // again.
    s.set(1);
    s.set(2);
    EXPECT_EQ(asked, 1);
    batch([&] { s.set(3); });  // flushes at its end, no scheduling
    EXPECT_EQ(asked, 1);
    flush_sync();
    s.set(4);
    EXPECT_EQ(asked, 2);
  });
}

TEST_F(Flush, TurnEndCallbacksRunAfterTheDrainOrAtOnce) {
  in([] {
    std::vector<std::string> log;
    // No turn is in progress and nothing is queued, so the callback runs before the call returns.
    at_turn_end([&] { log.push_back("now"); });
    EXPECT_THAT(log, ElementsAre("now"));
    Signal<int> s(0);
    Effect e([&] {
      if (s.get() > 0) {
        log.push_back("effect");
        at_turn_end([&] { log.push_back("queued"); });
      }
    });
    // Hooks live as long as the runtime: this one outlives the test only as a no-op.
    auto alive = std::make_shared<std::vector<std::string>*>(&log);
    // The hook holds a weak pointer, and `alive` is declared after `log`, so it is destroyed first
    // and a successful lock can't yield a pointer to a dead vector.
    on_turn_end([weak = std::weak_ptr(alive)] {
      if (auto l = weak.lock()) (*l)->push_back("hook");
    });
    s.set(1);
    flush_sync();
    EXPECT_THAT(log, ElementsAre("now", "effect", "queued", "hook"));
  });
}

TEST_F(Flush, SelfWritingReactionStopsAtTheRerunCapAndIsRearmedByTheNextWrite) {
  auto& capture = qiv_reactive_test::capture_log();
  in([&] {
    Signal<int> s(0);
    int runs = 0;
    std::source_location where;
    // `where` is assigned inside the argument list, so the expected file, line and column are
    // those of the very location passed to the effect.
    Effect e(
        [&] {
          ++runs;
          s.set(s.get() + 1);
        },
        where = std::source_location::current());
    // The creation run already wrote its own source, so a re-run is pending here without any
    // outside write.
    flush_sync();
    EXPECT_EQ(runs, 101);  // the creation run plus 100 in the drain
    auto lines = capture.take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], std::string("WARN  qiv_reactive: qiv-reactive: effect created at ") +
                            where.file_name() + ":" + std::to_string(where.line()) + ":" +
                            std::to_string(where.column()) +
                            " exceeded the re-run cap; skipping it for the rest of this drain (the "
                            "next source write re-arms it)");
    EXPECT_EQ(node_state(e.key()), NodeState::Clean);
    s.set(0);
    flush_sync();
    // The write re-arms the effect with a fresh allowance: 101 earlier runs plus another 100.
    EXPECT_EQ(runs, 201);
  });
}

TEST_F(Flush, TurnEndWorkStopsAfterEightRounds) {
  auto& capture = qiv_reactive_test::capture_log();
  in([&] {
    Signal<int> s(0);
    int runs = 0;
    Effect e([&] {
      (void)s.get();
      ++runs;
    });
    // Takes the signal handle by value, since the hook outlives this block; once the signal is
    // disposed the read yields nothing and the hook stops writing.
    on_turn_end([s] {
      if (auto v = s.try_get_untracked()) s.set(*v + 1);
    });
    s.set(1);
    flush_sync();
    // One creation run, then one run in each of the eight rounds; the hook's last write is what
    // leaves the effect dirty below.
    EXPECT_EQ(runs, 1 + 8);
    auto lines = capture.take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "WARN  qiv_reactive: qiv-reactive: turn-end callbacks still scheduling work after 8 "
              "rounds; deferring the rest to the next turn");
    EXPECT_EQ(node_state(e.key()), NodeState::Dirty);  // left pending
  });
  // The hook lives as long as the runtime: neutralise it for later tests by disposing its signal.
  scope_.dispose();
  flush_sync();
}

TEST_F(Flush, WritesInsideAReactionRunInTheSameFlush) {
  in([] {
    Signal<int> a(0), b(0);
    std::vector<std::string> log;
    Effect first([&] {
      if (a.get() > 0) {
        log.push_back("first");
        // `second` reads b and not a, so this write alone queues it, while the drain is already
        // under way.
        b.set(a.get_untracked());
      }
    });
    Effect second([&] {
      if (b.get() > 0) log.push_back("second");
    });
    a.set(1);
    flush_sync();
    EXPECT_THAT(log, ElementsAre("first", "second"));
  });
}

TEST_F(Flush, FlushNowRunsInsideABatch) {
  in([] {
    Signal<int> s(0);
    int seen = 0;
    Effect e([&] { seen = s.get(); });
    batch([&] {
      s.set(3);
      // Drains although the batch is still open, but does not close it: the write of 4 below waits
      // for the batch's end.
      flush_now();
      EXPECT_EQ(seen, 3);
      s.set(4);
      EXPECT_EQ(seen, 3);
    });
    EXPECT_EQ(seen, 4);
  });
}

TEST_F(Flush, UntrackedReadsAreNotDependencies) {
  in([] {
    Signal<int> a(0), b(0);
    int runs = 0;
    Effect e([&] {
      ++runs;
      (void)a.get();
      untrack([&] { return b.get(); });
      // Tracking is active again once the untracked closure returns, so the suspension ends with
      // the closure and not with the run.
      EXPECT_TRUE(active_run().has_value());
      untrack([&] { EXPECT_FALSE(active_run().has_value()); });
    });
    b.set(1);
    flush_sync();
    EXPECT_EQ(runs, 1);
    a.set(1);
    flush_sync();
    EXPECT_EQ(runs, 2);
  });
}

}  // namespace
