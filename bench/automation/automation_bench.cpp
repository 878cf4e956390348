// scripts/bench automation: the automation server driven by a C++ driver, against a bare
// loopback echo with the same client and socket options that answers each message with a
// line as long as qiv's reply.
//
//   qiv_automation_bench                 the driver: starts the app once per backend, runs every
//                                        case, prints the table
//   qiv_automation_bench app mock|gtk    the app: a counter, a field, a toggle and a slider
//
// Cases: "noop" (pause 0) and "tap" (find a button and click it) round trips, median and p99
// over 10 000 steps after 1 000 of warm-up; "script1000", 1 000 mixed steps (taps, inputs,
// toggles, set_value, assert_text of the count) through the server, and the same script played
// in the application by the player. Every reply must be ok and the final count equal the taps
// sent. QIV_BENCH_STEPS changes the 10 000.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "qiv/launch.hpp"
#include "qiv/test_host.hpp"
#include "qiv_core/windows/windows.hpp"
#include "qiv_pieces/qiv_pieces.hpp"
#include "qiv_reactive/poster.hpp"
#include "qiv_script/client.hpp"
#include "qiv_script/record.hpp"
#include "qiv_script_protocol/request.hpp"
#include "qiv_script_protocol/script.hpp"
#include "qiv_spec/patches.hpp"
#include "qiv_toolkit_mock/tree.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using qiv_script_protocol::Step;
constexpr const char* kToken = "bench-token-0123456789abcdef";

// ---- the application

qiv_core::AnyPiece bench_page() {
  using namespace qiv_pieces;
  qiv_reactive::Signal<int> taps(0);
  qiv_reactive::Signal<std::string> name(std::string("Ada"));
  qiv_reactive::Signal<bool> on(false);
  qiv_reactive::Signal<double> nights(7);
  return column(button("Tap").action([taps] { taps.set(taps.get_untracked() + 1); }).id("bench_tap"),
                label([taps] { return std::to_string(taps.get()); }).id("bench_count"),
                text_field(name).width(200).id("bench_name"), toggle(on, "On").id("bench_toggle"),
                slider(nights, 1, 30).width(200).id("bench_nights"))
      .spacing(Space::Sm)
      .padding(Space::Md)
      .any();
}

// With QIV_BENCH_PLAY=<file>, the app plays that script once its window is up and prints
// "played <ms> ms" on standard output when the player is done.
void schedule_playback() {
  const char* file = std::getenv("QIV_BENCH_PLAY");
  if (!file) return;
  std::ifstream in(file);
  std::string yaml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  qiv_reactive::on_main_delayed(500, [yaml] {
    const auto start = Clock::now();
    if (auto error = qiv::play_script(yaml)) {
      std::printf("play failed: %s\n", error->c_str());
      std::fflush(stdout);
      qiv_core::windows::quit();
      return;
    }
    std::thread([start] {
      qiv_script::record::testing::wait_for_playback();
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      std::printf("played %.3f ms\n", ms);
      std::fflush(stdout);
    }).detach();
  });
}

int run_app(const std::string& backend) {
  qiv_spec::WindowOptions options;
  options.title = "Automation bench";
  options.size = {420, 320};
  qiv::RootFn root = [] {
    schedule_playback();
    return bench_page();
  };
  if (backend == "gtk") {
#ifdef QIV_BENCH_GTK
    qiv::launch(options, root);
#else
    std::fprintf(stderr, "built without GTK\n");
    return 2;
#endif
  } else {
    auto mock = std::make_shared<qiv_toolkit_mock::Mock>();
    mock->set_blocking_run(true);
    // The mock measures texts it can read (8 points a character), as the tests' fixtures do.
    mock->set_text_reader([](const qiv_spec::Props& p) -> std::optional<std::string> {
      if (auto* l = p.get<qiv_spec::props::LabelPatch>()) return l->text;
      if (auto* b = p.get<qiv_spec::props::ButtonPatch>()) return b->title;
      if (auto* t = p.get<qiv_spec::props::TextFieldPatch>()) return t->text;
      return std::nullopt;
    });
    qiv::launch_with<qiv_toolkit_mock::Mock>(options, root, [mock] { return mock; });
  }
  return 0;
}

// ---- the echo floor: the same socket options, one line of the reply's length per message

