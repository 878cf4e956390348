// The window registry on the mock backend: quitting after the last primary window, close
// requests, tear-down order at termination, preferences, remembered frames and focus.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "qiv_core/build/any_piece.hpp"
#include "qiv_core/lifecycle/lifecycle.hpp"
#include "qiv_core/lifecycle/posters.hpp"
#include "qiv_core/windows/frames.hpp"
#include "qiv_core/windows/windows.hpp"
#include "qiv_process/panic.hpp"
#include "qiv_process/testing/log_lines.hpp"
#include "support/tree_fixture.hpp"

namespace {

using namespace qiv_core;
using qiv_spec::Lifecycle;
using qiv_toolkit_mock::Mock;
namespace ev = qiv_spec::ev;
namespace lc = qiv_core::lifecycle;

AnyPiece label(std::string text) {
  return AnyPiece(piece_fn([text](BuildCx& cx) {
    return cx.leaf("qiv.label", qiv_spec::Props::of(qiv_toolkit_mock::TextProps{text}));
  }));
}

// Every test starts with one adopted primary window, whose root is the fixture's root, and with
// posters that queue work on the mock. Posted work therefore runs only when a test calls
// run_posted.
class Windows : public testing_support::TreeFixture {
 protected:
  void SetUp() override {
    TreeFixture::SetUp();
    // Windows, hooks, handlers and posters are process-wide, so state left by an earlier test
    // would leak into this one unless it is reset first.
    windows::reset_windows();
    windows::hooks() = {};
    lc::reset_handlers();
    lc::testing::reset_exit();
    lc::dispatch_lifecycle(Lifecycle::WillLaunch);  // a new run
    install_mock_posters();
    // The process id keeps test processes that run at the same time out of each other's directory.
    config = std::filesystem::temp_directory_path() / ("qiv-windows-" + std::to_string(getpid()));
    std::filesystem::remove_all(config);
    // Set before any window opens, so that remembered frames are kept apart from the user's real
    // configuration.
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    windows::set_launch_options(qiv_spec::WindowOptions{});
    // The adopted window gets its own child scope, so it can be torn down without disposing the
    // root scope.
    windows::adopt_initial_window(root, qiv_reactive::Scope::create_child(qiv_reactive::Scope::root()));
  }
  void TearDown() override {
    windows::hooks() = {};
    windows::reset_windows();
    lc::reset_handlers();
    lc::clear_posters();
    unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(config);
    TreeFixture::TearDown();
  }
  void install_mock_posters() {
    // The posters are global and may outlive the mock. A weak pointer avoids keeping it alive, and
    // a task posted after it is gone is dropped.
    std::weak_ptr<Mock> weak = mock;
    lc::install_posters([weak](qiv_reactive::PostedTask t) { if (auto m = weak.lock()) m->post(std::move(t)); },
                        [weak](std::uint32_t ms, qiv_reactive::PostedTask t) {
                          if (auto m = weak.lock()) m->post_delayed(ms, std::move(t));
                        });
  }
  void policy(std::uint8_t p) {
    windows::hooks().keep_running_policy = [p] { return p; };
  }
  windows::WindowHandle open_prefs() {
    // Registration has to come first: open_preferences returns false without it, as
    // PreferencesOpenOnceAndWarnWithoutRegistration checks.
    windows::register_preferences([] { return label("prefs"); }, qiv_spec::WindowOptions{});
    EXPECT_TRUE(windows::open_preferences());
    auto prefs = windows::window_by_key("qiv.preferences");
    EXPECT_TRUE(prefs);
    return *prefs;
  }
  // The user closes a window: the backend reports it closing, then the posted tear-down runs.
  void user_close(RNode window) {
    mock->emit(to_node_id(window), ev::WindowClosing{});
    mock->run_posted();
  }
  std::filesystem::path config;
};

TEST_F(Windows, ClosingTheLastPrimaryWindowQuitsOnlyUnderPolicyTwo) {
  for (std::uint8_t p : {0, 1, 2}) {
    SCOPED_TRACE(int(p));
    // The first round uses the fixture that the framework set up. Later rounds rebuild it by hand,
    // because the round before has closed the primary window.
    if (p > 0) {
      TearDown();
      SetUp();
    }
    policy(p);
    std::vector<std::string> order;
    auto prefs = open_prefs();
    prefs.on_close([&] { order.push_back("prefs closed"); });
    lc::on_lifecycle(Lifecycle::WillTerminate, [&] { order.push_back("terminate"); });
    user_close(root);
    EXPECT_FALSE(windows::initial_window());
    if (p == 2) {
      // The preferences window is not primary, so it does not keep the application running. It is
      // closed before the terminate handlers run.
      EXPECT_EQ(order, (std::vector<std::string>{"prefs closed", "terminate"}));
      EXPECT_EQ(windows::open_window_count(), 0u);
      EXPECT_TRUE(mock->quit_requested());
    } else {
      // Under policies 0 and 1 the application goes on without a primary window, and the
      // preferences stay open.
      EXPECT_TRUE(order.empty());
      EXPECT_TRUE(prefs.is_open());
      EXPECT_FALSE(mock->quit_requested());
    }
  }
}

TEST_F(Windows, ClosingOneOfTwoPrimaryWindowsDoesNotQuit) {
  policy(2);
  windows::register_new_window([] { return label("doc"); });
  auto second = windows::open_new_window();
  ASSERT_TRUE(second);
  EXPECT_EQ(windows::primary_window_count(), 2u);
  // One primary window is left after this close, so even policy 2 does not quit. Closing the
  // second brings the count to zero.
  user_close(root);
  EXPECT_FALSE(mock->quit_requested());
  user_close(second->root());
  EXPECT_TRUE(mock->quit_requested());
}

TEST_F(Windows, ACloseRequestHandlerVetoesAndRunsOnceOnTheMainThread) {
  auto primary = *windows::initial_window();
  int asked = 0;
  primary.set_close_request_handler([&] { ++asked; });
  // False tells the backend to keep the window open. The handler itself only gets notified, and
  // its lambda returns nothing.
  EXPECT_FALSE(windows::native_close_requested(root));
  EXPECT_EQ(asked, 0);  // posted, not run inside the backend's callback
  mock->run_posted();
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(primary.is_open());
  // Without a handler nothing holds the close back, so the same request now returns true.
  primary.set_close_request_handler(nullptr);
  EXPECT_TRUE(windows::native_close_requested(root));
  EXPECT_TRUE(windows::native_close_requested_id(qiv_spec::NodeId::none()));  // the primary by its backend name
}

TEST_F(Windows, AFailureWhileAskingStillLetsTheWindowClose) {
  auto& log = qiv_process::testing::capture_log();
  auto primary = *windows::initial_window();
  primary.set_close_request_handler([] {});
  // This poster fails at the moment the close request tries to queue the handler.
  lc::install_posters([](qiv_reactive::PostedTask) { qiv_process::panic("qiv-test: posting failed"); },
                      [](std::uint32_t, qiv_reactive::PostedTask) {});
  // If the handler can't be asked, the answer falls back to true, so a broken poster can't leave a
  // window that refuses to close.
  EXPECT_TRUE(windows::native_close_requested(root));
  // The failure is caught and logged once instead of reaching the backend's callback.
  EXPECT_EQ(log.lines_with("qiv-test: posting failed").size(), 1u);
  // Puts working posters back before the fixture is torn down.
  install_mock_posters();
}

TEST_F(Windows, BackendTerminationTearsWindowsDownBeforeTheHandlers) {
  std::vector<std::string> order;
  auto prefs = open_prefs();
  prefs.on_close([&] { order.push_back("prefs closed"); });
  windows::initial_window()->on_close([&] { order.push_back("primary closed"); });
  lc::on_lifecycle(Lifecycle::WillTerminate, [&] { order.push_back("terminate"); });
  // The backend ends the application without the engine's quit (its shutdown reports it).
  lc::dispatch_lifecycle(Lifecycle::WillTerminate);
  // Both windows, the primary first, run their close callbacks before the handler, so a terminate
  // handler finds no open window.
  EXPECT_EQ(order, (std::vector<std::string>{"primary closed", "prefs closed", "terminate"}));
  EXPECT_EQ(windows::open_window_count(), 0u);
}

TEST_F(Windows, PreferencesOpenOnceAndWarnWithoutRegistration) {
  auto& log = qiv_process::testing::capture_log();
  // These calls must come before open_prefs, which registers the preferences and would hide the
  // warning.
  EXPECT_FALSE(windows::open_preferences());
  EXPECT_EQ(log.lines_with("WARN  qiv_core::windows: open_preferences without register_preferences — ignored").size(),
            1u);
  EXPECT_FALSE(windows::open_about());
  EXPECT_EQ(log.lines_with("open_about without register_about — ignored").size(), 1u);
  EXPECT_FALSE(windows::check_for_updates());
  auto prefs = open_prefs();
  EXPECT_EQ(windows::window_kind_of(prefs.root()), 1);
  // Moves the focus away, so that the second open_preferences has something to bring back.
  windows::initial_window()->focus();
  EXPECT_TRUE(windows::open_preferences());
  EXPECT_EQ(windows::open_window_count(), 2u);
  // The count stays at two: the second call focused the existing window instead of opening
  // another.
  EXPECT_EQ(mock->count("open_window"), 2u);  // the fixture's primary and the preferences
  EXPECT_EQ(windows::focused_root(), prefs.root());
  EXPECT_EQ(mock->ops("focus_window").back().node, to_node_id(prefs.root()));
}

TEST_F(Windows, RemembersFramesAcrossRuns) {
  // Stands in for an earlier run. The last argument is the maximized flag, which comes back below
  // as the window state.
  frames::save("Doc", qiv_geometry::Rect::from_xywh(10, 20, 800, 600), true);
  qiv_spec::WindowOptions options;
  // The key under which the frame is looked up on opening and saved again on tear-down.
  options.frame_memory = "Doc";
  auto doc = windows::open_window([] { return label("doc"); }, options);
  ASSERT_TRUE(doc);
  const auto* w = mock->window(to_node_id(doc->root()));
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->frame, qiv_geometry::Rect::from_xywh(10, 20, 800, 600));
  EXPECT_EQ(w->state, qiv_spec::WindowState::Maximized);
  EXPECT_EQ(doc->state(), qiv_spec::WindowState::Maximized);

