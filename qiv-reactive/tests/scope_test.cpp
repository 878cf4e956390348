/*
 * Exercises scope ownership through the library's handles: which callbacks run when a scope is
 * disposed, what handles to its nodes answer afterwards, and how contexts and the current scope
 * are found. The tests build small trees, create signals, memos and effects inside `enter`, then
 * dispose part of the tree and check a log or a run counter. An effect first runs when it is
 * created, and later runs wait for `flush_sync`, so a test that sets a signal flushes before it
 * counts. The local `Effect` handles vanish when their lambda returns; the scope keeps the effects
 * going.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qiv_process/panic.hpp"
#include "qiv_reactive/qiv_reactive.hpp"

using namespace qiv_reactive;
using qiv_process::Panic;
using ::testing::ElementsAre;

namespace {

class ScopeTest : public ::testing::Test {
 protected:
  // Gives the test its own scope below the root, so that one disposal in TearDown takes down what
  // was built under it.
  void SetUp() override { scope_ = Scope::create_child(Scope::root()); }
  void TearDown() override {
    // Comes first because a test may have raised a Panic, and the disposal after it should start
    // from a recovered runtime.
    recover_from_panic();
    scope_.dispose();
  }
  Scope scope_ = Scope::root();
};

TEST_F(ScopeTest, DisposalGoesChildrenFirstAndNodeCleanupsBeforeScopeCleanups) {
  std::vector<std::string> log;
  // Owned by the outer scope_, so it outlives `parent` and its observers can still be counted
  // after the disposal.
  Signal<int> s = Signal<int>::new_in(scope_, 0);
  Scope parent = Scope::create_child(scope_);
  parent.enter([&] {
    Scope::on_cleanup([&] { log.push_back("parent scope"); });
    Effect e([&] {
      (void)s.get();
      on_run_cleanup([&] { log.push_back("parent effect"); });
    });
    Scope child = Scope::child();
    child.enter([&] {
      Scope::on_cleanup([&] { log.push_back("child scope"); });
      Effect e2([&] { on_run_cleanup([&] { log.push_back("child effect"); }); });
    });
  });
  parent.dispose();
  EXPECT_THAT(log, ElementsAre("child effect", "child scope", "parent effect", "parent scope"));
  EXPECT_FALSE(parent.is_alive());
  EXPECT_EQ(observer_count(s.key()), 0u);
  parent.dispose();  // a removed scope: nothing happens
  EXPECT_EQ(log.size(), 4u);
}

TEST_F(ScopeTest, RunCleanupsRunBeforeTheNextRunAndAtDisposal) {
  Signal<int> s = Signal<int>::new_in(scope_, 0);
  std::vector<std::string> log;
  Scope inner = Scope::create_child(scope_);
  inner.enter([&] {
    Effect e([&] {
      int v = s.get();
      log.push_back("run " + std::to_string(v));
      // `v` is captured by value because the callback runs after the effect body has returned: it
      // must log the value of its own run, 0, although the signal already holds 1.
      on_run_cleanup([&log, v] { log.push_back("cleanup " + std::to_string(v)); });
    });
  });
  s.set(1);
  flush_sync();
  // No flush is needed: the disposal itself runs the cleanup of the last run, which gives "cleanup
  // 1".
  inner.dispose();
  EXPECT_THAT(log, ElementsAre("run 0", "cleanup 0", "run 1", "cleanup 1"));
}

TEST_F(ScopeTest, ReadsAfterDisposalAreFatalAndTryReadsEmpty) {
  Scope inner = Scope::create_child(scope_);
  std::source_location where;
  auto [s, m] = inner.enter([&] {
    // Assigning inside the argument records the very location handed to the signal, column
    // included, for the expected message below.
    Signal<int> sig(4, where = std::source_location::current());
    Memo<int> memo([sig] { return sig.get() * 2; }, std::source_location::current());
    return std::pair(sig, memo);
  });
  // 4 * 2, read while the scope is alive, so the empty result below is due to the disposal and not
  // to a memo that was never computed.
  EXPECT_EQ(m.get(), 8);
  inner.dispose();
  EXPECT_EQ(s.try_get(), std::nullopt);
  EXPECT_EQ(m.try_get(), std::nullopt);
  EXPECT_EQ(s.try_with([](const int& v) { return v; }), std::nullopt);
  s.set(5);  // ignored
  try {
    (void)s.get();
    FAIL();
  } catch (const Panic& p) {
    EXPECT_EQ(std::string(p.what()), std::string("qiv-reactive: read of disposed Signal created at ") +
                                         where.file_name() + ":" + std::to_string(where.line()) +
                                         ":" + std::to_string(where.column()) +
                                         " (use try_with in closures that can outlive their scope)");
  }
  try {
    (void)m.get();
    FAIL();
  } catch (const Panic& p) {
    // The handle still answers created_at() after the disposal. Unlike the signal's message, the
    // memo's ends after the column, without the try_with hint.
    const auto& loc = m.created_at();
    EXPECT_EQ(std::string(p.what()), std::string("qiv-reactive: read of disposed Memo created at ") +
                                         loc.file_name() + ":" + std::to_string(loc.line()) + ":" +
                                         std::to_string(loc.column()));
  }
}

TEST_F(ScopeTest, ReactionsOfADisposedScopeNeverRunAgain) {
  Signal<int> s = Signal<int>::new_in(scope_, 0);
  Scope inner = Scope::create_child(scope_);
  int runs = 0;
  inner.enter([&] {
    Effect e([&] {
      (void)s.get();
      ++runs;
    });
  });
  s.set(1);  // queued
  // Falls between queuing and flushing, so the pending run must be dropped; the set(2) that
  // follows checks that no subscription is left either.
  inner.dispose();
  flush_sync();
  s.set(2);
  flush_sync();
  EXPECT_EQ(runs, 1);
}

TEST_F(ScopeTest, AReactionMayDisposeItsOwnScope) {
  Signal<int> s = Signal<int>::new_in(scope_, 0);
  Scope inner = Scope::create_child(scope_);
  int runs = 0;
  inner.enter([&] {
    Effect e([&, inner] {
      ++runs;
      if (s.get() > 0) {
        // Disposes the scope while its own effect is running. The read of `s` further down must
        // not subscribe anything again, or set(2) would cause a third run.
        inner.dispose();
        Signal<int> after(1);  // created in a dead scope, may reuse the effect's slot
        (void)s.get();
      }
    });
  });
  s.set(1);
  flush_sync();
  s.set(2);
  flush_sync();
  EXPECT_EQ(runs, 2);
}

TEST_F(ScopeTest, OnCleanupOnADisposedScopeDropsTheCallback) {
  Scope inner = Scope::create_child(scope_);
  inner.dispose();
  bool called = false;
  // Registering must neither run the callback on the spot nor fail.
  inner.enter([&] { Scope::on_cleanup([&] { called = true; }); });
  EXPECT_FALSE(called);
}

TEST_F(ScopeTest, ContextsComeFromTheNearestProvider) {
  Scope mid = Scope::create_child(scope_);
  Scope leaf = Scope::create_child(mid);
  scope_.enter([] {
    Scope::provide(std::string("outer"));
    Scope::provide(1);
  });
  mid.enter([] { Scope::provide(std::string("mid")); });
  leaf.enter([] {
    // The string comes from mid, which is nearer than scope_; mid provides no int, so that one is
    // found a level further up.
    EXPECT_EQ(Scope::use_context<std::string>(), "mid");
    EXPECT_EQ(Scope::use_context<int>(), 1);
    EXPECT_EQ(Scope::use_context<double>(), std::nullopt);
  });
  // Providing the same type again in the same scope replaces the earlier value.
  mid.enter([] { Scope::provide(std::string("mid again")); });
  leaf.enter([] { EXPECT_EQ(Scope::use_context<std::string>(), "mid again"); });
  Scope detached = Scope::detached();
  detached.enter([] { EXPECT_EQ(Scope::use_context<int>(), std::nullopt); });
  // Disposed by hand, since a detached scope is not below scope_ and TearDown would not reach it.
  detached.dispose();
}

TEST_F(ScopeTest, TheRootScopeIsNeverDisposed) {
  Signal<int> global = Signal<int>::global(1);
  Scope::root().dispose();
  EXPECT_TRUE(Scope::root().is_alive());
  EXPECT_EQ(global.try_get(), 1);
  // Nodes created afterwards in the root are still owned and still run.
  // (The effect lives as long as the runtime, so it holds its counter itself.)
  auto runs = std::make_shared<int>(0);
  Scope::root().enter([&] {
    Effect e([global, runs] {
      global.get();
      ++*runs;
    });
  });
  global.set(2);
  flush_sync();
  EXPECT_EQ(*runs, 2);
}

TEST_F(ScopeTest, EnterRestoresTheCurrentScopeOnFailure) {
  Scope inner = Scope::create_child(scope_);
  scope_.enter([&] {
    EXPECT_THROW(inner.enter([] { throw std::runtime_error("x"); }), std::runtime_error);
    // If the exception skipped the restore, the current scope would still be `inner` here.
    EXPECT_EQ(Scope::current(), scope_);
  });
}

}  // namespace
