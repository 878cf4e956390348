/*
 * Keeps the rules, conditions and request history of a simulated network. A Simulation is a handle
 * on a State that it shares with the transport it makes, so later changes reach that transport
 * too. Registration appends rules under the lock; a lookup copies the list under the lock, then
 * tries the matchers without it, and the first match in order of registration wins. Faults are
 * drawn from the method, URL, seed and attempt number, so a run can be repeated.
 */
#include "qiv_part_http/simulation.hpp"

#include <cmath>

#include "state.hpp"

namespace qiv_part_http::simulation {

Reply Reply::make(std::uint16_t status, Bytes body) {
  Reply reply;
  reply.status = status;
  // The last chunk may be short: a body of two and a half chunk sizes gives two full chunks and a
  // half one. An empty body gives no chunks.
  for (std::size_t at = 0; at < body.size(); at += chunk_size) {
    const std::size_t n = std::min(chunk_size, body.size() - at);
    reply.chunks.emplace_back(body.begin() + static_cast<std::ptrdiff_t>(at), body.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  return reply;
}

Reply Reply::header(std::string name, std::string value) && {
  headers.emplace_back(std::move(name), std::move(value));
  return std::move(*this);
}

Reply Reply::delay(Clock::Duration extra) && {
  extra_delay = extra;
  return std::move(*this);
}

Matcher url_is(std::string url) {
  return [url = std::move(url)](Method, std::string_view u) { return u == url; };
}
Matcher url_starts_with(std::string prefix) {
  return [prefix = std::move(prefix)](Method, std::string_view u) { return u.starts_with(prefix); };
}
Matcher method_and_url(Method method, std::string url) {
  return [method, url = std::move(url)](Method m, std::string_view u) { return m == method && u == url; };
}
Matcher any_request() {
  return [](Method, std::string_view) { return true; };
}

Clock::Duration transfer_time(std::uint64_t bytes, std::uint64_t bandwidth) {
  // The product is formed in 128 bits because 64 would overflow from about 18.4 GB. 1500 bytes at
  // 1000000 bytes per second give 1500000 ns, or 1.5 ms; fractions of a nanosecond are cut off.
  const unsigned __int128 nanos = static_cast<unsigned __int128>(bytes) * 1'000'000'000u / std::max<std::uint64_t>(bandwidth, 1);
  const auto max = static_cast<unsigned __int128>(Clock::Duration::max().count());
  if (nanos > max) return add_durations(Clock::Duration::max(), Clock::Duration(1));  // panics
  return Clock::Duration(static_cast<Clock::Duration::rep>(nanos));
}

// ---- state -------------------------------------------------------------------------------------

bool Simulation::State::fault(std::string_view method, std::string_view url) {
  std::string key;
  key.reserve(method.size() + 1 + url.size());
  key.append(method).append(" ").append(url);
  std::lock_guard lock(mutex);
  // Attempts start at 1 for each method and URL, and the number enters the hash, so a retry gets a
  // draw of its own.
  const unsigned attempt = ++attempts[key];
  // The sample is at least 0 and below 1, so a probability of 0 fails nothing and 1 fails
  // everything. Being offline fails the request whatever the draw, and the attempt is still
  // counted.
  const bool failed = conditions.offline || fault_sample(key, conditions.seed, attempt) < conditions.failure_probability;
  log.push_back(RequestRecord{std::string(method), std::string(url), attempt, failed});
  // Dropping the oldest record does not touch attempts, so request_count still includes requests
  // that have left the log.
  if (log.size() > log_capacity) log.pop_front();
  return failed;
}

std::shared_ptr<const Rule> Simulation::State::rule_for(Method method, std::string_view url) const {
  std::vector<std::shared_ptr<const Rule>> snapshot;
  {
    std::lock_guard lock(mutex);
    snapshot = rules;
  }
  // A matcher may call back into the simulation, which would deadlock if the mutex were still held
  // here.
  for (auto& rule : snapshot)
    if (rule->matcher(method, url)) return rule;
  return nullptr;
}

std::shared_ptr<const SocketRule> Simulation::State::socket_rule_for(std::string_view url) const {
  std::vector<std::shared_ptr<const SocketRule>> snapshot;
  {
    std::lock_guard lock(mutex);
    snapshot = socket_rules;
  }
  // Matchers are given Get as the method, because a WebSocket handshake is a GET request.
  for (auto& rule : snapshot)
    if (rule->matcher(Method::Get, url)) return rule;
  return nullptr;
}

// ---- handle ------------------------------------------------------------------------------------

Simulation::Simulation() : Simulation(with_clock(real_clock())) {}

Simulation Simulation::with_clock(std::shared_ptr<Clock> clock) {
  // A null clock is replaced by the real one.
  return Simulation(std::make_shared<State>(clock ? std::move(clock) : real_clock()));
}

void Simulation::handle(Matcher matcher, Responder responder) const {
  auto rule = std::make_shared<const Rule>(Rule{std::move(matcher), std::move(responder)});
  std::lock_guard lock(state_->mutex);
  state_->rules.push_back(std::move(rule));
}

void Simulation::websocket_echo(std::string url) const {
  websocket_handler(url_is(std::move(url)), [](const WsMessage& m) { return std::vector<WsMessage>{m}; });
}

void Simulation::websocket_handler(Matcher matcher, WsHandler handler) const {
  auto rule = std::make_shared<const SocketRule>(SocketRule{std::move(matcher), std::move(handler)});
  std::lock_guard lock(state_->mutex);
  state_->socket_rules.push_back(std::move(rule));
}

void Simulation::set_conditions(Conditions c) const {
  // Must come before the clamp, which would let NaN through because its comparisons are false.
  // Infinity also becomes 0 here, while a finite 1.7 is clamped to 1.
  if (!std::isfinite(c.failure_probability)) c.failure_probability = 0;
  c.failure_probability = std::clamp(c.failure_probability, 0.0, 1.0);
  std::lock_guard lock(state_->mutex);
  state_->conditions = c;
}

Conditions Simulation::conditions() const { return state_->current(); }

void Simulation::set_strict(bool on) const {
  std::lock_guard lock(state_->mutex);
  state_->strict = on;
}

bool Simulation::intercepts(Method method, std::string_view url) const {
  {
    std::lock_guard lock(state_->mutex);
    // In strict mode a request is claimed even if no rule matches it.
    if (state_->strict) return true;
  }
  return state_->rule_for(method, url) != nullptr || state_->socket_rule_for(url) != nullptr;
}

std::shared_ptr<Transport> Simulation::transport() const { return make_transport(state_); }
std::shared_ptr<Clock> Simulation::clock() const { return state_->clock; }

bool Simulation::fault(std::string_view method, std::string_view url) const { return state_->fault(method, url); }

unsigned Simulation::request_count(std::string_view method, std::string_view url) const {
  // Must be built exactly as in State::fault, method, one space, then URL, or the count is not
  // found and 0 comes back.
  std::string key;
  key.append(method).append(" ").append(url);
  std::lock_guard lock(state_->mutex);
  auto it = state_->attempts.find(key);
  return it == state_->attempts.end() ? 0 : it->second;
}

std::vector<RequestRecord> Simulation::requests() const {
  std::lock_guard lock(state_->mutex);
  return {state_->log.begin(), state_->log.end()};
}

}  // namespace qiv_part_http::simulation
