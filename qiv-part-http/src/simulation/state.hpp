#pragma once
// The simulation's shared state, behind one lock; matchers, responders, handlers and scheduled
// tasks run outside it.

#include <deque>
#include <mutex>
#include <unordered_map>

#include "qiv_part_http/simulation.hpp"

namespace qiv_part_http::simulation {

struct Rule {
  Matcher matcher;
  Responder responder;
};
struct SocketRule {
  Matcher matcher;
  WsHandler handler;
};

struct Simulation::State : std::enable_shared_from_this<Simulation::State> {
  explicit State(std::shared_ptr<Clock> c) : clock(std::move(c)) {}

  const std::shared_ptr<Clock> clock;
  mutable std::mutex mutex;
  // Only ever appended; shared so that a lookup can walk a snapshot outside the lock.
  std::vector<std::shared_ptr<const Rule>> rules;
  std::vector<std::shared_ptr<const SocketRule>> socket_rules;
  bool strict = false;
  Conditions conditions;
  std::unordered_map<std::string, unsigned> attempts;
  std::deque<RequestRecord> log;

  // Counts the attempt and decides whether it fails.
  bool fault(std::string_view method, std::string_view url);
  std::shared_ptr<const Rule> rule_for(Method method, std::string_view url) const;
  std::shared_ptr<const SocketRule> socket_rule_for(std::string_view url) const;
  Conditions current() const {
    std::lock_guard lock(mutex);
    return conditions;
  }
};

std::shared_ptr<Transport> make_transport(std::shared_ptr<Simulation::State> state);

// Time for `bytes` at `bandwidth` bytes per second (at least 1).
Clock::Duration transfer_time(std::uint64_t bytes, std::uint64_t bandwidth);

}  // namespace qiv_part_http::simulation
