#include "qiv_part_http/simulation.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "qiv_process/panic.hpp"
#include "sim_fixture.hpp"

namespace qiv_part_http::test {
namespace {

using simulation::Conditions;
using simulation::Reply;
using simulation::SimulatedRequest;

TEST(Simulation, FailureDecisionMatchesTheGoldenValues) {
  // Computed independently: FNV-1a 64 of the key, xor seed and attempt x golden ratio, then the
  // SplitMix64 finaliser, top 53 bits.
  struct Case {
    std::string_view key;
    std::uint64_t seed, attempt;
    double expected;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"GET https://tiles.example/0/0/0.pbf", 0, 1, 0x1.fba1091b8e020p-3},
           {"GET https://tiles.example/0/0/0.pbf", 0, 2, 0x1.5b8aa3c683b0ap-2},
           {"WS-SEND wss://echo.example/", 42, 1, 0x1.cb1464f1e397ep-1},
           {"GET https://a.example/x", 7, 3, 0x1.19e5d4bf74e36p-1},
       }) {
    EXPECT_EQ(simulation::fault_sample(c.key, c.seed, c.attempt), c.expected) << c.key << " " << c.attempt;
  }
}

TEST(Simulation, FailuresFollowTheProbabilityAndRepeatPerSeed) {
  auto pattern = [](double p, std::uint64_t seed) {
    simulation::Simulation sim;
    sim.set_conditions(Conditions{.failure_probability = p, .seed = seed});
    std::string out;
    for (int i = 0; i < 40; ++i) out += sim.fault("GET", "https://x.example/") ? 'x' : '.';
    return out;
  };
  EXPECT_EQ(pattern(0, 1), std::string(40, '.'));
  EXPECT_EQ(pattern(1, 1), std::string(40, 'x'));
  EXPECT_EQ(pattern(0.5, 9), pattern(0.5, 9));
  EXPECT_NE(pattern(0.5, 9), pattern(0.5, 10));
  // Out-of-range and non-finite probabilities are clamped.
  simulation::Simulation sim;
  sim.set_conditions(Conditions{.failure_probability = std::nan("")});
  EXPECT_EQ(sim.conditions().failure_probability, 0);
  sim.set_conditions(Conditions{.failure_probability = 7});
  EXPECT_EQ(sim.conditions().failure_probability, 1);
}

TEST(Simulation, CountsAttemptsAndLogsTheLast256) {
  SimFixture f;
  const std::string url = "https://count.example/";
  f.sim.set_conditions(Conditions{.failure_probability = 1});
  auto client = f.client();
  for (int i = 0; i < 3; ++i) {
    auto r = f.run(client.fetch_future(Request::get(url)));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "simulated connection failure");
  }
  EXPECT_EQ(f.sim.request_count("GET", url), 3u);
  auto log = f.sim.requests();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[2], (simulation::RequestRecord{"GET", url, 3, true}));
  for (int i = 0; i < 300; ++i) f.sim.fault("GET", "https://other.example/");
  log = f.sim.requests();
  ASSERT_EQ(log.size(), 256u);
  EXPECT_EQ(log.front().attempt, 45u);
  EXPECT_EQ(log.back().attempt, 300u);
}

TEST(Simulation, OfflineFailsEveryRequest) {
  SimFixture f;
  f.serve("https://a.example/", 200, "ok");
  f.sim.set_conditions(Conditions{.offline = true});
  auto r = f.run(f.client().fetch_future(Request::get("https://a.example/")));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "simulated connection failure");
}

TEST(Simulation, ManualClockRunsDueTasksInOrderAndLetsThemScheduleMore) {
  auto clock = ManualClock::make();
  std::vector<std::string> log;
  clock->schedule(20ms, [&] { log.push_back("b@" + std::to_string(clock->now() / 1ms)); });
  clock->schedule(10ms, [&] {
    log.push_back("a@" + std::to_string(clock->now() / 1ms));
    clock->schedule(5ms, [&] { log.push_back("a2@" + std::to_string(clock->now() / 1ms)); });
  });
  clock->schedule(20ms, [&] { log.push_back("c@" + std::to_string(clock->now() / 1ms)); });
  const auto cancelled = clock->schedule(12ms, [&] { log.push_back("cancelled"); });
  clock->cancel(cancelled);
  clock->advance(9ms);
  EXPECT_TRUE(log.empty());
  clock->advance(100ms);
  EXPECT_EQ(log, (std::vector<std::string>{"a@10", "a2@15", "b@20", "c@20"}));
  EXPECT_EQ(clock->now(), 109ms);
  EXPECT_EQ(clock->pending(), 0u);
}

