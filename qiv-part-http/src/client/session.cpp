/*
 * Chooses the transport for each request and keeps the state that handles on one session share. A
 * matching simulation comes first, then the caller's cached transport, then the provider's, and
 * last the platform's. The result is wrapped so that its exchanges are recorded in the session's
 * store. Changing the provider raises a generation number, by which caches kept outside the
 * session find out that their transport is stale.
 */
#include "qiv_part_http/session.hpp"

#include "observed.hpp"
#include "qiv_part_http/simulation.hpp"

namespace qiv_part_http {

struct Session::State {
  Store store;
  std::mutex mutex;
  TransportProvider provider;
  std::uint64_t generation = 1;
  std::optional<simulation::Simulation> simulation;
};

Session Session::global() {
  // Never deleted, so the global session still works in destructors that run at exit.
  static const std::shared_ptr<State>* state = new std::shared_ptr<State>(std::make_shared<State>());
  return Session(*state);
}

Session Session::make() { return Session(std::make_shared<State>()); }

void Session::set_provider(TransportProvider provider) const {
  // Declared outside the block so that the old provider is destroyed after the lock is released;
  // its destructor may run application code that calls back into the session.
  TransportProvider old;
  {
    std::lock_guard lock(state_->mutex);
    old = std::exchange(state_->provider, std::move(provider));
    // A cache filled under generation 1 no longer matches once this is 2, so its next resolve
    // builds a new transport.
    ++state_->generation;
  }
}

void Session::set_simulation(std::optional<simulation::Simulation> sim) const {
  std::optional<simulation::Simulation> old;
  {
    std::lock_guard lock(state_->mutex);
    old = std::exchange(state_->simulation, std::move(sim));
  }
}

std::optional<simulation::Simulation> Session::simulation() const {
  std::lock_guard lock(state_->mutex);
  return state_->simulation;
}

StatisticsSnapshot Session::statistics() const { return state_->store.snapshot(); }
std::vector<TransferRecord> Session::transfers() const { return state_->store.transfers(); }
const Store& Session::store() const { return state_->store; }

std::shared_ptr<Transport> Session::observe(std::shared_ptr<Transport> transport, bool simulated) const {
  // Only the inner transport is cached; the wrapper is made afresh for each resolve.
  return std::make_shared<detail::Observed>(std::move(transport), state_->store, simulated);
}

Session::Resolved Session::resolve(TransportCache& cache, const TransportOptions& options, Method method,
                                   const std::string& url) const {
  std::optional<simulation::Simulation> sim;
  TransportProvider provider;
  std::uint64_t generation;
  {
    std::lock_guard lock(state_->mutex);
    sim = state_->simulation;
    generation = state_->generation;
  }
  // The matchers are application code: asked outside the session's lock.
  if (sim && sim->intercepts(method, url)) return {observe(sim->transport(), true), true};

  std::shared_ptr<Transport> transport;
  {
    std::lock_guard lock(cache.mutex);
    if (cache.transport && cache.generation == generation) transport = cache.transport;
  }
  if (!transport) {
    {
      // Read again as a pair, since set_provider may have run in between: an old provider stored
      // under the new number would stay cached.
      std::lock_guard lock(state_->mutex);
      provider = state_->provider;
      generation = state_->generation;
    }
    // Runs without either lock, so two threads may each build a transport; each uses its own and
    // the later store stays cached.
    transport = provider ? provider(options) : nullptr;
    if (!transport) transport = platform_transport(options);
    std::lock_guard lock(cache.mutex);
    cache.transport = transport;
    cache.generation = generation;
  }
  return {observe(std::move(transport), false), false};
}

}  // namespace qiv_part_http
