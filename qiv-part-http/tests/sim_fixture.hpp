#pragma once
// A client on its own session with a simulation on a hand-driven clock.

#include <gtest/gtest.h>

#include "client/challenge.hpp"
#include "qiv_part_http/qiv_part_http.hpp"
#include "qiv_process/sha256.hpp"

namespace qiv_part_http::test {

using namespace std::chrono_literals;

struct SimFixture {
  std::shared_ptr<ManualClock> clock = ManualClock::make();
  simulation::Simulation sim = simulation::Simulation::with_clock(clock);
  Session session = Session::make();

  SimFixture() {
    sim.set_strict(true);
    session.set_simulation(sim);
  }
  ClientBuilder builder() const { return Client::builder().session(session); }
  Client client() const { return builder().build(); }

  // Serves `body` with `status` at `url`.
  void serve(std::string url, std::uint16_t status, std::string body, Headers headers = {}) const {
    sim.handle(simulation::url_is(std::move(url)), [status, body, headers](const simulation::SimulatedRequest&) {
      auto reply = simulation::Reply::make(status, std::string_view(body));
      reply.headers = headers;
      return std::expected<simulation::Reply, HttpError>(std::move(reply));
    });
  }

  // Drives the clock until the future is ready (or `limit` of simulated time has passed).
  template <class F>
  typename F::Output run(F& future, Clock::Duration step = 1ms, Clock::Duration limit = 600s) {
    qiv_async::Waker waker;
    qiv_async::Context cx(waker);
    for (Clock::Duration spent{0};; spent += step) {
      auto poll = future.poll(cx);
      if (poll.is_ready()) return poll.take();
      if (spent > limit) {
        ADD_FAILURE() << "the future did not complete within the simulated time limit";
        return typename F::Output(std::unexpected(HttpError::other("test: not ready")));
      }
      clock->advance(step);
    }
  }
  template <class F>
  typename F::Output run(F&& future, Clock::Duration step = 1ms, Clock::Duration limit = 600s) {
    F owned = std::move(future);
    return run(owned, step, limit);
  }
};

// An Authorization value read back as scheme and parameters.
struct ParsedAuth {
  std::string scheme;
  std::vector<std::pair<std::string, std::string>> params;
  std::string get(std::string_view name) const {
    for (const auto& [n, v] : params)
      if (n == name) return v;
    return {};
  }
};
inline ParsedAuth challenge_params(std::string_view header) {
  auto parsed = challenge::parse(header);
  if (parsed.size() != 1) return {};
  return {parsed[0].scheme, parsed[0].params};
}
inline std::string sha256_hex(std::string_view s) { return qiv_process::sha256::to_hex(qiv_process::sha256::digest(s)); }

}  // namespace qiv_part_http::test
