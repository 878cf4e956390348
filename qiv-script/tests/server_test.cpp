/*
 * Tests the script server end to end: a client on its own thread sends request lines to a local
 * port, while the test's main thread runs the posted steps on a mock page so that the replies can
 * go back. Time is faked, so retries and timeouts that span seconds of clock time pass at once.
 * Other tests cover lines that must be refused without dropping the connection, memory samples
 * mixed into the replies, and the bounds on settings and durations.
 */
#include <gtest/gtest.h>

#include <thread>

#include "qiv_core/lifecycle/posters.hpp"
#include "qiv_process/testing/log_lines.hpp"
#include "qiv_script/client.hpp"
#include "qiv_script/memory.hpp"
#include "qiv_script/messages.hpp"
#include "qiv_script_protocol/request.hpp"
#include "support/page.hpp"

namespace qiv_script::testing {
namespace {

using namespace std::chrono_literals;
constexpr std::string_view kToken = "s3cret-token";

// Time moves only when the loop sleeps; the main thread's reply is awaited for real (it comes
// at once) unless the test says the main thread is stalled.
class FakeClock final : public WaitClock {
 public:
  TimePoint now() override { return TimePoint(std::chrono::milliseconds(ms.load())); }
  void sleep_for(std::chrono::milliseconds d) override {
    ms += d.count();
    if (on_sleep) on_sleep(ms.load());
  }
  // A missed reply costs no real time when stalled: the clock jumps to the deadline, and the
  // caller sees the full wait as elapsed. A reply already in the slot is still taken.
  bool wait_reply(ReplySlot& slot, TimePoint deadline) override {
    std::unique_lock guard(slot.lock);
    if (!stalled) slot.ready.wait_for(guard, 30s, [&] { return slot.reply.has_value(); });
    if (slot.reply) return true;
    ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline.time_since_epoch()).count();
    return false;
  }
  std::atomic<std::int64_t> ms{1000000};
  std::atomic<bool> stalled{false};
  std::function<void(std::int64_t)> on_sleep;
};

class Server : public PageFixture {
 protected:
  void SetUp() override {
    PageFixture::SetUp();
    clock = std::make_shared<FakeClock>();
    // The fake clock goes in before the server starts. Port 0 lets the system pick a free port,
    // which drive() reads back from the server.
    set_clock(clock);
    post_to(mock);
    server = ServerThread::start(0, std::string(kToken));
    ASSERT_TRUE(server);
  }
  void TearDown() override {
    // The server goes first; the clock, hooks and posters are removed only after it is gone.
    server.reset();
    set_clock(nullptr);
    memory_watch::set_pace(nullptr);
    memory::set_probe(nullptr);
    qiv_core::lifecycle::clear_posters();
    PageFixture::TearDown();
  }

  // Runs the driver on its own thread while this (main) thread serves posted work.
  void drive(std::function<void(Client&)> driver) {
    std::thread t([&, weak = std::weak_ptr<Mock>(mock)] {
      auto c = Client::connect(server->port());
      ASSERT_TRUE(c);
      driver(*c);
      // Quits through the main thread once the driver returns, which lets run() below come back.
      // The weak pointer keeps the queued task from owning the mock.
      qiv_reactive::on_main([weak] {
        if (auto m = weak.lock()) m->quit_app();
      });
    });
    mock->set_blocking_run(true);
    mock->run([] {}, qiv_spec::WindowOptions{});
    t.join();
  }

