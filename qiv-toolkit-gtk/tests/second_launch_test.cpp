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

namespace qiv_toolkit_gtk::testing {
namespace {

using namespace std::chrono_literals;

// A child process with its standard output read line by line; killed when dropped.
class Child {
 public:
  Child(const std::vector<std::string>& args, gchar** env, const std::string& cwd) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(cwd.c_str(), argv.data(), env, GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
                                  nullptr, &pid_, nullptr, &out_, nullptr, &error)) {
      error_ = error ? error->message : "spawn failed";
      g_clear_error(&error);
      pid_ = 0;
    }
  }
  ~Child() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  const std::string& error() const { return error_; }
  explicit operator bool() const { return pid_ > 0; }

  // The next line of output; none at its end or when `limit` passes first.
  std::optional<std::string> line(std::chrono::milliseconds limit = 10s) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (true) {
      if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string text = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return text;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left <= 0ms) return std::nullopt;
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[512];
      ssize_t n = read(out_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  // Everything it printed until its output ends.
  std::string rest() {
    std::string all;
    while (auto l = line(5s)) all += *l + "\n";
    return all;
  }
  // Its exit status once it has ended on its own within `limit`; none when it is still running.
  std::optional<int> wait(std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (!status_) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      if (std::chrono::steady_clock::now() >= until) break;
      g_usleep(10000);
    }
    return status_;
  }
  void terminate() {
    if (pid_ > 0 && !status_) kill(pid_, SIGTERM);
  }

 private:
  GPid pid_ = 0;
  int out_ = -1;
  std::string buffer_;
  std::string error_;
  std::optional<int> status_;
};

TEST(GtkSecondLaunch, RelativePathsOfASecondLaunchAreItsOwn) {
  struct Case {
    std::vector<std::string> args, expected;
  };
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
    EXPECT_EQ(absolute_launch_args(c.args, "/home/u/"), c.expected);
    EXPECT_EQ(absolute_launch_args(c.args, ""), c.args);
  }
}

TEST(GtkSecondLaunch, ASecondProcessHandsItsFileAndLinkToTheFirstAndEnds) {
  gchar* found = g_find_program_in_path("dbus-daemon");
  if (!found) GTEST_SKIP() << "dbus-daemon is not installed (Debian package dbus-daemon)";
  std::string daemon = found;
  g_free(found);
  if (!Gtk::display_available()) GTEST_SKIP() << "no display";

  // A session bus of our own, so that the two instances find each other and nobody else.
  gchar** env = g_get_environ();
  Child bus({daemon, "--session", "--nofork", "--print-address=1"}, env, "/");
  ASSERT_TRUE(bus) << bus.error();
  auto address = bus.line();
  ASSERT_TRUE(address && !address->empty());
  env = g_environ_setenv(env, "DBUS_SESSION_BUS_ADDRESS", address->c_str(), TRUE);
  env = g_environ_setenv(env, "GTK_A11Y", "none", TRUE);  // no accessibility bus to start

  auto dir = std::filesystem::temp_directory_path() / ("qiv-second-launch-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "trip notes.txt") << "Lisbon\n";
  env = g_environ_setenv(env, "QIV_DATA_DIR", (dir / "data").c_str(), TRUE);  // frames kept there

  Child first({QIV_SECOND_LAUNCH_APP}, env, "/");
  ASSERT_TRUE(first) << first.error();
  ASSERT_EQ(first.line(), "ready ");

  // From another directory, with a relative path: the first instance must open that file.
  Child second({QIV_SECOND_LAUNCH_APP, "trip notes.txt", "https://example.org/trip?day=2"}, env, dir.string());
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second.wait(10s), 0);
  std::vector<std::string> received;
  for (int i = 0; i < 2; ++i)
    if (auto l = first.line()) received.push_back(*l);
  std::sort(received.begin(), received.end());
  EXPECT_EQ(received, (std::vector<std::string>{"file " + (dir / "trip notes.txt").string(),
                                                "url https://example.org/trip?day=2"}));
  EXPECT_EQ(second.rest(), "");  // it never became an instance of its own

  first.terminate();
  EXPECT_EQ(first.wait(10s), 0);
  bus.terminate();
  bus.wait(5s);
  g_strfreev(env);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qiv_toolkit_gtk::testing
