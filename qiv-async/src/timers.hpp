#pragma once
// The timer thread's bookkeeping, without locking or threads: a min-heap of (due, token) and
// the pending callbacks by token. A cancelled token's heap entry stays and is skipped; when
// cancelled entries outnumber live ones the heap is rebuilt, so exchanges that arm a time-out
// and finish early (the usual case) cannot grow it without bound.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "qiv_async/timer_thread.hpp"

namespace qiv_async::timer_thread {

class Timers {
public:
  using Instant = Clock::time_point;

  std::uint64_t add(Instant due, Callback callback) {
    std::uint64_t token = ++last_token_;
    heap_.push_back(Entry{due, token});
    std::push_heap(heap_.begin(), heap_.end(), later);
    callbacks_.insert_or_assign(token, std::move(callback));
    return token;
  }

  // The callback, taken out (the caller releases it outside its lock).
  std::optional<Callback> remove(std::uint64_t token) {
    auto it = callbacks_.find(token);
    if (it == callbacks_.end()) return std::nullopt;
    Callback callback = std::move(it->second);
    callbacks_.erase(it);
    compact_if_sparse();
    return callback;
  }

  std::optional<Instant> next_due() const {
    if (heap_.empty()) return std::nullopt;
    return heap_.front().due;
  }

  // Pops the earliest entry when it is due at `now`; its callback, when it was not cancelled.
  // Sets `popped` when an entry was taken off the heap.
  std::optional<Callback> pop_due(Instant now, bool& popped) {
    popped = false;
    if (heap_.empty() || heap_.front().due > now) return std::nullopt;
    std::uint64_t token = heap_.front().token;
    std::pop_heap(heap_.begin(), heap_.end(), later);
    heap_.pop_back();
    popped = true;
    auto it = callbacks_.find(token);
    if (it == callbacks_.end()) return std::nullopt;
    Callback callback = std::move(it->second);
    callbacks_.erase(it);
    return callback;
  }

  std::size_t heap_size() const { return heap_.size(); }
  std::size_t pending() const { return callbacks_.size(); }

private:
  struct Entry {
    Instant due;
    std::uint64_t token;
  };
  // Heap order: the smallest (due, token) on top.
  static bool later(const Entry& a, const Entry& b) {
    return a.due != b.due ? a.due > b.due : a.token > b.token;
  }

  void compact_if_sparse() {
    constexpr std::size_t slack = 64;
    if (heap_.size() < slack || heap_.size() - callbacks_.size() <= callbacks_.size()) return;
    std::erase_if(heap_, [this](const Entry& e) { return !callbacks_.contains(e.token); });
    std::make_heap(heap_.begin(), heap_.end(), later);
  }

  std::vector<Entry> heap_;
  std::unordered_map<std::uint64_t, Callback> callbacks_;
  std::uint64_t last_token_ = 0;
};

}  // namespace qiv_async::timer_thread
