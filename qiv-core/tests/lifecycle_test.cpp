// Lifecycle handlers, their delivery and the exit summary.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>

#include "qiv_core/lifecycle/lifecycle.hpp"
#include "qiv_reactive/effect.hpp"
#include "qiv_reactive/signal.hpp"
#include "qiv_process/testing/log_lines.hpp"

namespace {

using qiv_spec::Lifecycle;
namespace lc = qiv_core::lifecycle;

// Handlers are registered with the process and not with a test, so each test starts by dropping
// them and resetting the exit state. They are dropped again afterwards because they capture locals
// of the test body by reference, and those are gone by then.
class LifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lc::reset_handlers();
    lc::testing::reset_exit();
  }
  void TearDown() override { lc::reset_handlers(); }
  qiv_process::testing::LineCapture& log = qiv_process::testing::capture_log();
};

// The effect runs once when it is created and sees 0. Both handlers then write inside one batch,
// so it runs once more and sees only 2; with a flush per handler, 1 would appear as well. The
// handler of the other phase must stay silent.
TEST_F(LifecycleTest, RunsHandlersInOrderInsideOneBatch) {
  qiv_reactive::Signal<int> value(0);
  std::vector<int> seen;
  qiv_reactive::Effect effect([&] { seen.push_back(value.get()); });
  std::vector<std::string> order;
  lc::on_lifecycle(Lifecycle::DidBecomeActive, [&] {
    order.push_back("a");
    value.set(1);
  });
  lc::on_lifecycle(Lifecycle::DidBecomeActive, [&] {
    order.push_back("b");
    value.set(2);
  });
  lc::on_lifecycle(Lifecycle::WillResignActive, [&] { order.push_back("other"); });
  lc::dispatch_lifecycle(Lifecycle::DidBecomeActive);
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(seen, (std::vector<int>{0, 2}));  // one flush at the end
}

// Two handlers on one undelivered phase and two calls to the check still produce a single line.
// DidLaunch is supported and so adds none.
TEST_F(LifecycleTest, WarnsOncePerUnsupportedPhase) {
  lc::on_lifecycle(Lifecycle::DidEnterBackground, [] {});
  lc::on_lifecycle(Lifecycle::DidEnterBackground, [] {});
  lc::on_lifecycle(Lifecycle::DidLaunch, [] {});
  lc::warn_unsupported_registrations();
  lc::warn_unsupported_registrations();
  auto lines = log.lines_with("never delivers");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("WARN  qiv_core::lifecycle: "), std::string::npos);
  EXPECT_NE(lines[0].find("DidEnterBackground"), std::string::npos);
  EXPECT_TRUE(lc::lifecycle_supported(Lifecycle::DidLaunch));
  EXPECT_FALSE(lc::lifecycle_supported(Lifecycle::DidReceiveMemoryWarning));
}

// The second dispatch must neither run the handler again nor log another summary.
TEST_F(LifecycleTest, DidExitActsOnce) {
  int exits = 0;
  lc::on_lifecycle(Lifecycle::DidExit, [&] { ++exits; });
  lc::note_launch("Atlas", std::string("2.1"));
  lc::dispatch_lifecycle(Lifecycle::DidExit);
  lc::dispatch_lifecycle(Lifecycle::DidExit);
  EXPECT_EQ(exits, 1);
  auto lines = log.lines_with("Clean exit for");
  ASSERT_EQ(lines.size(), 1u);
  // Only the last digit of the uptime is left open, so the test has to get here within ten seconds
  // of `note_launch`. Build kind and memory figure vary between runs and are matched by shape.
  std::regex shape(R"(INFO  qiv_core::lifecycle: Clean exit for Atlas v2\.1 \((release|debug)\) after 00:00:0\d\. )"
                   R"(Memory usage: \d+\.\d\d MB)");
  EXPECT_TRUE(std::regex_match(lines[0], shape)) << lines[0];
}

// The version given at launch comes first, then the environment variable, then no version at all.
// An empty string counts as absent in both places, and an empty name becomes "the app".
TEST_F(LifecycleTest, SummaryVersionFallsBackToTheEnvironment) {
  setenv("QIV_APP_VERSION", "9.9", 1);
  lc::note_launch("", std::nullopt);
  EXPECT_NE(lc::exit_summary().find("Clean exit for the app v9.9 ("), std::string::npos);
  lc::note_launch("Atlas", std::string(""));
  EXPECT_NE(lc::exit_summary().find("Clean exit for Atlas v9.9 ("), std::string::npos);
  setenv("QIV_APP_VERSION", "", 1);
  EXPECT_NE(lc::exit_summary().find("Clean exit for Atlas ("), std::string::npos);
  // The variable belongs to the whole process, so it is removed before later tests can read it.
  unsetenv("QIV_APP_VERSION");
  EXPECT_NE(lc::exit_summary("Memory profile: x").find(" MB. Memory profile: x"), std::string::npos);
}

// Hours are not folded into days and may grow past two digits: 360059 seconds give 100:00:59.
TEST_F(LifecycleTest, FormatsUptime) {
  EXPECT_EQ(lc::format_uptime(0), "00:00:00");
  EXPECT_EQ(lc::format_uptime(3661), "01:01:01");
  EXPECT_EQ(lc::format_uptime(100 * 3600 + 59), "100:00:59");
}

// The two dispatches stand for two sources that may both announce the end of one run. WillLaunch
// arms the phase again, so the count goes from 1 to 2 and not to 3.
TEST_F(LifecycleTest, WillTerminateActsOncePerRun) {
  int terminating = 0;
  lc::on_lifecycle(Lifecycle::WillTerminate, [&] { ++terminating; });
  lc::dispatch_lifecycle(Lifecycle::WillTerminate);  // the engine's quit
  lc::dispatch_lifecycle(Lifecycle::WillTerminate);  // the backend's shutdown
  EXPECT_EQ(terminating, 1);
  lc::dispatch_lifecycle(Lifecycle::WillLaunch);  // a new run
  lc::dispatch_lifecycle(Lifecycle::WillTerminate);
  EXPECT_EQ(terminating, 2);
}

// The exit hook runs after the main thread's thread-locals are gone: it must still log the
// summary, skip the handlers it can no longer reach, and not crash.
TEST(LifecycleExitHook, DeliversAtProcessExit) {
  // In this style the child process starts the test binary afresh instead of continuing from a
  // fork of the current state, so threads of earlier tests cannot disturb it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The statement runs in the child, whose exit code must be 0 and whose stderr must contain the
  // summary. It resets the exit state itself because this test does not use the fixture.
  EXPECT_EXIT(
      {
        lc::testing::reset_exit();
        lc::note_launch("Hooked", std::nullopt);
        lc::on_lifecycle(Lifecycle::DidExit, [] { std::fputs("handler ran\n", stderr); });
        lc::deliver_exit_at_process_exit();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "Clean exit for Hooked \\(");
}

}  // namespace
