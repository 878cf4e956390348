/*
 * Tests the typed layer over a store whose refusals can be switched on. The fixture installs that
 * store before a test and puts the previous one back afterwards. A test writes through the typed
 * functions, then compares three things: the text in the inner store, the list of failed keys and
 * the captured warnings. The reactive tests count effect runs to show when the list is really
 * written, and flush after each step so that the pending effects have run.
 */
#include "qiv_part_preferences/typed.hpp"

#include <gtest/gtest.h>

#include "messages.hpp"
#include "qiv_process/log.hpp"
#include "qiv_reactive/effect.hpp"
#include "qiv_reactive/runtime.hpp"
#include "qiv_reactive/scope.hpp"

using namespace qiv_part_preferences;
namespace typed = qiv_part_preferences::typed;

namespace {

std::vector<std::string>& captured_warnings() {
  // The sink is installed once, on the first call. The vector is never freed, so the pointer held
  // by the sink stays valid until the process ends.
  static auto* lines = [] {
    auto* v = new std::vector<std::string>;
    qiv_process::set_log_sink([v](qiv_process::Level level, std::string_view line) {
      if (level == qiv_process::Level::Warn) v->emplace_back(line);
    });
    return v;
  }();
  return *lines;
}

// Refuses writes to chosen keys; can also pretend to remove without removing.
class PickyStore final : public Store {
 public:
  // The transparent comparator lets contains take a string_view without building a string.
  std::set<std::string, std::less<>> refused;
  bool sticky = false;
  std::optional<std::string> get(std::string_view key) override { return inner.get(key); }
  bool set(std::string_view key, std::string_view value) override {
    if (refused.contains(key)) return false;
    return inner.set(key, value);
  }
  bool remove(std::string_view key) override {
    // Answers as a real removal would, true for a key that exists, but leaves the value in place.
    if (sticky) return inner.get(key).has_value();
    return inner.remove(key);
  }
  MemoryStore inner;
};

class Typed : public ::testing::Test {
 protected:
  void SetUp() override {
    captured_warnings().clear();
    store = std::make_shared<PickyStore>();
    previous = typed::install_store(store);
  }
  // The scope goes first, so that no reaction of the test runs while the list is cleaned. The list
  // belongs to the thread and not to the fixture, so keys left in it would show up in the next
  // test.
  void TearDown() override {
    scope.dispose();  // reactions of the test go with it
    typed::install_store(previous);
    for (const auto& key : typed::persistence_failures().get_untracked())
      typed::note_persistence(key, true);
  }
  std::shared_ptr<PickyStore> store;
  std::shared_ptr<Store> previous;
  qiv_reactive::Scope scope = qiv_reactive::Scope::child();
};

}  // namespace

TEST_F(Typed, EncodesAndDecodesThroughTheInstalledStore) {
  EXPECT_TRUE(typed::set<std::int32_t>("n", -5));
  EXPECT_TRUE(typed::set("b", true));
  EXPECT_TRUE(typed::set("d", 0.25));
  EXPECT_TRUE(typed::set("s", "hello"));
  // Reading the inner store bypasses decoding and shows the stored text itself.
  EXPECT_EQ(store->inner.get("n"), "-5");
  EXPECT_EQ(store->inner.get("b"), "true");
  EXPECT_EQ(typed::get<std::int32_t>("n"), -5);
  EXPECT_EQ(typed::get<bool>("b"), true);
  EXPECT_EQ(typed::get<double>("d"), 0.25);
  EXPECT_EQ(typed::get<std::string>("s"), "hello");
  // A text of another type reads as nothing and stays as it is.
  EXPECT_EQ(typed::get<std::uint32_t>("n"), std::nullopt);
  EXPECT_EQ(store->inner.get("n"), "-5");
  EXPECT_EQ(typed::get<bool>("missing"), std::nullopt);
  EXPECT_EQ(typed::installed_store(), store);
}

