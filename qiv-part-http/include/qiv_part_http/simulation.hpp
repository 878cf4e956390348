#pragma once
// The network simulation: a Transport that answers from rules in memory, with latency,
// bandwidth, reproducible failures and restrictions, on a real or hand-driven clock. Installed
// on a Session it takes the requests it intercepts; the client above runs unchanged.
//
//   auto clock = ManualClock::make();
//   auto sim = simulation::Simulation::with_clock(clock);
//   sim.handle(simulation::url_is(url), [](auto&) { return simulation::Reply::make(200, "hi"); });
//   session.set_simulation(sim);

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qiv_part_http/clock.hpp"
#include "qiv_part_http/error.hpp"
#include "qiv_part_http/headers.hpp"
#include "qiv_part_http/method.hpp"
#include "qiv_part_http/transport.hpp"

namespace qiv_part_http::simulation {

using qiv_part_http::Clock;
using qiv_part_http::ManualClock;
using qiv_part_http::RealClock;

inline constexpr std::size_t chunk_size = 16384;
inline constexpr std::size_t log_capacity = 256;
inline constexpr std::size_t websocket_queue_limit = 64;

// What a responder sees of a request.
struct SimulatedRequest {
  Method method;
  std::string url;
  Headers headers;
  Bytes body;
  unsigned attempt = 1;
};

class Reply {
public:
  Reply() = default;
  // The body split into chunks of 16,384 bytes.
  static Reply make(std::uint16_t status, Bytes body);
  static Reply make(std::uint16_t status, std::string_view body) { return make(status, to_bytes(body)); }
  Reply header(std::string name, std::string value) &&;
  // Extra time before the head, on top of the conditions' latency.
  Reply delay(Clock::Duration extra) &&;

  std::uint16_t status = 200;
  Headers headers;
  std::vector<Bytes> chunks;
  std::optional<Clock::Duration> extra_delay;
};

using Matcher = std::function<bool(Method method, std::string_view url)>;
using Responder = std::function<std::expected<Reply, HttpError>(const SimulatedRequest& request)>;
// Messages sent back for each received one.
using WsHandler = std::function<std::vector<WsMessage>(const WsMessage& received)>;

Matcher url_is(std::string url);
Matcher url_starts_with(std::string prefix);
Matcher method_and_url(Method method, std::string url);
Matcher any_request();

struct Conditions {
  Clock::Duration latency{0};
  std::optional<std::uint64_t> bandwidth;  // bytes per second; none is unlimited
  double failure_probability = 0;          // clamped to [0, 1]; not finite becomes 0
  std::uint64_t seed = 0;
  bool expensive = false;
  bool constrained = false;
  bool offline = false;  // every request fails
};

struct RequestRecord {
  std::string method;  // "WS-SEND" for WebSocket sends
  std::string url;
  unsigned attempt = 0;
  bool failed = false;
  bool operator==(const RequestRecord&) const = default;
};

// The failure sample for one attempt: FNV-1a 64 of the key mixed with the seed and the attempt
// number through the SplitMix64 finaliser, as a number in [0, 1).
double fault_sample(std::string_view key, std::uint64_t seed, std::uint64_t attempt) noexcept;

class Simulation {
public:
  // On the real clock, with no rules and default conditions.
  Simulation();
  static Simulation with_clock(std::shared_ptr<Clock> clock);

  void handle(Matcher matcher, Responder responder) const;
  void websocket_echo(std::string url) const;
  void websocket_handler(Matcher matcher, WsHandler handler) const;
  void set_conditions(Conditions conditions) const;
  Conditions conditions() const;
  // Strict: every request is intercepted, so nothing reaches the real network.
  void set_strict(bool on) const;
  bool intercepts(Method method, std::string_view url) const;

  std::shared_ptr<Transport> transport() const;
  std::shared_ptr<Clock> clock() const;

  // The failure decision for one attempt (counts the attempt and logs it).
  bool fault(std::string_view method, std::string_view url) const;
  unsigned request_count(std::string_view method, std::string_view url) const;
  std::vector<RequestRecord> requests() const;

  bool operator==(const Simulation& other) const noexcept { return state_ == other.state_; }

  struct State;

private:
  explicit Simulation(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace qiv_part_http::simulation
