/*
 * Checks how tasks reach the main thread, at once or after a delay, and how futures reach a
 * thread's spawner. The installed posters run nothing themselves: they store tasks and firing
 * functions in a shared harness, and a test sets the clock, takes a firing by its delay and calls
 * it. This separates the moment a timer fires from the moment its entry is due, so late, early and
 * cross-thread firings can be staged without sleeping. The harness lasts for the whole process, so
 * a test must take out whatever it puts in.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qiv_process/panic.hpp"
#include "qiv_reactive/qiv_reactive.hpp"

using namespace qiv_reactive;
using qiv_process::Panic;
using ::testing::ElementsAre;
using namespace std::chrono_literals;

namespace {

// The posters are process wide and set once, so the test binary installs forwarding posters that
// hand every task (or firing function) to queues the tests drive by hand.
struct Harness {
  // Guards both containers below, because tasks are posted from several threads. The clock value
  // is atomic instead, so reading the time needs no lock.
  std::mutex mutex;
  std::deque<PostedTask> main_tasks;
  std::vector<std::pair<std::uint32_t, PostedTask>> firings;
  std::atomic<std::int64_t> now_ms{0};

  static Harness& get() {
    // Built once, on first use, and deliberately not deleted: the installed posters and the clock
    // keep the raw pointer for the rest of the process.
    static Harness* h = [] {
      auto* h = new Harness();
      install_main_poster([h](PostedTask t) {
        std::lock_guard lock(h->mutex);
        h->main_tasks.push_back(std::move(t));
      });
      install_delayed_poster([h](std::uint32_t ms, PostedTask t) {
        std::lock_guard lock(h->mutex);
        h->firings.emplace_back(ms, std::move(t));
      });
      // The first installed poster must stay in force; if this one replaced it, the first on_main
      // call would report a failure.
      install_main_poster([](PostedTask) { ADD_FAILURE() << "second poster used"; });
      delayed::set_clock([h] { return delayed::Clock::time_point(std::chrono::milliseconds(h->now_ms.load())); });
      return h;
    }();
    return *h;
  }
  // Takes the firing function armed with the given delay.
  PostedTask take_firing(std::uint32_t ms) {
    std::lock_guard lock(mutex);
    for (auto it = firings.begin(); it != firings.end(); ++it) {
      // Matches the exact delay and takes the oldest match, so two entries armed with 100 ms need
      // two calls. Without a match the test is marked failed and an empty function is returned,
      // which the caller can still invoke.
      if (it->first == ms) {
        PostedTask t = std::move(it->second);
        firings.erase(it);
        return t;
      }
    }
    ADD_FAILURE() << "no firing armed for " << ms << " ms";
    return [] {};
  }
};

class Poster : public ::testing::Test {
 protected:
  void SetUp() override {
    h = &Harness::get();
    // Resets the clock but leaves the queues as they are; a leftover firing with the same delay
    // would be picked up by a later test.
    h->now_ms = 1000;
  }
  Harness* h = nullptr;
};

TEST_F(Poster, EachFiringRunsOnlyWhatHasComeDue) {
  std::vector<std::string> log;
  on_main_delayed(100, [&] { log.push_back("100"); });
  on_main_delayed(50, [&] { log.push_back("50"); });
  // The entries are due at 1100 and 1050, so at 1050 the first firing must leave the 100 ms one
  // pending.
  h->now_ms += 50;
  h->take_firing(50)();
  EXPECT_THAT(log, ElementsAre("50"));
  h->now_ms += 50;
  h->take_firing(100)();
  EXPECT_THAT(log, ElementsAre("50", "100"));
  EXPECT_EQ(delayed::pending_count(), 0u);
}

TEST_F(Poster, ALateFiringRunsEverythingDueInDueOrder) {
  std::vector<std::string> log;
  on_main_delayed(100, [&] { log.push_back("100"); });
  on_main_delayed(50, [&] { log.push_back("50"); });
  on_main_delayed(100, [&] { log.push_back("100 second"); });
  // At 1150 the entries due at 1050, 1100 and 1100 have all passed, so one firing runs the three
  // of them, equal due times in posting order.
  h->now_ms += 150;
  h->take_firing(50)();
  EXPECT_THAT(log, ElementsAre("50", "100", "100 second"));
  // These entries already ran, so their own firings find nothing left and must not run them twice.
  h->take_firing(100)();
  h->take_firing(100)();
  EXPECT_EQ(log.size(), 3u);
}

TEST_F(Poster, AnEarlyFiringStillRunsItsOwnTask) {
  // Platform timers may fire before the clock says the entry is due.
  std::vector<std::string> log;
  on_main_delayed(30, [&] { log.push_back("30"); });
  on_main_delayed(20, [&] { log.push_back("20"); });
  // The clock shows 1005 while the entries are due at 1030 and 1020, so going by the clock alone
  // would run neither.
  h->now_ms += 5;
  h->take_firing(30)();  // cutoff = its own due time, which covers the 20 ms entry too
  EXPECT_THAT(log, ElementsAre("20", "30"));
  h->take_firing(20)();
  EXPECT_EQ(log.size(), 2u);
}

TEST_F(Poster, FiringsOnlyRunTheirOwnThreadsEntries) {
  std::vector<std::string> log;
  std::mutex m;
  auto note = [&](const char* what) {
    std::lock_guard lock(m);
    log.emplace_back(what);
  };
  // The arming thread stays alive so that no later thread gets its id.
  std::promise<void> armed, done;
  std::thread other([&] {
    on_main_delayed(10, [&] { note("other thread"); });
    armed.set_value();
    done.get_future().wait();
  });
  // Waiting here fixes the other entry's due time at 1010, before the clock moves, and ensures its
  // firing is in the harness when it is taken below.
  armed.get_future().wait();
  on_main_delayed(20, [&] { note("here"); });
  h->now_ms += 100;
  h->take_firing(20)();
  EXPECT_THAT(log, ElementsAre("here"));
  EXPECT_EQ(delayed::pending_count(), 1u);
  // A firing on a third thread runs its own entry only, even though the other one is due.
  PostedTask own = h->take_firing(10);
  // Armed at 1100 and due at 1101. Its cutoff covers the other thread's entry, due at 1010, so
  // what holds that one back is its owner, not its time.
  on_main_delayed(1, [&] { note("late"); });
  PostedTask late = h->take_firing(1);
  std::thread([&] { late(); }).join();
  EXPECT_THAT(log, ElementsAre("here", "late"));
  // The entry's own firing runs it wherever it fires.
  own();
  EXPECT_THAT(log, ElementsAre("here", "late", "other thread"));
  done.set_value();
  other.join();
}

TEST_F(Poster, OnMainFromManyThreadsDeliversEveryTask) {
  std::atomic<int> ran{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 100; ++i) on_main([&] { ran.fetch_add(1); });
    });
  for (auto& t : threads) t.join();
  std::deque<PostedTask> tasks;
  {
    std::lock_guard lock(h->mutex);
    // Takes the tasks out under the lock and runs them after releasing it, since a task that
    // posted again would need the same mutex.
    tasks.swap(h->main_tasks);
  }
  for (auto& t : tasks) contain_posted_panic(std::move(t));
  EXPECT_EQ(ran.load(), 400);
  EXPECT_TRUE(has_main_poster());
}

TEST_F(Poster, FailingPostedTaskIsContainedAndTheNextRuns) {
  Scope scope = Scope::create_child(Scope::root());
  std::vector<std::string> log;
  on_main([&] {
    scope.enter([] {
      Signal<int> s(0);
      s.with([&](const int&) { s.set(1); });  // misuse: fatal
    });
  });
  on_main([&] { log.push_back("next"); });
  std::deque<PostedTask> tasks;
  {
    std::lock_guard lock(h->mutex);
    tasks.swap(h->main_tasks);
  }
  // The first task throws out of a scope it entered; containment must both let the loop go on and
  // bring the current scope back to the root.
  for (auto& t : tasks) contain_posted_panic(std::move(t));
  EXPECT_THAT(log, ElementsAre("next"));
  EXPECT_EQ(Scope::current(), Scope::root());
  scope.dispose();
}

TEST(PosterMissing, PostingBeforeLaunchIsFatal) {
  // This style re-executes the test binary for the child instead of only forking, so posters
  // installed by earlier tests are absent there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A fresh process: nothing is installed there.
  auto expect_fatal = [](auto post, const char* text) {
    try {
      post();
    } catch (const Panic& p) {
      // Exit code 0 means the expected message, 2 a different one, and 1 below that nothing was
      // thrown. _exit ends the child without running static destructors.
      _exit(std::string(p.what()) == text ? 0 : 2);
    }
    _exit(1);
  };
  EXPECT_EXIT(expect_fatal([] { on_main([] {}); },
                           "qiv-reactive: no main poster installed (backend not started)"),
              ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(expect_fatal([] { on_main_delayed(5, [] {}); },
                           "qiv-reactive: no delayed poster installed (backend not started)"),
              ::testing::ExitedWithCode(0), "");
}

// Counts its live instances through a borrowed pointer, so the counter must outlive the future.
struct CountingFuture : LocalFuture {
  explicit CountingFuture(int* alive) : alive(alive) { ++*alive; }
  ~CountingFuture() override { --*alive; }
  int* alive;
};

TEST(Spawn, HandsTheFutureToThisThreadsSpawner) {
  // Spawners belong to a thread, so a new thread starts without one and the first call has to
  // fail.
  std::thread([] {
    try {
      (void)spawn_local(std::make_unique<LocalFuture>());
      ADD_FAILURE();
    } catch (const Panic& p) {
      EXPECT_EQ(std::string(p.what()), "qiv-reactive: no spawner installed (backend not started)");
    }
    int alive = 0;
    std::vector<std::unique_ptr<LocalFuture>> executor;
    install_spawner([&](std::unique_ptr<LocalFuture> f) -> CancelHandle {
      executor.push_back(std::move(f));
      std::size_t slot = executor.size() - 1;
      // Captures an index, not a reference to the element, because a later push_back may move the
      // elements. Resetting the slot destroys the future and keeps other indices valid.
      return [&executor, slot] { executor[slot].reset(); };
    });
    CancelHandle cancel = spawn_local(std::make_unique<CountingFuture>(&alive));
    EXPECT_EQ(alive, 1);
    cancel();
    EXPECT_EQ(alive, 0);
    EXPECT_TRUE(has_spawner());
    // The spawner refers to the local executor, so it is removed before that goes out of scope.
    install_spawner(nullptr);
  }).join();
}

}  // namespace
