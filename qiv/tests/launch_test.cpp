// Launch on the mock backend: step order, DidExit once, QIV_WINDOW, the application name, the
// snapshot request.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "qiv/launch.hpp"
#include "qiv/localization.hpp"
#include "qiv_core/ambient/ambient.hpp"
#include "qiv_core/lifecycle/lifecycle.hpp"
#include "qiv_core/windows/windows.hpp"
#include "qiv_localization/catalog.hpp"
#include "qiv_process/log.hpp"
#include "qiv_process/panic.hpp"
#include "qiv_toolkit_mock/tree.hpp"

namespace {

using qiv_spec::Lifecycle;
using qiv_toolkit_mock::Mock;
namespace lc = qiv_core::lifecycle;

// Holds the captured log lines. The lock is needed because logging may come from more than one
// thread.
struct Lines {
  std::mutex lock;
  std::vector<std::string> lines;
};
Lines& captured() {
  static Lines l;
  return l;
}
// Returns copies made under the lock, so callers can inspect the result while logging goes on.
std::vector<std::string> lines_with(std::string_view needle) {
  std::lock_guard guard(captured().lock);
  std::vector<std::string> out;
  for (auto& l : captured().lines)
    if (l.find(needle) != std::string::npos) out.push_back(l);
  return out;
}

class Launch : public ::testing::Test {
 protected:
  void SetUp() override {
    // A static initializer installs the sink once per process; the captured lines are cleared for
    // each test instead.
    static bool sink = [] {
      qiv_process::set_log_sink([](qiv_process::Level, std::string_view line) {
        std::lock_guard guard(captured().lock);
        captured().lines.emplace_back(line);
      });
      return true;
    }();
    (void)sink;
    {
      std::lock_guard guard(captured().lock);
      captured().lines.clear();
    }
    // Exit is delivered once until reset, so without this a later test in the same process would
    // see no DidExit.
    lc::testing::reset_exit();
    lc::reset_handlers();
    // Starts from empty hooks, not the defaults, so automation and the frame requester stay out of
    // these tests. Launch itself fills in the navigation and menu hooks that a test leaves empty.
    qiv::launch_hooks() = {};
    unsetenv("QIV_WINDOW");
    unsetenv("QIV_SNAPSHOT");
    mock = std::make_shared<Mock>();
  }
  void TearDown() override {
    qiv::launch_hooks() = {};
    lc::reset_handlers();
    qiv_core::prepare_remount();
  }
  void run(qiv_spec::WindowOptions options, qiv::RootFn root = nullptr) {
    // The factory hands over the fixture's own mock, so a test can inspect its windows and
    // recorded operations after launch returns.
    qiv::launch_with<Mock>(std::move(options), std::move(root), [this] { return mock; });
  }
  std::shared_ptr<Mock> mock;
};

// With a log, records when the root piece is built; a null log skips that and only the label is
// produced.
qiv::RootFn label_root(std::vector<std::string>* log) {
  return [log] {
    if (log) log->push_back("build");
    return qiv_core::AnyPiece(qiv_core::piece_fn([](qiv_core::BuildCx& cx) {
      return cx.leaf("qiv.label", qiv_spec::Props::of(qiv_toolkit_mock::TextProps{"hello"}));
    }));
  };
}

// Every observable step appends its name to one log, which is then compared as a whole, so a
// missing, repeated or misplaced step fails the test.
TEST_F(Launch, RunsItsStepsInOrder) {
  std::vector<std::string> log;
  auto& h = qiv::launch_hooks();
  h.init_automation = [&] { log.push_back("automation"); };
  h.install_frame_requester = [&] { log.push_back("frame-requester"); };
  h.install_dock_menu = [&] { log.push_back("dock-menu"); };
  h.install_route_notifier = [&] { log.push_back("route-notifier"); };
  h.launch_deep_link = [&]() -> std::optional<std::string> {
    log.push_back("deep-link");
    return std::nullopt;
  };
  lc::on_lifecycle(Lifecycle::WillLaunch, [&] { log.push_back("WillLaunch"); });
  lc::on_lifecycle(Lifecycle::DidLaunch, [&] {
    log.push_back("DidLaunch");
    EXPECT_TRUE(qiv_core::has_tree());
    auto primary = qiv_core::windows::initial_window();
    ASSERT_TRUE(primary.has_value());
    // The size class came from the content size before the piece was built.
    EXPECT_EQ(qiv_core::window_size_class_untracked(primary->root()),
              (qiv_spec::SizeClass{qiv_core::width_class_for(640), qiv_core::height_class_for(480)}));
  });
  lc::on_lifecycle(Lifecycle::DidExit, [&] { log.push_back("DidExit"); });
  mock->set_locale_hints({"fr-CA", "de"});

  qiv_spec::WindowOptions options;
  options.size = {640, 480};
  options.localization = [&] { log.push_back("localization"); };
  options.title_fn = [&] {
    log.push_back("title");
    return std::string("Atlas");
  };
  // Calls launch_with directly instead of run(), so that the factory can log the moment the
  // backend is created.
  qiv::launch_with<Mock>(std::move(options), label_root(&log), [&] {
    log.push_back("backend");
    return mock;
  });

  // The backend precedes localization because it supplies the locale hints, and the title follows
  // localization. From "dock-menu" to "deep-link" the entries mirror the order in after_build.
  std::vector<std::string> expected{"automation", "backend",        "localization", "title",
                                    "frame-requester", "WillLaunch", "build",   "dock-menu",
                                    "route-notifier",  "DidLaunch",  "deep-link", "DidExit"};
  EXPECT_EQ(log, expected);
  EXPECT_EQ(qiv_localization::launch_locales(), (std::vector<std::string>{"fr-CA", "de"}));
  EXPECT_EQ(qiv_core::toolkit_key(), "mock");
  EXPECT_EQ(qiv_core::backend_name(), "mock");
  // The title named the application, and the piece was built into the primary window.
  auto launch = qiv_core::windows::launch_options();
  ASSERT_TRUE(launch);
  // No app_name was given, so this one was taken from the title that title_fn returned.
  EXPECT_EQ(launch->app_name, "Atlas");
  ASSERT_EQ(mock->count("open_window"), 1u);
  EXPECT_EQ(mock->ops("open_window")[0].text, "Atlas");
  EXPECT_EQ(mock->count("run"), 1u);
  const auto& window = mock->windows().begin()->second;
  ASSERT_EQ(window.content->children.size(), 1u);  // the root piece fills the window
  EXPECT_EQ(window.content->children[0]->frame, qiv_geometry::Rect::from_xywh(0, 0, 640, 480));
  EXPECT_EQ(lines_with("Clean exit for Atlas (").size(), 1u);
}

// A failing handler ends its phase's delivery (contained, no log line); launch carries on.
TEST_F(Launch, AnUnmatchedDeepLinkIsLoggedQuotedAndEscaped) {
  // The value holds a real quote and a real line break, so printed raw it would start a second
  // line that looks like a log entry of its own.
  setenv("QIV_DEEPLINK", "x\"\n[warn] forged", 1);
  run({});
  unsetenv("QIV_DEEPLINK");
  auto warned = lines_with("launch deep link ");
  ASSERT_EQ(warned.size(), 1u);
  // In the log the quote appears as \" and the break as \n, which keeps the whole link inside one
  // quoted line.
  EXPECT_NE(warned[0].find("launch deep link \"x\\\"\\n[warn] forged\" did not match a route"), std::string::npos)
      << warned[0];
}

TEST_F(Launch, AFailingLifecycleHandlerIsContained) {
  std::vector<std::string> order;
  // The counter is shared by the whole process, so the test compares against its value beforehand.
  auto before = qiv_core::containment::counters().lifecycle;
  lc::on_lifecycle(Lifecycle::WillLaunch, [&] {
    order.push_back("first");
    qiv_process::panic("qiv-test: boom");
  });
  lc::on_lifecycle(Lifecycle::WillLaunch, [&] { order.push_back("second"); });
  lc::on_lifecycle(Lifecycle::DidLaunch, [&] { order.push_back("DidLaunch"); });
  run({});
  // The panic in the first handler skips the second one for the same phase, but the next phase is
  // still delivered.
  EXPECT_EQ(order, (std::vector<std::string>{"first", "DidLaunch"}));
  EXPECT_EQ(qiv_core::containment::counters().lifecycle, before + 1);
  EXPECT_TRUE(lines_with("qiv-test: boom").empty());
}

TEST_F(Launch, DeliversDidExitOnce) {
  int exits = 0;
  lc::on_lifecycle(Lifecycle::DidExit, [&] { ++exits; });
  run({});
  // The launch has already delivered DidExit, so this extra dispatch must reach no handler and log
  // no second exit line.
  lc::dispatch_lifecycle(Lifecycle::DidExit);
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(lines_with("Clean exit for").size(), 1u);
}

TEST_F(Launch, EmptyTitleLeavesTheNameAbsent) {
  qiv_spec::WindowOptions options;
  options.title = "";
  run(options);
  // An empty title gives no name to copy, and the exit line then says "the app" instead.
  EXPECT_FALSE(qiv_core::windows::launch_options()->app_name.has_value());
  EXPECT_EQ(lines_with("Clean exit for the app (").size(), 1u);
}

TEST_F(Launch, AppliesQivWindowWhenItParses) {
  struct Case {
    const char* value;
    qiv_geometry::Size size;
  };
  // The first two values parse, the second despite its spaces. A missing height, a zero, a
  // negative number and plain letters each leave the configured 300 by 200 in place.
  for (const Case& c : {Case{"1024x768", {1024, 768}}, Case{" 800 x 600 ", {800, 600}}, Case{"800", {300, 200}},
                        Case{"0x600", {300, 200}}, Case{"-5x300", {300, 200}}, Case{"axb", {300, 200}}}) {
    SCOPED_TRACE(c.value);
    // Called by hand to give each value a fresh mock and a reset exit state. It must come before
    // setenv, because SetUp clears QIV_WINDOW.
    SetUp();
    setenv("QIV_WINDOW", c.value, 1);
    qiv_spec::WindowOptions options;
    options.size = {300, 200};
    run(options);
    ASSERT_EQ(mock->windows().size(), 1u);
    EXPECT_EQ(mock->windows().begin()->second.options.size, c.size);
    TearDown();
  }
  unsetenv("QIV_WINDOW");
}

TEST_F(Launch, SnapshotRequestSavesAPngAndQuits) {
  // The process id keeps test runs in parallel from sharing a file, and removing any leftover
  // makes sure the bytes read later come from this run.
  auto path = std::filesystem::temp_directory_path() / ("qiv-launch-snapshot-" + std::to_string(getpid()) + ".png");
  std::filesystem::remove(path);
  setenv("QIV_SNAPSHOT", path.c_str(), 1);
  int terminating = 0;
  lc::on_lifecycle(Lifecycle::WillTerminate, [&] { ++terminating; });
  // The mock's clock moves only by hand: advance it from inside the run, as the event loop would.
  lc::on_lifecycle(Lifecycle::DidLaunch, [&] { mock->post([&] { mock->advance(1000); }); });
  run({}, label_root(nullptr));
  unsetenv("QIV_SNAPSHOT");
  EXPECT_TRUE(mock->quit_requested());
  // The quit that follows the snapshot goes through the normal termination phase, delivered once.
  EXPECT_EQ(terminating, 1);
  std::ifstream in(path, std::ios::binary);
  // Starts as eight zero bytes, so a missing or short file cannot match the PNG signature compared
  // below.
  std::string head(8, '\0');
  in.read(head.data(), 8);
  EXPECT_EQ(head, std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(lines_with("snapshot saved to " + path.string()).size(), 1u);
  std::filesystem::remove(path);
}

}  // namespace

namespace qiv {
namespace {

// The localization step lays the interface out in the negotiated locale's direction.
TEST(Localized, SetsTheDirectionOfTheNegotiatedLocale) {
  // Clears the locale setting so that the hints set below decide the result.
  unsetenv("QIV_LOCALE");
  const std::vector<std::string> arabic{"ar-EG"}, english{"en-US"};
  qiv_localization::set_launch_locales(arabic);
  // The second pair of parentheses runs the returned step at once, as launch would.
  localized(qiv_localization::core_catalog())();
  EXPECT_TRUE(qiv_core::is_rtl());
  // Going back to English checks that the step also clears the right-to-left direction, not just
  // sets it.
  qiv_localization::set_launch_locales(english);
  localized(qiv_localization::core_catalog())();
  EXPECT_FALSE(qiv_core::is_rtl());
}

}  // namespace
}  // namespace qiv
