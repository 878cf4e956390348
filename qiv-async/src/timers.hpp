#pragma once
// The timer thread's bookkeeping, without locking or threads: a min-heap of (due, token) and
// the pending callbacks by token. A cancelled token's heap entry stays and is skipped.

#include <cstdint>
#include <optional>
#include <queue>
#include <unordered_map>
#include <vector>

#include "qiv_async/timer_thread.hpp"

namespace qiv_async::timer_thread {

class Timers {
public:
  using Instant = Clock::time_point;

  std::uint64_t add(Instant due, Callback callback) {
    std::uint64_t token = ++last_token_;
    heap_.push(Entry{due, token});
    callbacks_.insert_or_assign(token, std::move(callback));
    return token;
  }

  // The callback, taken out (the caller releases it outside its lock).
  std::optional<Callback> remove(std::uint64_t token) {
    auto it = callbacks_.find(token);
    if (it == callbacks_.end()) return std::nullopt;
    Callback callback = std::move(it->second);
    callbacks_.erase(it);
    return callback;
  }

  std::optional<Instant> next_due() const {
    if (heap_.empty()) return std::nullopt;
    return heap_.top().due;
  }

  // Pops the earliest entry when it is due at `now`; its callback, when it was not cancelled.
  // Sets `popped` when an entry was taken off the heap.
  std::optional<Callback> pop_due(Instant now, bool& popped) {
    popped = false;
    if (heap_.empty() || heap_.top().due > now) return std::nullopt;
    std::uint64_t token = heap_.top().token;
    heap_.pop();
    popped = true;
    return remove(token);
  }

  std::size_t heap_size() const { return heap_.size(); }
  std::size_t pending() const { return callbacks_.size(); }

private:
  struct Entry {
    Instant due;
    std::uint64_t token;
    // Ordered by due instant, then token, smallest first.
    bool operator>(const Entry& other) const {
      return due != other.due ? due > other.due : token > other.token;
    }
  };
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> heap_;
  std::unordered_map<std::uint64_t, Callback> callbacks_;
  std::uint64_t last_token_ = 0;
};

}  // namespace qiv_async::timer_thread