TEST(Simulation, DurationOverflowIsFatal) {
  auto clock = ManualClock::make();
  clock->advance(1s);
  EXPECT_THROW(clock->schedule(Clock::Duration::max(), [] {}), qiv_process::Panic);
}

TEST(Simulation, LatencyHoldsTheHeadAndChunksFollowInOrder) {
  SimFixture f;
  const std::string url = "https://big.example/blob";
  f.sim.handle(simulation::url_is(url), [](const SimulatedRequest&) {
    Bytes body(40000);
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<std::uint8_t>(i * 7);
    return std::expected<Reply, HttpError>(Reply::make(200, std::move(body)));
  });
  EXPECT_EQ(Reply::make(200, Bytes(40000)).chunks.size(), 3u);
  f.sim.set_conditions(Conditions{.latency = 1s});
  auto sent = f.client().send_future(Request::get(url));
  qiv_async::Waker waker;
  qiv_async::Context cx(waker);
  f.clock->advance(999ms);
  EXPECT_TRUE(sent.poll(cx).is_pending());
  f.clock->advance(1s);  // past the head: the head and every chunk arrive in this one advance
  auto head = sent.poll(cx);
  ASSERT_TRUE(head.is_ready());
  auto streaming = head.take();
  ASSERT_TRUE(streaming);
  EXPECT_EQ(streaming->head.expected_length, 40000u);
  std::vector<std::size_t> sizes;
  Bytes all;
  for (;;) {
    auto chunk = streaming->body.next_blocking();
    ASSERT_TRUE(chunk);
    if (!*chunk) break;
    sizes.push_back((*chunk)->size());
    all.insert(all.end(), (*chunk)->begin(), (*chunk)->end());
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{16384, 16384, 7232}));
  ASSERT_EQ(all.size(), 40000u);
  EXPECT_EQ(all[39999], static_cast<std::uint8_t>(39999 * 7));
}

TEST(Simulation, HeadRequestsAnd204And304DropTheBody) {
  SimFixture f;
  f.serve("https://h.example/", 200, "a body", {{"X-Rule", "yes"}});
  f.serve("https://h.example/204", 204, "dropped");
  auto client = f.client();
  auto head = f.run(client.fetch_future(Request(Method::Head, "https://h.example/")));
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->header("x-rule"), "yes");
  EXPECT_TRUE(head->body.empty());
  auto empty = f.run(client.fetch_future(Request::get("https://h.example/204")));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->body.empty());
}

TEST(Simulation, StrictModeRefusesUnmatchedRequests) {
  SimFixture f;
  auto r = f.run(f.client().fetch_future(Request::get("https://nowhere.example/x")));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "unexpected HTTP request: https://nowhere.example/x");
  EXPECT_TRUE(f.sim.intercepts(Method::Get, "https://anything.example/"));
  f.sim.set_strict(false);
  EXPECT_FALSE(f.sim.intercepts(Method::Get, "https://anything.example/"));
}

TEST(Simulation, TimeoutsRunOnTheSimulationClock) {
  SimFixture f;
  const std::string url = "https://slow.example/";
  f.sim.handle(simulation::url_is(url), [](const SimulatedRequest&) {
    return std::expected<Reply, HttpError>(Reply::make(200, "late").delay(10s));
  });
  auto client = f.builder().request_timeout(30s).build();
  auto future = client.fetch_future(Request::get(url).timeout(1s));
  qiv_async::Waker waker;
  qiv_async::Context cx(waker);
  f.clock->advance(999ms);
  EXPECT_TRUE(future.poll(cx).is_pending());
  f.clock->advance(1ms);
  auto r = future.poll(cx);
  ASSERT_TRUE(r.is_ready());
  auto result = r.take();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), ErrorKind::TimedOut);
  EXPECT_EQ(result.error().text(), "request timed out");
}

