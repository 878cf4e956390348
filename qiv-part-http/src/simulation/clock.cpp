/*
 * Provides a real clock that counts from process start and uses the timer thread, and a manual
 * clock whose time moves only through advance. The manual clock runs tasks on the thread that
 * calls advance, by due time and then by token, so equal times keep their scheduling order. Its
 * lock guards the state but is released while a task runs.
 */
#include "qiv_part_http/clock.hpp"

#include <limits>
#include <optional>
#include <vector>

#include "messages.hpp"
#include "qiv_async/timer_thread.hpp"
#include "qiv_process/panic.hpp"

namespace qiv_part_http {

Clock::Duration add_durations(Clock::Duration a, Clock::Duration b) {
  using Rep = Clock::Duration::rep;
  Rep out;
  if (__builtin_add_overflow(a.count(), b.count(), &out)) qiv_process::panic(std::string(messages::duration_overflow));
  return Clock::Duration(out);
}

namespace {
const std::chrono::steady_clock::time_point process_start = std::chrono::steady_clock::now();
}

Clock::Duration RealClock::now() const { return std::chrono::steady_clock::now() - process_start; }

std::uint64_t RealClock::schedule(Duration delay, Task task) {
  return qiv_async::timer_thread::schedule(delay, std::move(task));
}

void RealClock::cancel(std::uint64_t token) { qiv_async::timer_thread::unschedule(token); }

std::shared_ptr<Clock> real_clock() {
  // The pointer is never deleted, so the clock stays usable while static objects are being
  // destroyed.
  static const std::shared_ptr<Clock>* clock = new std::shared_ptr<Clock>(std::make_shared<RealClock>());
  return *clock;
}

Clock::Duration ManualClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

std::uint64_t ManualClock::schedule(Duration delay, Task task) {
  std::lock_guard lock(mutex_);
  const std::uint64_t token = ++next_;
  const Duration due = add_durations(now_, std::max(delay, Duration::zero()));
  tasks_.emplace(std::pair{due, token}, std::move(task));
  due_of_.emplace(token, due);
  return token;
}

void ManualClock::cancel(std::uint64_t token) {
  // Declared outside the locked block so that the task's captures are destroyed after the mutex is
  // released.
  Task released;
  {
    std::lock_guard lock(mutex_);
    auto due = due_of_.find(token);
    if (due == due_of_.end()) return;
    auto it = tasks_.find(std::pair{due->second, token});
    due_of_.erase(due);
    if (it == tasks_.end()) return;
    released = std::move(it->second);
    tasks_.erase(it);
  }
}

void ManualClock::advance(Duration by) {
  std::unique_lock lock(mutex_);
  const Duration target = add_durations(now_, std::max(by, Duration::zero()));
  for (;;) {
    // Looked up afresh each round because a task may schedule or cancel others. When advancing
    // from 0 to 10, a task due at 3 that schedules another 4 later sees that one run at 7.
    auto it = tasks_.begin();
    if (it == tasks_.end() || it->first.first > target) break;
    now_ = std::max(now_, it->first.first);
    Task task = std::move(it->second);
    due_of_.erase(it->first.second);
    tasks_.erase(it);
    lock.unlock();
    task();
    task = nullptr;
    lock.lock();
  }
  now_ = std::max(now_, target);
}

std::size_t ManualClock::pending() const {
  std::lock_guard lock(mutex_);
  return tasks_.size();
}

}  // namespace qiv_part_http
