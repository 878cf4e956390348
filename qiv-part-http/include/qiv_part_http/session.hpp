#pragma once
// Sessions choose the transport of each exchange (a simulation that intercepts it, else a
// transport from the provider or the libcurl transport) and record every exchange in their
// statistics and in the process-wide statistics.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "qiv_part_http/method.hpp"
#include "qiv_part_http/transport.hpp"

namespace qiv_part_http {

namespace simulation {
class Simulation;
}

struct TransferRecord {
  enum class Outcome : std::uint8_t { Running, Success, Failure };
  std::uint64_t number = 0;  // process-wide
  Method method;
  std::string url;
  bool simulated = false;
  std::chrono::steady_clock::time_point started;
  std::optional<std::chrono::steady_clock::time_point> ended;
  std::uint64_t bytes_sent = 0;
  std::uint64_t bytes_received = 0;
  Outcome outcome = Outcome::Running;
  std::string error;  // the error's text for a failure
};

struct StatisticsSnapshot {
  std::uint64_t started = 0;
  std::uint64_t completed = 0;
  std::uint64_t failed = 0;
  std::uint64_t bytes_sent = 0;
  std::uint64_t bytes_received = 0;
  std::uint64_t simulated_bytes_sent = 0;
  std::uint64_t simulated_bytes_received = 0;
  std::chrono::nanoseconds age{0};  // since the store was created
};

// A statistics store: counters and the most recent 256 transfer records, oldest first.
class Store {
public:
  static constexpr std::size_t capacity = 256;
  class Record;  // a running transfer's shared record

  Store();
  StatisticsSnapshot snapshot() const;
  std::vector<TransferRecord> transfers() const;

  // Recording, for Observed and tests.
  std::shared_ptr<Record> begin(Method method, std::string url, bool simulated);
  static void add_sent(Record& record, std::uint64_t bytes);
  static void add_received(Record& record, std::uint64_t bytes);
  // Ends the record once (later calls do nothing); counts it in every store it belongs to.
  static void finish(Record& record, std::optional<std::string> error);

private:
  template <class F>
  static void count(Record& record, F&& f);
  friend class Record;
  struct State;
  std::shared_ptr<State> state_;
};

namespace Statistics {
// Every session's transfers are recorded here too.
Store& global();
}

// A client's transport, cached with the provider generation it came from.
struct TransportCache {
  std::mutex mutex;
  std::shared_ptr<Transport> transport;
  std::uint64_t generation = 0;
};

using TransportProvider = std::function<std::shared_ptr<Transport>(const TransportOptions&)>;

class Session {
public:
  static Session global();
  // A fresh session with its own statistics and no provider or simulation.
  static Session make();

  void set_provider(TransportProvider provider) const;
  void set_simulation(std::optional<simulation::Simulation> simulation) const;
  std::optional<simulation::Simulation> simulation() const;
  StatisticsSnapshot statistics() const;
  std::vector<TransferRecord> transfers() const;
  const Store& store() const;
  // `transport` wrapped so that its exchanges are recorded in this session's store.
  std::shared_ptr<Transport> observe(std::shared_ptr<Transport> transport, bool simulated = false) const;

  struct Resolved {
    std::shared_ptr<Transport> transport;  // observed
    bool simulated = false;
  };
  Resolved resolve(TransportCache& cache, const TransportOptions& options, Method method,
                   const std::string& url) const;

  bool operator==(const Session& other) const noexcept { return state_ == other.state_; }

private:
  struct State;
  explicit Session(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace qiv_part_http
