/*
 * Runs queued jobs on detached worker threads that are started on demand, up to a limit, and end
 * after idling. submit() queues a job, then starts a worker or notifies one; workers take jobs in
 * FIFO order and run them with the lock released. The mutex guards the queue, the counts and the
 * settings, except limit, which is fixed before pool() first returns.
 */
#include "blocking_pool.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <system_error>
#include <thread>

#include "qiv_async/blocking.hpp"
#include "qiv_process/log.hpp"
#include "qiv_process/panic.hpp"
#include "thread_name.hpp"

namespace qiv_async {
namespace {

std::atomic<bool> inline_mode{false};

struct Pool {
  std::size_t limit;
  std::mutex mutex;
  std::condition_variable work;
  std::condition_variable threads_changed;
  std::deque<blocking_pool::Job> queue;
  std::size_t live = 0;
  // Workers inside wait_for. A notified one still counts until it holds the lock again, so
  // submit() compares this with the queue length, not with zero.
  std::size_t idle = 0;
  std::chrono::milliseconds idle_timeout{2000};
  bool fail_starts = false;
};

std::size_t compute_limit() {
  unsigned n = std::thread::hardware_concurrency();
  // Zero means the count is unknown; otherwise 2 gives 4 and 64 gives 32.
  if (n == 0) return 4;
  return std::clamp<std::size_t>(n, 4, 32);
}

// Never destroyed: idle workers may still be waiting on it when the process exits.
Pool& pool() {
  static Pool* p = [] {
    auto* fresh = new Pool;
    fresh->limit = compute_limit();
    return fresh;
  }();
  return *p;
}

void run_job(blocking_pool::Job& job) noexcept {
  // Jobs made by spawn_blocking catch their own failures; this keeps the worker alive for any
  // other job that throws.
  try {
    job();
  } catch (...) {
    detail::log_blocking_panic(std::current_exception());
  }
  // Destroying the job here, before worker() locks again, keeps its captures' destructors from
  // running under the pool mutex.
  try {
    job = nullptr;
  } catch (...) {
  }
}

void worker() {
  detail::name_this_thread("qiv-blocking");
  Pool& p = pool();
  std::unique_lock lock(p.mutex);
  for (;;) {
    while (p.queue.empty()) {
      ++p.idle;
      bool timed_out = p.work.wait_for(lock, p.idle_timeout) == std::cv_status::timeout;
      --p.idle;
      // A job may arrive just as the wait times out, so the queue is checked again before the
      // worker ends.
      if (timed_out && p.queue.empty()) {
        --p.live;
        p.threads_changed.notify_all();
        return;
      }
    }
    blocking_pool::Job job = std::move(p.queue.front());
    p.queue.pop_front();
    lock.unlock();
    run_job(job);
    lock.lock();
  }
}

bool start_worker(Pool& p) {
  if (p.fail_starts) return false;
  try {
    std::thread(worker).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace

std::size_t blocking_limit() { return pool().limit; }

std::size_t blocking_threads() {
  Pool& p = pool();
  std::lock_guard lock(p.mutex);
  return p.live;
}

bool blocking_inline() { return inline_mode.load(std::memory_order_acquire); }
void set_blocking_inline(bool on) { inline_mode.store(on, std::memory_order_release); }

namespace detail {
void log_blocking_panic(std::exception_ptr error) noexcept {
  try {
    auto text = qiv_process::panic_message(error);
    qiv_process::log::warn("qiv_async::blocking_pool", "a blocking job panicked: {}",
                           text ? *text : std::string("unknown panic"));
  } catch (...) {
  }
}
}  // namespace detail

namespace blocking_pool {

void submit(Job job) {
  Pool& p = pool();
  Job never_ran;
  {
    std::lock_guard lock(p.mutex);
    p.queue.push_back(std::move(job));
    // With one idle worker and one job already queued, the new job makes the length 2, and 1 < 2
    // asks for another worker.
    if (p.idle < p.queue.size() && p.live < p.limit) {
      if (start_worker(p)) {
        ++p.live;
        p.work.notify_one();
      } else if (p.live > 0) {
        p.work.notify_one();
      } else {
        // With no live worker nobody would take the job; back() is still the one just pushed
        // because the lock was held throughout.
        never_ran = std::move(p.queue.back());
        p.queue.pop_back();
      }
    } else {
      p.work.notify_one();
    }
  }
  // Released outside the lock: this completes the job's future with the "never ran" error.
  never_ran = nullptr;
}

void set_idle_timeout(std::chrono::milliseconds timeout) {
  Pool& p = pool();
  std::lock_guard lock(p.mutex);
  p.idle_timeout = timeout;
  // Waiting workers wake, find the queue empty and wait again with the new timeout.
  p.work.notify_all();
}

void fail_thread_starts(bool fail) {
  Pool& p = pool();
  std::lock_guard lock(p.mutex);
  p.fail_starts = fail;
}

std::size_t queued() {
  Pool& p = pool();
  std::lock_guard lock(p.mutex);
  return p.queue.size();
}

void wait_for_threads_at_most(std::size_t count) {
  Pool& p = pool();
  std::unique_lock lock(p.mutex);
  p.threads_changed.wait(lock, [&] { return p.live <= count; });
}

}  // namespace blocking_pool
}  // namespace qiv_async