  std::shared_ptr<FakeClock> clock;
  std::unique_ptr<ServerThread> server;
};

std::string request(const Step& step, std::string_view token = kToken) {
  return qiv_script_protocol::encode_request({std::string(token), step});
}

TEST_F(Server, EveryBadLineGetsItsReplyAndTheConnectionGoesOn) {
  std::vector<std::string> replies;
  drive([&](Client& c) {
    // Each line sent must bring exactly one reply; a missing or extra one would shift those
    // checked below.
    auto exchange = [&](std::string line) {
      c.send_line(line);
      replies.push_back(c.read_line().value_or("<closed>"));
    };
    exchange("not json");
    exchange(request(Step::Tap{.id = "save"}));
    // More than twice the limit of 1048576 bytes. The rest of the line has to be thrown away up to
    // its newline, or it would be read as further requests and draw replies of its own.
    exchange("{\"token\":\"" + std::string(kToken) + "\",\"step\":{\"op\":\"input\",\"id\":\"name\",\"text\":\"" +
             std::string(2 * qiv_script_protocol::kMaxLineBytes, 'x') + "\"}}");
    exchange(request(Step::Tap{.id = "save"}));
    // The token is wrong here too, yet the reply names the nesting: the depth is refused before
    // the token is judged.
    exchange(R"({"token":"x","step":{"op":"assert_value","id":"a","value":)" + std::string(100000, '[') +
             std::string(100000, ']') + "}}");
    exchange(request(Step::Tap{.id = "save"}, "wrong"));
    exchange("");
    exchange(request(Step::AssertText{.id = "count", .text = "2"}));
  });
  ASSERT_EQ(replies.size(), 8u);
  EXPECT_TRUE(replies[0].starts_with(R"({"ok":false,"error":"bad request: parse error)")) << replies[0];
  EXPECT_TRUE(replies[1].starts_with(R"({"ok":true,)")) << replies[1];
  EXPECT_EQ(replies[2],
            R"({"ok":false,"error":"bad request: line longer than 1048576 bytes","retryable":false,"screenshot_unsupported":false})");
  EXPECT_TRUE(replies[3].starts_with(R"({"ok":true,)")) << replies[3];
  EXPECT_EQ(replies[4],
            R"({"ok":false,"error":"bad request: nesting deeper than 64 levels","retryable":false,"screenshot_unsupported":false})");
  EXPECT_EQ(replies[5], R"({"ok":false,"error":"bad token","retryable":false,"screenshot_unsupported":false})");
  EXPECT_TRUE(replies[6].starts_with(R"({"ok":false,"error":"bad request: )")) << replies[6];
  EXPECT_TRUE(replies[7].starts_with(R"({"ok":true,)")) << replies[7];
  EXPECT_EQ(state->taps.get_untracked(), 2);  // the bad token's tap was not performed
}

TEST_F(Server, ADriverHangingUpMidReplyLeavesTheServerServing) {
  drive([&](Client& c) {
    // Many replies queued, none read, then gone: the server's writes fail without a signal.
    std::string burst;
    for (int i = 0; i < 2000; ++i) burst += request(Step::Screenshot{.name = "x", .in_process = true}) + "\n";
    c.send_line(burst);
    c.close();
    std::this_thread::yield();
    std::unique_ptr<Client> again;
    // The server may still be busy with the connection that went away, so connecting is tried up
    // to 200 times.
    for (int tries = 0; tries < 200 && !again; ++tries) again = Client::connect(server->port());
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->step(kToken, Step::Tap{.id = "save"}).ok);
  });
  EXPECT_GE(state->taps.get_untracked(), 1);
}

TEST_F(Server, MemoryWatchIntervalsSamplesAndStop) {
  memory::set_probe([] { return std::optional<std::uint64_t>(123456789); });
  std::atomic<int> paced{0};
  // Takes the place of the wait between samples, so the watch runs without real pauses. It refers
  // to a local, so the watch has to be stopped before the test body ends.
  memory_watch::set_pace([&](std::chrono::milliseconds interval) {
    EXPECT_EQ(interval, 100ms);
    ++paced;
  });
  std::vector<std::string> lines;
  drive([&](Client& c) {
    // 50 is refused as an interval; 0 means stop and is accepted even with no watch running.
    EXPECT_EQ(c.step(kToken, Step::MemoryWatch{50}).error, std::string(messages::kWatchInterval));
    EXPECT_TRUE(c.step(kToken, Step::MemoryWatch{0}).ok);
    c.send_line(request(Step::MemoryWatch{100}));
    // The reply and then samples, interleaved on the same connection.
    for (int i = 0; i < 4; ++i) lines.push_back(c.read_line().value_or(""));
    c.send_line(request(Step::MemoryWatch{0}));
    // Samples until the stop's reply; none after it.
    while (true) {
      auto line = c.read_line().value_or("");
      if (line.find("memory_sample") == std::string::npos) {
        lines.push_back(line);
        break;
      }
    }
    EXPECT_TRUE(c.step(kToken, Step::Pause{0}).ok);
  });
  int samples = 0;
  for (const auto& l : lines)
    if (l == R"({"ok":true,"retryable":false,"screenshot_unsupported":false,"memory_sample":{"bytes":123456789,"metric":"physical_footprint"}})")
      ++samples;
  // Four lines were read after the start and one of them is its reply, which leaves at least three
  // samples.
  EXPECT_GE(samples, 3);
  EXPECT_TRUE(lines.back().starts_with(R"({"ok":true,"retryable":false,"screenshot_unsupported":false})")) << lines.back();
  EXPECT_GE(paced.load(), 3);
}

TEST_F(Server, AStalledMainThreadCostsOneWaitAndTheLateStepDoesNothing) {
  // The fake wait gives up at once and moves the clock to the deadline, so the 7 s show up in the
  // message but not in the run time.
  clock->stalled = true;
  set_main_timeout(7000ms);
  Reply reply;
  std::thread driver([&] { reply = run_step_with_wait(Step::Tap{.id = "save"}); });
  driver.join();  // the main thread runs nothing meanwhile
  set_main_timeout(30000ms);
  EXPECT_FALSE(reply.ok);
  EXPECT_FALSE(reply.retryable);
  EXPECT_TRUE(reply.main_thread_stalled);
  EXPECT_EQ(reply.error, "main thread did not respond within 7s — raise QIV_SCRIPT_MAIN_TIMEOUT_SECS if this machine is just slow");
  EXPECT_NE(qiv_script_protocol::encode_reply(reply).find(R"("main_thread_stalled":true)"), std::string::npos);
  mock->run_posted();  // the cancelled attempt reaches the main thread now
  EXPECT_EQ(state->taps.get_untracked(), 0);
}

TEST_F(Server, RetryableFailuresAreSentAgainUntilTheyPassOrTimeRunsOut) {
  // An element that shows up two seconds after the request: "no element" is retried.
  qiv_core::RNode later;
  bool mounted = false;
  clock->on_sleep = [&](std::int64_t) {
    // The clock starts at 1000000 ms, so this is two seconds in. The flag is set here rather than
    // in the posted task, so another sleep before that task runs does not mount the button twice.
    if (!mounted && clock->ms.load() >= 1002000) {
      mounted = true;
      qiv_reactive::on_main([&] {
        scope.enter([&] {
          qiv_core::BuildCx cx(root);
          later = cx.build(qiv_pieces::button("Later").id("later"));
        });
        qiv_core::with_tree([&](qiv_core::TreeOps& t) { t.layout_if_needed(); });
      });
    }
  };
  Reply appeared, never, absent;
  drive([&](Client& c) {
    appeared = c.step(kToken, Step::Tap{.id = "later"});
    const auto before = clock->ms.load();
    never = c.step(kToken, Step::Tap{.id = "nowhere"});
    // A tap is retried for 5 s of fake time; the bound below leaves 200 ms for overshoot.
    EXPECT_GE(clock->ms.load() - before, 5000);
    EXPECT_LT(clock->ms.load() - before, 5200);
    absent = c.step(kToken, Step::Tap{.id = "nowhere", .if_present = true});
  });
  EXPECT_TRUE(appeared.ok) << appeared.error.value_or("");
  EXPECT_EQ(never.error, "no element \"nowhere\"");
  EXPECT_TRUE(never.retryable);
  EXPECT_TRUE(absent.ok);
}

TEST(ServerSettings, ReadFromTheEnvironment) {
  struct Case {
    const char* port;
    const char* token;
    const char* timeout;
    std::optional<std::uint16_t> want_port;
    bool want_token;
    std::chrono::milliseconds want_timeout;
  };
  // A port must fit in 16 bits; a plus sign is allowed, a leading space is not. An empty token
  // counts as none. Timeouts that are zero, negative, infinite or not a number fall back to 30 s.
  const Case cases[] = {
      {"0", "t", "2.5", 0, true, 2500ms},
      {"+8080", "t", "0", 8080, true, 30000ms},
      {"65536", "", "-1", std::nullopt, false, 30000ms},
      {" 80", "t", "inf", std::nullopt, true, 30000ms},
      {"abc", "t", "nan", std::nullopt, true, 30000ms},
  };
  for (const auto& c : cases) {
    setenv("QIVSCRIPT_PORT", c.port, 1);
    setenv("QIVSCRIPT_TOKEN", c.token, 1);
    setenv("QIV_SCRIPT_MAIN_TIMEOUT_SECS", c.timeout, 1);
    auto s = Settings::from_environment();
    EXPECT_EQ(s.port, c.want_port) << c.port;
    EXPECT_EQ(s.token.has_value(), c.want_token) << c.token;
    EXPECT_EQ(s.main_timeout, c.want_timeout) << c.timeout;
  }
  // Later tests in this process would otherwise see the last case's values.
  unsetenv("QIVSCRIPT_PORT");
  unsetenv("QIVSCRIPT_TOKEN");
  unsetenv("QIV_SCRIPT_MAIN_TIMEOUT_SECS");
}

TEST(ServerSettings, NoTokenStartsNoServerAndSaysSo) {
  auto& log = qiv_process::testing::capture_log();
  Settings s;
  // Port 0 counts as a set port, so it is the missing token that keeps the server from starting;
  // the wait then has nothing to report.
  s.port = 0;
  init_with(s);
  EXPECT_EQ(log.lines_with(messages::kNoToken).size(), 1u);
  EXPECT_EQ(wait_until_listening(0ms), std::nullopt);
}

// 1e300 s does not fit in whole milliseconds, so large values stop at one day, 86400000 ms, while
// NaN and negatives become 0. A step's own timeout meets the same ceiling, and a tap gets 5 s.
TEST(ServerSettings, WireDurationsSaturateAtADay) {
  EXPECT_EQ(wire_duration(1e300), 86400000ms);
  EXPECT_EQ(wire_duration(HUGE_VAL), 86400000ms);
  EXPECT_EQ(wire_duration(std::nan("")), 0ms);
  EXPECT_EQ(wire_duration(-3), 0ms);
  EXPECT_EQ(wire_duration(0.25), 250ms);
  EXPECT_EQ(step_limit(Step::WaitFor{.id = "a", .timeout_secs = 1e30}), 86400000ms);
  EXPECT_EQ(step_limit(Step::Tap{.id = "a"}), 5000ms);
}

}  // namespace
}  // namespace qiv_script::testing