TEST(Simulation, AThrowingResponderEndsOnlyItsOwnExchange) {
  SimFixture f;
  f.sim.handle(simulation::url_is("https://boom.example/"),
               [](const SimulatedRequest&) -> std::expected<Reply, HttpError> { throw std::runtime_error("kaboom"); });
  f.serve("https://fine.example/", 200, "fine");
  auto client = f.client();
  auto boom = client.fetch_future(Request::get("https://boom.example/"));
  auto fine = client.fetch_future(Request::get("https://fine.example/"));
  auto b = f.run(boom);
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().text(), "the simulated responder failed: kaboom");
  auto ok = f.run(fine);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->text(), "fine");
}

TEST(Simulation, APausedReaderHoldsChunksAndTheTimeout) {
  SimFixture f;
  const std::string url = "https://paced.example/";
  f.sim.handle(simulation::url_is(url), [](const SimulatedRequest&) {
    return std::expected<Reply, HttpError>(Reply::make(200, Bytes(4 * simulation::chunk_size, 1)));
  });
  // One chunk per second on the wire.
  f.sim.set_conditions(Conditions{.bandwidth = simulation::chunk_size});
  auto streaming = f.run(f.builder().request_timeout(2s).build().send_future(Request::get(url)));
  ASSERT_TRUE(streaming);
  Body& body = streaming->body;
  EXPECT_EQ(body.received(), simulation::chunk_size);
  body.pause();
  f.clock->advance(5s);  // longer than the request time-out: held while the reader withholds demand
  EXPECT_EQ(body.received(), simulation::chunk_size);
  body.resume();
  f.clock->advance(4s);
  std::uint64_t total = 0;
  for (;;) {
    auto chunk = body.next_blocking();
    ASSERT_TRUE(chunk) << chunk.error().text();
    if (!*chunk) break;
    total += (*chunk)->size();
  }
  EXPECT_EQ(total, 4 * simulation::chunk_size);
}

TEST(Simulation, WebSocketEchoAndQueueLimit) {
  SimFixture f;
  const std::string url = "wss://echo.example/socket";
  f.sim.websocket_echo(url);
  auto client = f.client();
  auto socket = f.run(client.websocket_future(Request::get(url), {"chat"}));
  ASSERT_TRUE(socket);
  EXPECT_EQ(socket->protocol(), "chat");
  auto sent = f.run(socket->send_future(WsMessage::text("hello")));
  EXPECT_TRUE(sent);
  auto echoed = f.run(socket->receive());
  ASSERT_TRUE(echoed);
  ASSERT_TRUE(*echoed);
  EXPECT_EQ((*echoed)->text(), "hello");
  EXPECT_TRUE(f.run(socket->sender().ping_future()));
  socket->close(1000, "bye");
  auto end = f.run(socket->receive());
  ASSERT_TRUE(end);
  EXPECT_FALSE(*end);
  EXPECT_EQ(socket->close_status(), (std::pair<std::uint16_t, std::string>{1000, "bye"}));
  auto after = f.run(socket->send_future(WsMessage::text("late")));
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().text(), "the WebSocket is closed");
}

TEST(Simulation, SimulatedWebSocketSendsCanFail) {
  SimFixture f;
  const std::string url = "wss://flaky.example/";
  f.sim.websocket_echo(url);
  auto socket = f.run(f.client().websocket_future(Request::get(url)));
  ASSERT_TRUE(socket);
  f.sim.set_conditions(Conditions{.failure_probability = 1});
  auto sent = f.run(socket->send_future(WsMessage::text("x")));
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().text(), "simulated connection failure");
  auto read = f.run(socket->receive());
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().text(), "simulated connection failure");
  EXPECT_EQ(f.sim.request_count("WS-SEND", url), 1u);
}

}  // namespace
}  // namespace qiv_part_http::test