class Echo {
 public:
  Echo() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 4);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~Echo() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::uint16_t port() const { return port_; }
  // The length of the reply line answering each request, in order (cycled).
  void set_lengths(std::vector<std::size_t> lengths) { lengths_ = std::move(lengths); }

 private:
  void serve() {
    while (true) {
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      int one = 1;
      ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      timeval timeout{15, 0};
      ::setsockopt(c, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
      std::string buffer;
      char chunk[8192];
      std::size_t answered = 0;
      while (true) {
        ssize_t n = ::recv(c, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        buffer.append(chunk, static_cast<std::size_t>(n));
        std::size_t nl;
        while ((nl = buffer.find('\n')) != std::string::npos) {
          buffer.erase(0, nl + 1);
          std::size_t len = lengths_.empty() ? 1 : lengths_[answered++ % lengths_.size()];
          std::string line(len, 'x');
          line += '\n';
          ::send(c, line.data(), line.size(), MSG_NOSIGNAL);
        }
      }
      ::close(c);
    }
  }
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::vector<std::size_t> lengths_;
  std::thread thread_;
};

// ---- the driver

struct App {
  pid_t pid = -1;
  std::uint16_t port = 0;
  int out = -1;  // the app's standard output
};

// Starts this program as the app and reads the port it logs.
App start_app(const std::string& self, const std::string& backend, const char* play_file) {
  int err_pipe[2], out_pipe[2];
  if (::pipe2(err_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0) std::exit(2);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(err_pipe[1], 2);
    ::dup2(out_pipe[1], 1);
    setenv("QIVSCRIPT_PORT", "0", 1);
    setenv("QIVSCRIPT_TOKEN", kToken, 1);
    setenv("QIV_TEST_FAST", "1", 1);
    if (play_file) setenv("QIV_BENCH_PLAY", play_file, 1);
    else unsetenv("QIV_BENCH_PLAY");
    ::execl(self.c_str(), self.c_str(), "app", backend.c_str(), static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  ::close(err_pipe[1]);
  ::close(out_pipe[1]);
  App app{pid, 0, out_pipe[0]};
  std::string seen;
  const std::regex listening(R"(listening on 127\.0\.0\.1:(\d+))");
  char buf[4096];
  while (app.port == 0) {
    ssize_t n = ::read(err_pipe[0], buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, static_cast<std::size_t>(n));
    std::smatch m;
    if (std::regex_search(seen, m, listening)) app.port = static_cast<std::uint16_t>(std::stoi(m[1]));
  }
  // Keep draining the app's log so it never blocks on a full pipe.
  std::thread([fd = err_pipe[0]] {
    char sink[4096];
    while (::read(fd, sink, sizeof sink) > 0) {
    }
    ::close(fd);
  }).detach();
  if (app.port == 0) {
    std::fprintf(stderr, "the %s app did not start its server:\n%s\n", backend.c_str(), seen.c_str());
    std::exit(2);
  }
  return app;
}

void stop_app(App& app) {
  ::kill(app.pid, SIGTERM);
  int status = 0;
  ::waitpid(app.pid, &status, 0);
  ::close(app.out);
}

struct Stats {
  double median_us = 0;
  double p99_us = 0;
};

Stats stats(std::vector<double> us) {
  std::sort(us.begin(), us.end());
  return {us[us.size() / 2], us[std::min(us.size() - 1, us.size() * 99 / 100)]};
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "automation bench: %s\n", what.c_str());
  std::exit(1);
}

// Sends the request line and reads the reply line; the reply must be ok.
std::string exchange(qiv_script::Client& c, const std::string& line, bool check) {
  if (!c.send_line(line)) fail("send failed");
  auto reply = c.read_line();
  if (!reply) fail("connection closed");
  if (check && reply->find("\"ok\":true") == std::string::npos) fail("a reply was not ok: " + *reply);
  return *reply;
}

// Round trips of one request line: timings in microseconds and the reply lengths.
std::pair<std::vector<double>, std::vector<std::size_t>> round_trips(qiv_script::Client& c, const std::vector<std::string>& lines,
                                                                    std::size_t warm, std::size_t count, bool check) {
  std::vector<double> us;
  std::vector<std::size_t> lengths;
  us.reserve(count);
  for (std::size_t i = 0; i < warm + count; ++i) {
    const std::string& line = lines[i % lines.size()];
    const auto t0 = Clock::now();
    std::string reply = exchange(c, line, check);
    const double t = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    if (i >= warm) {
      us.push_back(t);
      lengths.push_back(reply.size());
    }
  }
  return {us, lengths};
}

std::string request(const Step& s) { return qiv_script_protocol::encode_request({kToken, s}); }

// The 1 000-step script: per five steps a tap, an input, a toggle, a slider move and a check
// of the count; it ends with the count of every tap sent.
std::vector<Step> script_steps(int& taps) {
  std::vector<Step> steps;
  taps = 0;
  for (int i = 0; steps.size() < 1000; ++i) {
    switch (i % 5) {
      case 0: steps.push_back(Step::Tap{.id = "bench_tap"}); ++taps; break;
      case 1: steps.push_back(Step::Input{.id = "bench_name", .text = "n" + std::to_string(i)}); break;
      case 2: steps.push_back(Step::Toggle{.id = "bench_toggle"}); break;
      case 3: steps.push_back(Step::SetValue{.id = "bench_nights", .value = static_cast<double>(i % 29 + 1)}); break;
      default: steps.push_back(Step::AssertText{.id = "bench_count", .text = std::to_string(taps)}); break;
    }
  }
  return steps;
}

struct Row {
  std::string name;
  std::string qiv;
  std::string echo;
  double ratio;
};

std::string us_text(const Stats& s) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f us (p99 %.1f)", s.median_us, s.p99_us);
  return buf;
}

void bench_backend(const std::string& self, const std::string& backend, Echo& echo, std::size_t steps,
                   std::vector<Row>& rows) {
  App app = start_app(self, backend, nullptr);
  auto c = qiv_script::Client::connect(app.port);
  if (!c) fail("cannot connect to the " + backend + " app");
  auto e = qiv_script::Client::connect(echo.port());
  if (!e) fail("cannot connect to the echo");
  exchange(*c, request(Step::WaitFor{.id = "bench_tap", .timeout_secs = 60}), true);
  const std::size_t warm = std::max<std::size_t>(steps / 10, 10);

  auto compare = [&](const std::string& name, const std::vector<std::string>& lines) {
    auto [qiv_us, lengths] = round_trips(*c, lines, warm, steps, true);
    echo.set_lengths(lengths);
    auto [echo_us, ignored] = round_trips(*e, lines, warm, steps, false);
    (void)ignored;
    Stats q = stats(qiv_us), f = stats(echo_us);
    rows.push_back({name + " " + backend, us_text(q), us_text(f), q.median_us / f.median_us});
  };
  compare("noop", {request(Step::Pause{0})});
  compare("tap", {request(Step::Tap{.id = "bench_tap"})});
  const std::string taps_so_far = std::to_string(warm + steps);
  exchange(*c, request(Step::AssertText{.id = "bench_count", .text = taps_so_far}), true);

  // The 1 000-step script over the server: the count starts again from what is shown.
  int taps = 0;
  auto script = script_steps(taps);
  std::vector<std::string> lines;
  const int base = static_cast<int>(warm + steps);
  for (auto s : script) {
    if (auto* a = std::get_if<Step::AssertText>(&s.kind)) a->text = std::to_string(base + std::stoi(*a->text));
    lines.push_back(request(s));
  }
  std::vector<std::size_t> lengths;
  const auto t0 = Clock::now();
  for (const auto& line : lines) lengths.push_back(exchange(*c, line, true).size());
  const double qiv_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  exchange(*c, request(Step::AssertText{.id = "bench_count", .text = std::to_string(base + taps)}), true);
  echo.set_lengths(lengths);
  const auto t1 = Clock::now();
  for (const auto& line : lines) exchange(*e, line, false);
  const double echo_ms = std::chrono::duration<double, std::milli>(Clock::now() - t1).count();
  char q[64], f[64];
  std::snprintf(q, sizeof q, "%.1f ms (%.0f steps/s)", qiv_ms, 1000.0 / qiv_ms * 1000.0);
  std::snprintf(f, sizeof f, "%.1f ms", echo_ms);
  rows.push_back({"script1000 " + backend, q, f, qiv_ms / echo_ms});
  c.reset();
  e.reset();
  stop_app(app);

  // The same script played inside the application; the last step checks the count.
  std::vector<Step> played = script;
  played.push_back(Step::AssertText{.id = "bench_count", .text = std::to_string(taps)});
  char path[] = "/tmp/qiv-automation-bench-XXXXXX";
  int fd = ::mkstemp(path);
  const std::string yaml = qiv_script_protocol::steps_to_yaml(played);
  if (::write(fd, yaml.data(), yaml.size()) != static_cast<ssize_t>(yaml.size())) fail("cannot write the script");
  ::close(fd);
  App player = start_app(self, backend, path);
  std::string out;
  char buf[256];
  while (out.find("played") == std::string::npos && out.find("play failed") == std::string::npos) {
    ssize_t n = ::read(player.out, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  // The player ignores replies: the count is checked over the server afterwards.
  auto check = qiv_script::Client::connect(player.port);
  if (!check) fail("cannot connect to the player app");
  exchange(*check, request(Step::AssertText{.id = "bench_count", .text = std::to_string(taps)}), true);
  check.reset();
  stop_app(player);
  std::remove(path);
  std::smatch m;
  if (!std::regex_search(out, m, std::regex(R"(played ([0-9.]+) ms)"))) fail("the player did not finish: " + out);
  const double played_ms = std::stod(m[1]);
  std::snprintf(q, sizeof q, "%.1f ms (%.0f steps/s)", played_ms, 1000.0 / played_ms * 1000.0);
  rows.push_back({"player1000 " + backend, q, f, played_ms / echo_ms});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "app") return run_app(argv[2]);
  std::size_t steps = 10000;
  if (const char* s = std::getenv("QIV_BENCH_STEPS")) steps = std::max(10, std::atoi(s));
  const std::string self = "/proc/self/exe";
  char resolved[4096];
  ssize_t n = ::readlink(self.c_str(), resolved, sizeof resolved - 1);
  if (n <= 0) return 2;
  resolved[n] = 0;
  Echo echo;
  std::vector<Row> rows;
  bench_backend(resolved, "mock", echo, steps, rows);
#ifdef QIV_BENCH_GTK
  if (std::getenv("DISPLAY")) bench_backend(resolved, "gtk", echo, steps, rows);
  else std::fprintf(stderr, "no display: the GTK rows are left out\n");
#endif
  std::printf("%-18s %-30s %-30s %s\n", "case", "qiv", "echo", "qiv/echo");
  for (const auto& r : rows) std::printf("%-18s %-30s %-30s %.1fx\n", r.name.c_str(), r.qiv.c_str(), r.echo.c_str(), r.ratio);
  return 0;
}