TEST_F(Typed, RefusedWritesAreWarnedAndListedUntilAWriteSucceeds) {
  store->refused = {"zeta", "alpha"};
  EXPECT_FALSE(typed::set("zeta", 1.5));
  EXPECT_FALSE(typed::set("alpha", false));
  EXPECT_FALSE(typed::set("zeta", 2.5));
  // The keys failed in the order zeta, alpha, zeta; the list is sorted and holds zeta once.
  EXPECT_EQ(typed::persistence_failures().get_untracked(),
            (std::vector<std::string>{"alpha", "zeta"}));
  // Each of the three refusals is logged, including the second one for zeta, which adds nothing to
  // the list.
  ASSERT_EQ(captured_warnings().size(), 3u);
  EXPECT_EQ(
      captured_warnings()[0],
      "WARN  qiv_part_preferences::typed: qiv-part-preferences: the store refused to write `zeta`; "
      "the value will not survive a relaunch");

  store->refused.erase("zeta");
  EXPECT_TRUE(typed::set("zeta", 3.5));
  // A successful write takes its own key off the list and leaves alpha, which is still refused.
  EXPECT_EQ(typed::persistence_failures().get_untracked(), std::vector<std::string>{"alpha"});
}

TEST_F(Typed, NotePersistenceWritesTheListOnlyWhenItChanges) {
  auto failures = typed::persistence_failures();
  int runs = 0;
  // An effect created inside enter belongs to the fixture's scope, so TearDown ends it.
  scope.enter([&] {
    qiv_reactive::Effect watch([&] {
      failures.get();
      ++runs;
    });
  });
  qiv_reactive::flush_sync();
  // Counting from here leaves the effect's first run out of the comparisons.
  const int initial = runs;

  typed::note_persistence("k", false);
  qiv_reactive::flush_sync();
  typed::note_persistence("k", false);  // already listed: no write
  // Without a flush between the steps, several writes could merge into one run and hide a needless
  // one.
  qiv_reactive::flush_sync();
  EXPECT_EQ(failures.get_untracked(), std::vector<std::string>{"k"});
  EXPECT_EQ(runs, initial + 1);

  typed::note_persistence("other", true);  // not listed: no write
  qiv_reactive::flush_sync();
  EXPECT_EQ(runs, initial + 1);
  typed::note_persistence("k", true);
  qiv_reactive::flush_sync();
  EXPECT_TRUE(failures.get_untracked().empty());
  // Two changes, adding k and taking it off, give two runs; the other two calls add none.
  EXPECT_EQ(runs, initial + 2);
}

// note_persistence reads the list inside the reaction. If that read were tracked, listing the key
// afterwards would run the reaction again and raise the count.
TEST_F(Typed, NotePersistenceInsideAReactionDoesNotSubscribeIt) {
  int runs = 0;
  scope.enter([&] {
    qiv_reactive::Effect reaction([&] {
      ++runs;
      typed::note_persistence("inside", true);
    });
  });
  qiv_reactive::flush_sync();
  const int initial = runs;
  typed::note_persistence("inside", false);
  qiv_reactive::flush_sync();
  EXPECT_EQ(runs, initial);
}

TEST_F(Typed, RemoveCheckedReadsBack) {
  // Writing to the inner store directly sets up the value without passing through the typed layer.
  store->inner.set("k", "v");
  EXPECT_TRUE(typed::remove_checked("k"));
  EXPECT_TRUE(typed::persistence_failures().get_untracked().empty());
  // False here means that there was nothing to remove; the read-back finds no value, so no failure
  // is listed.
  EXPECT_FALSE(typed::remove_checked("never-set"));
  EXPECT_TRUE(typed::persistence_failures().get_untracked().empty());

  store->sticky = true;  // claims success, keeps the value
  store->inner.set("k", "v");
  EXPECT_TRUE(typed::remove_checked("k"));
  // The call returned true, yet the key is listed, because the read-back still found its value.
  EXPECT_EQ(typed::persistence_failures().get_untracked(), std::vector<std::string>{"k"});
}