  // Tear-down remembers the frame the window has then.
  doc->set_state(qiv_spec::WindowState::Normal);
  doc->set_frame(qiv_geometry::Rect::from_xywh(30, 40, 500, 400));
  user_close(doc->root());
  EXPECT_EQ(frames::load("Doc"), (frames::Line{"Doc", qiv_geometry::Rect::from_xywh(30, 40, 500, 400), false}));
}

TEST_F(Windows, AFrameOffEveryScreenIsNotApplied) {
  qiv_spec::Monitor m;
  m.frame = qiv_geometry::Rect::from_xywh(0, 0, 1000, 800);
  mock->set_monitors({m});
  // The monitor ends at x = 1000 and the frame starts at 937, so 1000 - 937 = 63 of its 400 points
  // are visible, which is too little to restore it.
  frames::save("Doc", qiv_geometry::Rect::from_xywh(937, 0, 400, 300), false);  // 63 points across
  qiv_spec::WindowOptions options;
  options.size = {320, 240};
  options.frame_memory = "Doc";
  auto doc = windows::open_window([] { return label("doc"); }, options);
  // The saved frame is dropped as a whole, size included: the window gets the 320 by 240 from its
  // options.
  EXPECT_EQ(mock->window(to_node_id(doc->root()))->frame, qiv_geometry::Rect::from_xywh(0, 0, 320, 240));
}

