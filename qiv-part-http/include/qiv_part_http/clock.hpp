#pragma once
// The time source of exchanges: time-outs and simulated deliveries run on a transport's clock,
// so a simulation driven by hand times out on its own time, not the wall clock's.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace qiv_part_http {

class Clock {
public:
  using Duration = std::chrono::nanoseconds;
  using Task = std::move_only_function<void()>;

  virtual ~Clock() = default;
  // Time since the clock's origin.
  virtual Duration now() const = 0;
  // Runs the task once after `delay`; returns a token for cancel.
  virtual std::uint64_t schedule(Duration delay, Task task) = 0;
  // Releases a task that has not run; unknown or spent tokens are ignored.
  virtual void cancel(std::uint64_t token) = 0;
};

// Panics with "qiv-part-http: overflow when adding durations" instead of wrapping.
Clock::Duration add_durations(Clock::Duration a, Clock::Duration b);

// Time since process start; tasks run on the timer thread "qiv-timers".
class RealClock final : public Clock {
public:
  Duration now() const override;
  std::uint64_t schedule(Duration delay, Task task) override;
  void cancel(std::uint64_t token) override;
};
std::shared_ptr<Clock> real_clock();  // one shared instance

// Time that moves only through advance(); tasks run on the thread that advances.
class ManualClock final : public Clock {
public:
  static std::shared_ptr<ManualClock> make() { return std::make_shared<ManualClock>(); }

  Duration now() const override;
  std::uint64_t schedule(Duration delay, Task task) override;
  void cancel(std::uint64_t token) override;

  // Moves time forward by `by`, running every task due up to then in due order (ties in the
  // order they were scheduled), each outside the lock with now() at its due time. Tasks that
  // schedule more tasks take part in the same advance.
  void advance(Duration by);
  std::size_t pending() const;

private:
  mutable std::mutex mutex_;
  Duration now_{0};
  std::uint64_t next_ = 0;
  std::map<std::pair<Duration, std::uint64_t>, Task> tasks_;
  std::unordered_map<std::uint64_t, Duration> due_of_;
};

}  // namespace qiv_part_http
