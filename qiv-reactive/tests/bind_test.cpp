/*
 * Exercises bindings, watchers and type-erased bindings by recording callback values in local
 * vectors or counters, writing signals, flushing with flush_sync and comparing the record. The
 * fixture gives each test a fresh child of the root scope, and reactions are created inside it or
 * inside a scope nested in it. Callbacks capture the test's locals by reference, so writes and
 * flushes that may run them belong inside the same lambda, before those locals go away.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qiv_process/panic.hpp"
#include "qiv_reactive/qiv_reactive.hpp"

using namespace qiv_reactive;
using qiv_process::Panic;
using ::testing::ElementsAre;

namespace {

class Bind : public ::testing::Test {
 protected:
  void SetUp() override { scope_ = Scope::create_child(Scope::root()); }
  // Recovery runs before disposal, so a test that left a panic behind is recovered before its
  // scope is torn down.
  void TearDown() override {
    recover_from_panic();
    scope_.dispose();
  }
  template <class F>
  void in(F f) {
    scope_.enter(f);
  }
  // Root is only an initial value; SetUp must replace it, or TearDown would dispose the root
  // scope.
  Scope scope_ = Scope::root();
};

TEST_F(Bind, AppliesOnlyChangedValues) {
  in([] {
    Signal<int> s(1);
    std::vector<int> applied;
    int computed = 0;
    bind([&] {
      ++computed;
      return s.get() % 2;
    }, [&](int v) { applied.push_back(v); });
    s.set(3);  // same parity
    flush_sync();
    s.set(3);  // same value: recomputes, applies nothing
    flush_sync();
    s.set(4);
    flush_sync();
    EXPECT_THAT(applied, ElementsAre(1, 0));
    // One run at creation plus one per flush: the parities are 1, 1, 1, 0, so four computations
    // lead to two applications.
    EXPECT_EQ(computed, 4);
  });
}

TEST_F(Bind, ApplyIsUntrackedAndFailedApplyKeepsTheLastValue) {
  in([] {
    Signal<int> s(0), other(0);
    std::vector<int> applied;
    bool fail = false;
    // The apply callback reads other, yet the write to other below must not run it again, which
    // shows that only the first callback is tracked.
    bind([&] { return s.get(); }, [&](int v) {
      (void)other.get();
      if (fail) throw Panic("qiv-reactive: test");
      applied.push_back(v);
    });
    other.set(1);
    flush_sync();
    EXPECT_THAT(applied, ElementsAre(0));
    fail = true;
    s.set(1);
    EXPECT_THROW(flush_sync(), Panic);
    recover_from_panic();
    fail = false;
    s.set(1);  // last value is still 0, so this applies
    flush_sync();
    EXPECT_THAT(applied, ElementsAre(0, 1));
  });
}

TEST_F(Bind, SeededBindingAppliesOnCreationOnlyWhenTheSeedDiffers) {
  struct Case {
    int seed;
    std::vector<int> expected;
  };
  // Seed 5 equals the signal, so nothing is applied at creation; seed 4 differs, so 5 is applied
  // at once.
  for (const Case& c : {Case{5, {}}, Case{4, {5}}}) {
    in([&] {
      Signal<int> s(5);
      std::vector<int> applied;
      bind_seeded(c.seed, [&] { return s.get(); }, [&](int v) { applied.push_back(v); });
      EXPECT_EQ(applied, c.expected) << "seed " << c.seed;
      // Both cases must apply 6, which also ensures that back() has an element when the seed
      // matched.
      s.set(6);
      flush_sync();
      EXPECT_EQ(applied.back(), 6);
    });
  }
}

TEST_F(Bind, WatchReportsEveryNotificationButNotCreation) {
  in([] {
    Signal<int> s(1);
    std::vector<int> seen;
    watch([&] { return s.get(); }, [&](int v) { seen.push_back(v); });
    EXPECT_TRUE(seen.empty());
    // Writing the equal value 1 still notifies, so seen gets a 1 here, where a binding would have
    // applied nothing.
    s.set(1);
    flush_sync();
    s.set(2);
    flush_sync();
    EXPECT_THAT(seen, ElementsAre(1, 2));
  });
}

TEST_F(Bind, BindingsPatchBeforeWatchersAndEffects) {
  in([] {
    Signal<int> s(0);
    std::vector<std::string> log;
    // The effect is created first and the binding last, so a log starting with "bind" can't come
    // from creation order. Skipping zero keeps the creation runs out of the log.
    Effect e([&] {
      if (s.get()) log.push_back("effect");
    });
    watch([&] { return s.get(); }, [&](int) { log.push_back("watch"); });
    bind([&] { return s.get(); }, [&](int v) {
      if (v) log.push_back("bind");
    });
    s.set(1);
    flush_sync();
    EXPECT_THAT(log, ElementsAre("bind", "effect", "watch"));
  });
}

TEST_F(Bind, SignalPreviewsReachDependantsAtOnce) {
  in([] {
    Signal<double> value(0);
    AnyBinding<double> slider(value);
    std::vector<double> seen;
    bind([&] { return value.get(); }, [&](double v) { seen.push_back(v); });
    slider.write_preview(0.25);
    flush_sync();
    slider.write_preview(0.5);
    flush_sync();
    slider.write_commit(0.75);
    flush_sync();
    slider.write_teardown();
    EXPECT_THAT(seen, ElementsAre(0, 0.25, 0.5, 0.75));
  });
}

TEST_F(Bind, PreviewIgnoringAdapterPublishesOnlyCommits) {
  in([] {
    Signal<int> value(1);
    AnyBinding<int> field{CommitOnly(value)};
    std::vector<int> seen;
    // Reading through the adapter still tracks value: 1 arrives at creation, 123 after the commit,
    // and neither preview appears.
    bind([&] { return field.get(); }, [&](int v) { seen.push_back(v); });
    field.write_preview(12);
    field.write_preview(123);
    flush_sync();
    EXPECT_EQ(value.get_untracked(), 1);
    field.write_commit(123);
    flush_sync();
    EXPECT_THAT(seen, ElementsAre(1, 123));
  });
}

TEST_F(Bind, AnyBindingForwardsAndSkipsEqualWrites) {
  in([] {
    Signal<int> value(3);
    AnyBinding<int> any(value);
    int runs = 0;
    Effect e([&] {
      (void)any.get();
      ++runs;
    });
    // The equal write must not wake the effect, so runs stays at the 1 from creation; the update
    // to 3 + 2 = 5 makes it 2.
    any.set_if_changed(3);
    flush_sync();
    EXPECT_EQ(runs, 1);
    any.update([](int& v) { v += 2; });
    flush_sync();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(value.get_untracked(), 5);
    EXPECT_EQ(any.peek(), 5);
    AnyBinding<int> constant{ConstantBinding(9)};
    // The write is ignored without an error and the constant stays 9.
    constant.set(1);
    EXPECT_EQ(constant.get(), 9);
    Memo<int> doubled([value] { return value.get() * 2; });
    AnyBinding<int> derived(doubled);
    EXPECT_EQ(derived.get(), 10);
  });
}

TEST_F(Bind, AnyBindingOfADisposedScopeIsFatalToReadAndEmptyToTry) {
  Scope inner = Scope::create_child(scope_);
  // The signal belongs to the outer scope and outlives inner, so the failed reads come from the
  // disposal of the scope where the AnyBinding was made.
  Signal<int> value = Signal<int>::new_in(scope_, 1);
  AnyBinding<int> any = inner.enter([&] { return AnyBinding<int>(value); });
  inner.dispose();
  EXPECT_EQ(any.try_get(), std::nullopt);
  EXPECT_THROW((void)any.get(), Panic);
}

TEST_F(Bind, DisposedBindingsNeverRunAgain) {
  // Kept in the outer scope so the write after inner is disposed still targets a live signal; the
  // single 0 comes from creation.
  Signal<int> s = Signal<int>::new_in(scope_, 0);
  Scope inner = Scope::create_child(scope_);
  std::vector<int> applied;
  inner.enter([&] { bind([&] { return s.get(); }, [&](int v) { applied.push_back(v); }); });
  inner.dispose();
  s.set(1);
  flush_sync();
  EXPECT_THAT(applied, ElementsAre(0));
}

}  // namespace
