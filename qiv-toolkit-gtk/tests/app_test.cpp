// The application: the main thread rule, posting from any thread, run and keep-running, and
// the guard's neutral answers when a callback fails.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include <atomic>
#include <thread>

#include "qiv_core/ambient/ambient.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_process/env.hpp"
#include "qiv_process/ffi_guard.hpp"
#include "qiv_process/panic.hpp"
#include "qiv_toolkit_gtk/tree.hpp"
#include "support/harness.hpp"
#include "theme.hpp"

namespace qiv_toolkit_gtk::testing {
namespace {

using qiv_spec::NodeId;
namespace ev = qiv_spec::ev;

class GtkApp : public GtkTest {};

std::string failure_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

TEST_F(GtkApp, OnlyTheMainThreadMayUseTheBackend) {
  std::string realize_error, create_error;
  std::thread worker([&] {
    realize_error = failure_of([&] { gtk->realize(NodeId(1), "qiv.label", {}, {}); });
    create_error = failure_of([] { Gtk other; });
  });
  worker.join();
  EXPECT_EQ(realize_error, messages::kRunsOnMain);
  EXPECT_EQ(create_error, messages::kMustStartOnMain);
}

TEST_F(GtkApp, TasksPostedFromAnyThreadRunInPostingOrder) {
  std::vector<int> order;
  std::thread worker([&] {
    for (int i = 0; i < 100; ++i) gtk->post([&order, i] { order.push_back(i); });
    gtk->post_delayed(0, [&order] { order.push_back(100); });
  });
  worker.join();
  ASSERT_TRUE(pump_gtk_until([&] { return order.size() == 101; }));
  for (int i = 0; i <= 100; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

TEST_F(GtkApp, ATaskPostedByATaskRunsOnTheNextTurn) {
  std::vector<int> order;
  gtk->post([&] {
    order.push_back(1);
    gtk->post([&] { order.push_back(3); });
  });
  gtk->post([&] { order.push_back(2); });
  ASSERT_TRUE(pump_gtk_until([&] { return order.size() == 3; }));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(GtkApp, FailingCallbacksAreContainedWithNeutralAnswers) {
  std::atomic<int> recovered = 0;
  qiv_process::set_recovery_hook([&] { ++recovered; });
  auto button = make("qiv.button", {}, 3);
  int delivered = 0;
  gtk->set_event_sink([&](NodeId, qiv_spec::Event) {
    ++delivered;
    qiv_process::panic("qiv: handler failed");
  });
  g_signal_emit_by_name(button.get(), "clicked");  // must not unwind into GTK
  g_signal_emit_by_name(button.get(), "clicked");
  EXPECT_EQ(delivered, 2);
  EXPECT_EQ(recovered.load(), 2);
  // A failing close-request handler answers "don't stop": the window closes.
  // The engine still hears of the close, so its records go with the window.
  auto root = gtk->open_window(NodeId(60), {}, true);
  std::vector<NodeId> closing;
  gtk->set_event_sink([&](NodeId n, qiv_spec::Event e) {
    if (e.is<qiv_spec::ev::WindowClosing>()) closing.push_back(n);
  });
  gtk->set_close_request_handler([](NodeId) -> bool { throw qiv_process::Panic("qiv: close failed"); });
  gtk->close_window(NodeId(60));
  EXPECT_TRUE(pump_gtk_until([&] { return gtk->window_record(NodeId(60))->window == nullptr; }));
  EXPECT_EQ(closing, std::vector<NodeId>{NodeId(60)});
  EXPECT_EQ(recovered.load(), 3);
  // A failing posted task does not stop the ones after it.
  bool later = false;
  gtk->post([] { qiv_process::panic("qiv: task failed"); });
  gtk->post([&] { later = true; });
  EXPECT_TRUE(pump_gtk_until([&] { return later; }));
  qiv_process::set_recovery_hook(nullptr);
}

TEST_F(GtkApp, SnapshotsNeedWindowContent) {
  EXPECT_EQ(gtk->snapshot_window().error(), "no window content");
  EXPECT_EQ(gtk->snapshot_window_chrome().error(), "no window content");
}

TEST_F(GtkApp, ClosingThePrimaryWindowEndsTheRunUnlessKeptRunning) {
  for (bool keep : {false, true}) {
    log->events.clear();
    gtk->set_keep_running(keep);
    bool started = false;
    qiv_spec::WindowOptions options;
    options.title = "Run test";
    gtk->run(
        [&] {
          started = true;
          EXPECT_TRUE(gtk->primary_content());
          gtk->post([&] { gtk_window_close(GTK_WINDOW(gtk->primary_window())); });
          // Kept running, the loop only ends when asked to.
          if (keep) gtk->post_delayed(50, [&] { gtk->quit_app(); });
        },
        options);
    EXPECT_TRUE(started);
    std::size_t closing = 0;
    for (const auto& [node, e] : log->events) closing += e.is<ev::WindowClosing>() && node == NodeId::none();
    EXPECT_EQ(closing, keep ? 1u : 0u) << keep;
    std::size_t exits = 0;
    for (const auto& [node, e] : log->events)
      if (const auto* l = e.get<ev::Lifecycle>()) exits += l->phase == qiv_spec::Lifecycle::DidExit;
    EXPECT_EQ(exits, 1u);
  }
}

TEST_F(GtkApp, RunTakesTheEnginesDirectionForEveryWidget) {
  for (bool rtl : {true, false}) {
    qiv_core::set_layout_direction(rtl);
    GtkTextDirection during = GTK_TEXT_DIR_NONE, of_a_label = GTK_TEXT_DIR_NONE;
    qiv_spec::WindowOptions options;
    options.title = "Direction test";
    gtk->run(
        [&] {
          during = gtk_widget_get_default_direction();
          GtkWidget* label = g_object_ref_sink(gtk_label_new("x"));
          of_a_label = gtk_widget_get_direction(label);
          g_object_unref(label);
          gtk->post([&] { gtk->quit_app(); });
        },
        options);
    GtkTextDirection expected = rtl ? GTK_TEXT_DIR_RTL : GTK_TEXT_DIR_LTR;
    EXPECT_EQ(during, expected);
    EXPECT_EQ(of_a_label, expected);
  }
  qiv_core::reset_layout_direction();
}

// The desktop's theme, dark preference and animations reach the engine's ambient values, as
// does a window's appearance.
TEST_F(GtkApp, DesktopAppearanceAndMotionChangesReachTheEngine) {
  qiv_core::install_tree(std::make_unique<GtkTree>(gtk));
  gtk->open_window(NodeId(80), {}, false);
  GtkSettings* settings = gtk_settings_get_default();
  EXPECT_FALSE(qiv_core::dark_mode());
  g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
  EXPECT_TRUE(pump_gtk_until([] { return qiv_core::dark_mode(); }));
  gtk_settings_reset_property(settings, "gtk-application-prefer-dark-theme");
  EXPECT_TRUE(pump_gtk_until([] { return !qiv_core::dark_mode(); }));
  g_object_set(settings, "gtk-theme-name", "Adwaita-dark", nullptr);
  EXPECT_TRUE(pump_gtk_until([] { return qiv_core::dark_mode(); }));
  gtk_settings_reset_property(settings, "gtk-theme-name");
  EXPECT_TRUE(pump_gtk_until([] { return !qiv_core::dark_mode(); }));
  // Forced through a window's appearance (GTK themes the whole application).
  gtk->apply_window(NodeId(80), qiv_spec::window_prop::Appearance{1});
  EXPECT_TRUE(pump_gtk_until([] { return qiv_core::dark_mode(); }));
  gtk->set_appearance(2);
  EXPECT_TRUE(pump_gtk_until([] { return !qiv_core::dark_mode(); }));
  if (!qiv_process::env("QIV_TEST_FAST") && !qiv_process::env("QIV_REDUCE_MOTION")) {
    EXPECT_FALSE(qiv_core::reduce_motion());
    g_object_set(settings, "gtk-enable-animations", FALSE, nullptr);
    EXPECT_TRUE(pump_gtk_until([] { return qiv_core::reduce_motion(); }));
    gtk_settings_reset_property(settings, "gtk-enable-animations");
    EXPECT_TRUE(pump_gtk_until([] { return !qiv_core::reduce_motion(); }));
  }
  qiv_core::prepare_remount();
}

// The appearance is the one GTK draws: the loaded theme's window colour decides, whatever
// the names say, and GTK_THEME wins over the settings as it does for GTK itself.
TEST_F(GtkApp, TheAppearanceIsTheOneTheLoadedThemeDraws) {
  struct Named {
    const char* env;
    const char* theme;
    bool prefer_dark, dark;
  };
  for (const Named& c : {Named{"Adwaita:dark", "Adwaita", false, true}, Named{"Adwaita", "Adwaita-dark", true, false},
                         Named{"Adwaita-dark", "", false, true}, Named{"Adwaita:light", "", true, false},
                         Named{nullptr, "Adwaita-dark", false, true}, Named{nullptr, "Adwaita", true, true},
                         Named{"", "Adwaita", false, false}, Named{"::", "", false, false}})
    EXPECT_EQ(theme::named_dark(c.env, c.theme, c.prefer_dark), c.dark) << (c.env ? c.env : "(unset)") << " " << c.theme;

  GtkSettings* settings = gtk_settings_get_default();
  const char* before = std::getenv("GTK_THEME");
  std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
  setenv("GTK_THEME", "Adwaita:dark", 1);
  g_object_set(settings, "gtk-theme-name", "Adwaita", nullptr);  // GTK loads its theme again
  EXPECT_TRUE(gtk->dark_mode());
  gtk->set_appearance(0);  // GTK keeps drawing GTK_THEME's variant, and so does the engine
  EXPECT_TRUE(gtk->dark_mode());
  EXPECT_TRUE(theme::is_dark_background(gtk->system_color(qiv_spec::SystemColorRole::WindowBackground)));
  gtk->set_appearance(2);
  if (saved) setenv("GTK_THEME", saved->c_str(), 1);
  else unsetenv("GTK_THEME");
  g_object_set(settings, "gtk-theme-name", "Nonexistent-dark", nullptr);  // GTK falls back to its light default
  EXPECT_FALSE(gtk->dark_mode());
  gtk_settings_reset_property(settings, "gtk-theme-name");
  EXPECT_FALSE(gtk->dark_mode());
}

// The options give the content's size; the menu bar above it comes on top.
TEST_F(GtkApp, ThePrimaryWindowsContentHasTheSizeTheOptionsAsk) {
  qiv_spec::WindowOptions options;
  options.title = "Size test";
  options.size = {500, 400};
  // A frame remembered by an earlier run would win over the options.
  std::error_code ignored;
  std::filesystem::remove(std::filesystem::path(std::getenv("QIV_DATA_DIR")) / "config" / "qiv-windows.txt", ignored);
  int width = 0, height = 0;
  const gint64 deadline = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
  std::function<void()> check = [&] {
    GtkWidget* content = gtk->primary_content().get();
    width = gtk_widget_get_width(content);
    height = gtk_widget_get_height(content);
    if ((width == 500 && height == 400) || g_get_monotonic_time() > deadline) gtk->quit_app();
    else gtk->post_delayed(20, [&] { check(); });
  };
  gtk->run([&] { gtk->post_delayed(20, [&] { check(); }); }, options);
  EXPECT_EQ(width, 500);
  EXPECT_EQ(height, 400);
}

}  // namespace
}  // namespace qiv_toolkit_gtk::testing