TEST_F(Windows, FocusFollowsTheBackendAndTheCurrentWindowPrefersTheBuildingOne) {
  windows::register_new_window([] {
    // While the content is built, the new window is the current one.
    EXPECT_EQ(windows::current_window()->root(), *windows::building_window());
    return label("doc");
  });
  auto doc = *windows::open_new_window();
  auto revision = windows::focus_revision().get_untracked();
  // Opening a window focuses it in the registry at once, before any WindowKey event has been
  // emitted.
  EXPECT_EQ(windows::focused_root(), doc.root());
  mock->emit(to_node_id(root), ev::WindowKey{true});
  EXPECT_EQ(windows::focused_root(), root);
  // The revision grows with a focus change, so code that reads the signal can react to it.
  // get_untracked reads it without subscribing.
  EXPECT_GT(windows::focus_revision().get_untracked(), revision);
  mock->emit(to_node_id(root), ev::WindowKey{false});
  // When the focused window loses the key and no other gains it, no window is focused; the
  // registry does not fall back to doc.
  EXPECT_EQ(windows::focused_root(), std::nullopt);
  mock->emit(to_node_id(doc.root()), ev::WindowStateChanged{qiv_spec::WindowState::Minimized});
  EXPECT_EQ(doc.state(), qiv_spec::WindowState::Minimized);
  doc.close();
  // close only sends the request to the backend. The handle stays open until WindowClosing arrives
  // and the posted tear-down has run.
  EXPECT_EQ(mock->count("close_window"), 1u);
  EXPECT_TRUE(doc.is_open());  // until the backend reports the close
  user_close(doc.root());
  EXPECT_FALSE(doc.is_open());
  doc.focus();  // a gone window: no-op
  // The count covers the whole test, so opening the window did not go through this operation
  // either.
  EXPECT_EQ(mock->count("focus_window"), 0u);
}

TEST_F(Windows, MonitorsFallBackToASyntheticOne) {
  with_tree([](TreeOps& t) { t.layout_if_needed(); });
  auto list = windows::monitors();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_TRUE(list[0].primary);
  // The synthetic monitor reserves no space for bars or docks, so its work area is the full frame.
  EXPECT_EQ(list[0].frame, list[0].work_area);
}

}  // namespace
