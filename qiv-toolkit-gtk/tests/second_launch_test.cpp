// A real second launch: on a private session bus, the test application runs once as the first
// instance; a second run with a file and a link hands them over and ends at once.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "internal.hpp"
#include "qiv_toolkit_gtk/gtk.hpp"
#include "support/child.hpp"

namespace qiv_toolkit_gtk::testing {
namespace {

using namespace std::chrono_literals;

// Checks how a later launch hands its arguments to a running instance, first on the path function
// alone and then with real processes. The test application prints a line for each thing it
// receives, so the tests read its output and exit status through Child. Processes find each other
// through the bus address in the environment they are given, and the first must report ready
// before another starts. The last test runs the application only to install and remove its desktop
// entry.
TEST(GtkSecondLaunch, RelativePathsOfASecondLaunchAreItsOwn) {
  struct Case {
    std::vector<std::string> args, expected;
  };
  // Plain names gain the directory, while absolute paths, links and options stay as they are.
  // After --qiv-open-file or --qiv-open-files even a name with a leading dash is a file:
  // "-odd.txt" becomes "/home/u/-odd.txt". The value of --qiv-open-url is left alone, and an
  // option without its value is passed through.
  for (const Case& c : std::initializer_list<Case>{
           {{"notes.txt", "/abs/a.txt", "https://x.org/p", "travel://city/7", "-v"},
            {"/home/u/notes.txt", "/abs/a.txt", "https://x.org/p", "travel://city/7", "-v"}},
           {{"--qiv-open-url", "example.org", "--qiv-open-file", "-odd.txt"},
            {"--qiv-open-url", "example.org", "--qiv-open-file", "/home/u/-odd.txt"}},
           {{"--qiv-open-files", "a.txt", "-b.txt", "mailto:me@x.org"},
            {"--qiv-open-files", "/home/u/a.txt", "/home/u/-b.txt", "mailto:me@x.org"}},
           {{"--qiv-open-file"}, {"--qiv-open-file"}},
       }) {
    EXPECT_EQ(absolute_launch_args(c.args, "/home/u"), c.expected);
    // A trailing slash on the directory must not double the separator.
    EXPECT_EQ(absolute_launch_args(c.args, "/home/u/"), c.expected);
    // With no known directory the arguments come back unchanged.
    EXPECT_EQ(absolute_launch_args(c.args, ""), c.args);
  }
}

TEST(GtkSecondLaunch, ASecondProcessHandsItsFileAndLinkToTheFirstAndEnds) {
  if (!Gtk::display_available()) GTEST_SKIP() << "no display";
  // Declared before the children, so it is destroyed after them and the bus outlives its users.
  PrivateBus bus;
  if (auto why = bus.start(); !why.empty()) GTEST_SKIP() << why;
  // A reference, because g_environ_setenv may move the array: the new pointer must land in the
  // bus, whose destructor frees it.
  gchar**& env = bus.env;

  auto dir = std::filesystem::temp_directory_path() / ("qiv-second-launch-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "trip notes.txt") << "Lisbon\n";
  env = g_environ_setenv(env, "QIV_DATA_DIR", (dir / "data").c_str(), TRUE);  // frames kept there

  // Started in "/", so a relative name resolved by this process would give "/trip notes.txt" and
  // fail the comparison below.
  Child first({QIV_SECOND_LAUNCH_APP}, env, "/");
  ASSERT_TRUE(first) << first.error();
  // Waiting for this line keeps the second launch from racing the first to become the main
  // instance.
  ASSERT_EQ(first.line(), "ready ");

  // From another directory, with a relative path: the first instance must open that file.
  Child second({QIV_SECOND_LAUNCH_APP, "trip notes.txt", "https://example.org/trip?day=2"}, env, dir.string());
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second.wait(10s), 0);
  std::vector<std::string> received;
  for (int i = 0; i < 2; ++i)
    if (auto l = first.line()) received.push_back(*l);
  // The file and the link may arrive in either order; sorting puts "file" before "url".
  std::sort(received.begin(), received.end());
  EXPECT_EQ(received, (std::vector<std::string>{"file " + (dir / "trip notes.txt").string(),
                                                "url https://example.org/trip?day=2"}));
  EXPECT_EQ(second.rest(), "");  // it never became an instance of its own

  // A launcher's action reaches the running instance, once.
  Child third({QIV_SECOND_LAUNCH_APP, "--qiv-shortcut=new-trip"}, env, "/");
  ASSERT_TRUE(third) << third.error();
  EXPECT_EQ(third.wait(10s), 0);
  EXPECT_EQ(first.line(), "shortcut new-trip");

  first.terminate();
  // Status 0 shows the application ended by itself on SIGTERM; being killed by the signal would
  // read as 128 + 15 = 143.
  EXPECT_EQ(first.wait(10s), 0);
  std::filesystem::remove_all(dir);
}

TEST(GtkSecondLaunch, TheDesktopEntryIsInstalledAndRemovedOnRequest) {
  if (!Gtk::display_available()) GTEST_SKIP() << "no display";
  auto dir = std::filesystem::temp_directory_path() / ("qiv-entry-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  gchar** env = g_get_environ();
  // Sends the entry to a scratch directory, so the user's own applications folder is not touched.
  env = g_environ_setenv(env, "XDG_DATA_HOME", dir.c_str(), TRUE);
  env = g_environ_unsetenv(env, "DBUS_SESSION_BUS_ADDRESS");
  auto file = dir / "applications" / "org.qiv.app.QivSecondLaunch.desktop";
  {
    Child install({QIV_SECOND_LAUNCH_APP, "--qiv-install-desktop-entry"}, env, "/");
    ASSERT_TRUE(install) << install.error();
    EXPECT_EQ(install.wait(10s), 0);
    EXPECT_EQ(install.rest(), "");  // it never started
  }
  GKeyFile* kf = g_key_file_new();
  ASSERT_TRUE(g_key_file_load_from_file(kf, file.c_str(), G_KEY_FILE_NONE, nullptr));
  gchar* exec = g_key_file_get_string(kf, "Desktop Entry", "Exec", nullptr);
  // The entry must hold the resolved absolute path, since a launcher does not start in this test's
  // directory.
  EXPECT_STREQ(exec, std::filesystem::canonical(QIV_SECOND_LAUNCH_APP).c_str());
  g_free(exec);
  gchar* action = g_key_file_get_string(kf, "Desktop Action new-trip", "Exec", nullptr);
  // A missing key gives null, which std::string cannot be built from, so it is compared as empty
  // text.
  EXPECT_EQ(std::string(action ? action : ""),
            std::filesystem::canonical(QIV_SECOND_LAUNCH_APP).string() + " --qiv-shortcut=new-trip");
  g_free(action);
  EXPECT_TRUE(g_key_file_get_boolean(kf, "Desktop Entry", "X-Qiv-Generated", nullptr));
  g_key_file_free(kf);
  {
    Child uninstall({QIV_SECOND_LAUNCH_APP, "--qiv-uninstall-desktop-entry"}, env, "/");
    ASSERT_TRUE(uninstall) << uninstall.error();
    EXPECT_EQ(uninstall.wait(10s), 0);
  }
  EXPECT_FALSE(std::filesystem::exists(file));
  g_strfreev(env);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qiv_toolkit_gtk::testing
