#include "qiv_async/timer_thread.hpp"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "qiv_process/log.hpp"
#include "qiv_process/panic.hpp"
#include "thread_name.hpp"
#include "timers.hpp"

namespace qiv_async::timer_thread {
namespace {

struct State {
  std::mutex mutex;
  std::condition_variable wake;
  Timers timers;
  bool started = false;
  ClockFn clock;

  Clock::time_point now() const { return clock ? clock() : Clock::now(); }
};

// Never destroyed: the thread outlives every static destructor.
State& state() {
  static State* s = new State;
  return *s;
}

void run_callback(Callback& callback) noexcept {
  try {
    callback();
  } catch (...) {
    // An exception leaving a thread ends the process; one failing timer must not.
    auto message = qiv_process::panic_message(std::current_exception());
    try {
      qiv_process::log::warn("qiv_async::timer_thread", "a timer callback panicked and was contained: {}",
                             message ? *message : std::string("unknown panic"));
    } catch (...) {
    }
  }
}

void run() {
  detail::name_this_thread("qiv-timers");
  State& s = state();
  std::unique_lock lock(s.mutex);
  for (;;) {
    auto due = s.timers.next_due();
    if (!due) {
      s.wake.wait(lock);
      continue;
    }
    auto now = s.now();
    if (*due > now) {
      // With an injected clock the remaining time is still waited in real time; clock_changed
      // cuts the wait short.
      s.wake.wait_for(lock, *due - now);
      continue;
    }
    bool popped = false;
    auto callback = s.timers.pop_due(now, popped);
    if (!callback) continue;
    lock.unlock();
    run_callback(*callback);
    callback.reset();
    lock.lock();
  }
}

}  // namespace

std::uint64_t schedule(std::chrono::nanoseconds delay, Callback callback) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  const auto due = s.now() + delay;
  const auto earliest = s.timers.next_due();
  std::uint64_t token = s.timers.add(due, std::move(callback));
  // The thread already waits for something no later than this one, so it needs no wake: most
  // timers (request time-outs) are armed for later than the ones pending.
  const bool wake = !s.started || !earliest || due < *earliest;
  if (!s.started) {
    try {
      std::thread(run).detach();
    } catch (const std::system_error&) {
      qiv_process::panic("failed to spawn thread");
    }
    s.started = true;
  }
  if (wake) s.wake.notify_one();
  return token;
}

void unschedule(std::uint64_t token) {
  State& s = state();
  std::optional<Callback> released;
  {
    std::lock_guard lock(s.mutex);
    released = s.timers.remove(token);
  }
  // Released outside the lock: a callback's destructor is application code.
}

void set_clock(ClockFn clock) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.clock = std::move(clock);
  s.wake.notify_one();
}

void clock_changed() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.wake.notify_one();
}

}  // namespace qiv_async::timer_thread
