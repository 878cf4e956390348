#pragma once
// Test helper processes (a private dbus-daemon, a small application) with their standard
// output read line by line.

#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace qiv_toolkit_gtk::testing {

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

// A session bus of our own (dbus-daemon), so that the processes of a test find each other and
// nobody else; `env` is the environment that reaches it.
struct PrivateBus {
  std::optional<Child> daemon;
  std::string address;
  gchar** env = g_get_environ();
  // The reason it cannot run here, empty when it runs.
  std::string start() {
    gchar* found = g_find_program_in_path("dbus-daemon");
    if (!found) return "dbus-daemon is not installed (Debian package dbus-daemon)";
    std::string program = found;
    g_free(found);
    daemon.emplace(std::vector<std::string>{program, "--session", "--nofork", "--print-address=1"}, env, "/");
    if (!*daemon) return daemon->error();
    auto line = daemon->line();
    if (!line || line->empty()) return "dbus-daemon printed no address";
    address = *line;
    env = g_environ_setenv(env, "DBUS_SESSION_BUS_ADDRESS", address.c_str(), TRUE);
    env = g_environ_setenv(env, "GTK_A11Y", "none", TRUE);  // no accessibility bus to start
    return {};
  }
  ~PrivateBus() {
    if (daemon) {
      daemon->terminate();
      daemon->wait(5s);
    }
    g_strfreev(env);
  }
};

}  // namespace qiv_toolkit_gtk::testing
