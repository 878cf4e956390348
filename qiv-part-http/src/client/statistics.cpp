// Statistics stores and their transfer records.
#include <atomic>
#include <deque>

#include "qiv_part_http/session.hpp"

namespace qiv_part_http {

// The mutex guards the counters and the recent list; the creation time is set once.
struct Store::State {
  mutable std::mutex mutex;
  StatisticsSnapshot counters;
  std::chrono::steady_clock::time_point created = std::chrono::steady_clock::now();
  std::deque<std::shared_ptr<Record>> recent;
};

// A record is shared by the stores it counts in (the session's and the global one) and the
// exchange it describes.
class Store::Record {
public:
  // Guards data. It is never held together with a store's mutex, as each method releases one
  // before taking the other, so there is no lock order to keep.
  std::mutex mutex;
  TransferRecord data;
  // Weak: a store holds its recent records, so strong references back would keep both alive.
  std::weak_ptr<Store::State> owner;
  std::weak_ptr<Store::State> global;
};

namespace {
std::atomic<std::uint64_t> record_numbers{0};
}  // namespace

// Applies f to the counters of every store the record counts in.
template <class F>
void Store::count(Record& r, F&& f) {
  // Locks one store at a time. A store that is gone is skipped, and global stays unset for records
  // begun in the global store, so those are not counted twice.
  for (const auto* weak : {&r.owner, &r.global}) {
    auto s = weak->lock();
    if (!s) continue;
    std::lock_guard lock(s->mutex);
    f(s->counters);
  }
}

Store::Store() : state_(std::make_shared<State>()) {}

StatisticsSnapshot Store::snapshot() const {
  std::lock_guard lock(state_->mutex);
  StatisticsSnapshot out = state_->counters;
  // The age is worked out for each snapshot; the stored counters do not hold it.
  out.age = std::chrono::steady_clock::now() - state_->created;
  return out;
}

std::vector<TransferRecord> Store::transfers() const {
  std::vector<std::shared_ptr<Record>> records;
  {
    std::lock_guard lock(state_->mutex);
    // Copies only pointers under the store's lock; the records are then locked and copied one by
    // one, so the list is not one instant's picture of all of them.
    records.assign(state_->recent.begin(), state_->recent.end());
  }
  std::vector<TransferRecord> out;
  out.reserve(records.size());
  for (const auto& r : records) {
    std::lock_guard lock(r->mutex);
    out.push_back(r->data);
  }
  return out;
}

std::shared_ptr<Store::Record> Store::begin(Method method, std::string url, bool simulated) {
  auto record = std::make_shared<Record>();
  // fetch_add gives the previous value, so the first record is number 1. Relaxed order is enough
  // because only uniqueness counts.
  record->data.number = record_numbers.fetch_add(1, std::memory_order_relaxed) + 1;
  record->data.method = method;
  record->data.url = std::move(url);
  record->data.simulated = simulated;
  record->data.started = std::chrono::steady_clock::now();
  record->owner = state_;
  const auto& global = Statistics::global().state_;
  if (global != state_) record->global = global;
  // The same record goes into both stores, so later changes show in each. For the global store
  // itself the second entry is null and skipped.
  for (const auto& s : {state_, global != state_ ? global : nullptr}) {
    if (!s) continue;
    std::lock_guard lock(s->mutex);
    ++s->counters.started;
    s->recent.push_back(record);
    // Drops the oldest record from the list only: the exchange holds its own pointer and goes on
    // counting.
    if (s->recent.size() > capacity) s->recent.pop_front();
  }
  return record;
}

void Store::add_sent(Record& r, std::uint64_t bytes) {
  bool simulated;
  {
    std::lock_guard lock(r.mutex);
    r.data.bytes_sent += bytes;
    simulated = r.data.simulated;
  }
  count(r, [&](StatisticsSnapshot& c) {
    c.bytes_sent += bytes;
    // Simulated bytes are in both totals: 100 of them raise each by 100, so real traffic is the
    // difference.
    if (simulated) c.simulated_bytes_sent += bytes;
  });
}

void Store::add_received(Record& r, std::uint64_t bytes) {
  bool simulated;
  {
    std::lock_guard lock(r.mutex);
    r.data.bytes_received += bytes;
    simulated = r.data.simulated;
  }
  count(r, [&](StatisticsSnapshot& c) {
    c.bytes_received += bytes;
    if (simulated) c.simulated_bytes_received += bytes;
  });
}

void Store::finish(Record& r, std::optional<std::string> error) {
  const bool failed = error.has_value();
  {
    std::lock_guard lock(r.mutex);
    // Only the first call counts. A transfer that has succeeded stays a success if an error is
    // reported later, and no counter rises twice.
    if (r.data.outcome != TransferRecord::Outcome::Running) return;
    r.data.ended = std::chrono::steady_clock::now();
    r.data.outcome = failed ? TransferRecord::Outcome::Failure : TransferRecord::Outcome::Success;
    if (error) r.data.error = std::move(*error);
  }
  count(r, [&](StatisticsSnapshot& c) { ++(failed ? c.failed : c.completed); });
}

Store& Statistics::global() {
  // Never deleted, so exchanges that end during exit can still count here.
  static Store* store = new Store();
  return *store;
}

}  // namespace qiv_part_http
