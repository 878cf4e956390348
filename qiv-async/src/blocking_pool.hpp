#pragma once
// Hooks of the pool that tests use to reach its edges without waiting.

#include <chrono>
#include <cstddef>

namespace qiv_async::blocking_pool {

// How long an idle worker waits for a job before it ends (2 seconds).
void set_idle_timeout(std::chrono::milliseconds timeout);
// Makes every later attempt to start a worker fail, as when the system has no threads left.
void fail_thread_starts(bool fail);
// Jobs waiting in the queue.
std::size_t queued();
// Blocks until at most `count` workers live.
void wait_for_threads_at_most(std::size_t count);

}  // namespace qiv_async::blocking_pool
