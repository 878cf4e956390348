// Control of the calling thread's runtime: batching, untracking, flushing, turn-end callbacks,
// the scheduler and recovery after a contained failure.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

#include "qiv_reactive/detail.hpp"
#include "qiv_reactive/keys.hpp"

namespace qiv_reactive {

// Runs f so that nothing it reads becomes a dependency of the running memo or reaction.
template <class F>
decltype(auto) untrack(F&& f) {
  struct Pop {
    ~Pop() { detail::pop_untrack(); }
  };
  detail::push_untrack();
  Pop pop;
  return std::forward<F>(f)();
}

// Runs f with writes only marking and queuing; the outermost batch flushes when f returns.
template <class F>
decltype(auto) batch(F&& f) {
  struct Guard {
    bool done = false;
    ~Guard() noexcept(false) {
      if (!done) detail::end_batch(false);
    }
    void finish() {
      done = true;
      detail::end_batch(true);
    }
  };
  detail::begin_batch();
  Guard guard;
  if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
    std::forward<F>(f)();
    guard.finish();
  } else {
    decltype(auto) result = std::forward<F>(f)();
    guard.finish();
    return result;
  }
}

// Drains pending work now; returns at once when a flush is already running on this thread.
void flush_sync();
// Flushes even from inside a batch (the batch depth is restored afterwards).
void flush_now();

// Runs f at the end of the current batch or flush, or at once when there is neither.
void at_turn_end(std::move_only_function<void()> f);
// Called after every drain for the runtime's life.
void on_turn_end(std::function<void()> hook);

// Called when a write leaves work pending outside a batch or flush; replaces an earlier one.
void install_scheduler(std::function<void()> scheduler);

// The memo or reaction currently computing, if any (none inside untrack).
std::optional<NodeKey> active_run();

// Registers f on the running memo or reaction: it runs before the node's next computation and
// when the node is disposed. With nothing running it goes to the current scope's cleanups.
void on_run_cleanup(std::move_only_function<void()> f);

// Resets the runtime's transient state after a contained failure.
void recover_from_panic();

// Node inspection for diagnostics and tests.
bool node_exists(NodeKey key);
std::optional<NodeState> node_state(NodeKey key);
std::size_t observer_count(NodeKey key);
std::size_t source_count(NodeKey key);

}  // namespace qiv_reactive
