// Second launches and the system's open requests reach the engine's queues; the widget-tree dump
// describes the primary window and never prints a secure field's text.
#include <gtest/gtest.h>

#include <mutex>

#include "qiv_core/documents/documents.hpp"
#include "qiv_core/documents/urls.hpp"
#include "qiv_process/log.hpp"
#include "qiv_process/testing/log_lines.hpp"
#include "support/harness.hpp"

namespace qiv_toolkit_gtk::testing {
namespace {

// The tests run the application loop or build bare widgets, then look at what reached the engine's
// queues, the description string or the log. Pending files and links are held outside the toolkit
// object, so they would carry over from one test to the next; both queues are therefore reset
// before and after each test, inside the lifetime of the base fixture. Code passed to gtk->run()
// has to arrange its own quit, because the checks come after run() returns.
class GtkLaunch : public GtkTest {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    qiv_core::documents::testing::reset();
    qiv_core::urls::testing::reset();
  }
  void TearDown() override {
    qiv_core::documents::testing::reset();
    qiv_core::urls::testing::reset();
    GtkTest::TearDown();
  }
};

TEST_F(GtkLaunch, OpenQueuesFilesAsOneBatchAndOtherLinksForTheRouter) {
  // Starting at -1 makes the check fail if the ready callback is not run at all.
  int windows_at_ready = -1;
  qiv_spec::WindowOptions options;
  options.title = "Open test";
  gtk->run(
      [&] {
        // The count is taken inside the callback because the primary window must already exist
        // when the application is told it is ready.
        windows_at_ready = static_cast<int>(GtkAccess::windows(*gtk).size());
        GFile* files[] = {g_file_new_for_uri("file:///tmp/qiv-a.txt"), g_file_new_for_uri("file:///tmp/qiv-b.txt"),
                          g_file_new_for_uri("https://example.org/page")};
        g_application_open(G_APPLICATION(GtkAccess::state(*gtk).app), files, 3, "");
        // These references are ours and are dropped as soon as the open call returns.
        for (GFile* f : files) g_object_unref(f);
        // Activating again, as a second launch does, must not build another primary window.
        g_application_activate(G_APPLICATION(GtkAccess::state(*gtk).app));
        // Quitting is posted, not called directly, so the ready callback can return to the loop
        // first.
        gtk->post([&] { gtk->quit_app(); });
      },
      options);
  EXPECT_EQ(windows_at_ready, 1);
  // Two files opened together count as one batch, so the handler gets them in one call and in
  // their order.
  EXPECT_EQ(qiv_core::documents::pending_batches(), 1u);
  EXPECT_EQ(qiv_core::urls::pending_links(), 1u);
  std::vector<std::string> opened;
  // The handler is set only now, after the files came in, which shows that a batch waits in the
  // queue until it is drained. The file URIs arrive as plain paths.
  qiv_core::documents::set_open_files_handler([&](const std::vector<std::string>& paths) { opened = paths; });
  qiv_core::documents::drain_open_files();
  EXPECT_EQ(opened, (std::vector<std::string>{"/tmp/qiv-a.txt", "/tmp/qiv-b.txt"}));
  std::vector<std::string> links;
  qiv_core::urls::add_link_handler([&](const std::string& link) {
    links.push_back(link);
    return true;
  });
  // Links wait in the same way, but reach the handler as the full URI.
  qiv_core::urls::drain();
  EXPECT_EQ(links, (std::vector<std::string>{"https://example.org/page"}));
}

TEST_F(GtkLaunch, TheTreeDescriptionNamesWidgetsAndTextsButHidesSecrets) {
  GtkWidget* window = gtk_window_new();
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_append(GTK_BOX(box), gtk_label_new("Hello there"));
  gtk_box_append(GTK_BOX(box), gtk_button_new_with_label("Go on"));
  GtkWidget* secret = gtk_password_entry_new();
  gtk_editable_set_text(GTK_EDITABLE(secret), "hunter2secret");
  gtk_box_append(GTK_BOX(box), secret);
  gtk_window_set_child(GTK_WINDOW(window), box);
  std::string text = describe_widget_tree(window);
  // The description is a string of its own, so the window can be destroyed before the checks.
  gtk_window_destroy(GTK_WINDOW(window));
  EXPECT_NE(text.find("GtkBox"), std::string::npos) << text;
  EXPECT_NE(text.find("text=\"Hello there\""), std::string::npos) << text;
  EXPECT_NE(text.find("text=\"Go on\""), std::string::npos) << text;
  EXPECT_NE(text.find("GtkPasswordEntry"), std::string::npos) << text;
  // The newline in the pattern pins the marker to the end of its line.
  EXPECT_NE(text.find(" text=<hidden>\n"), std::string::npos) << text;  // not even its length
  // Looking for just the first part of the text also catches a description that prints it cut
  // short.
  EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
}

TEST_F(GtkLaunch, TheDumpLogsThePrimaryWindowAtWarningLevel) {
  auto& log_lines = qiv_process::testing::capture_log();
  auto seen = [&] {
    // A line counts only if it has the warning level, the toolkit's name and the window's class
    // together, so unrelated warnings cannot pass the test.
    for (const auto& [level, l] : log_lines.take_leveled())
      if (level == qiv_process::Level::Warn && l.find("qiv_toolkit_gtk") != std::string::npos &&
          l.find("GtkApplicationWindow") != std::string::npos)
        return true;
    return false;
  };
  bool found = false;
  qiv_spec::WindowOptions options;
  options.title = "Dump test";
  gtk->run(
      [&] {
        start_tree_dump(*gtk, std::chrono::milliseconds(0));
        // The function is kept on the heap because the delayed calls run after this callback has
        // returned.
        auto poll = std::make_shared<std::function<void(int)>>();
        *poll = [&, poll](int left) {
          found = seen();
          // Running out of tries also quits, so a missing dump fails the check instead of hanging
          // the loop.
          if (found || left == 0) return gtk->quit_app();
          gtk->post_delayed(10, [poll, left] { (*poll)(left - 1); });
        };
        // With 300 tries 10 ms apart the wait ends after about three seconds.
        gtk->post([poll] { (*poll)(300); });
      },
      options);
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace qiv_toolkit_gtk::testing
