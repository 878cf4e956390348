#pragma once
// The process-wide timer thread "qiv-timers": runs callbacks at their due time. It starts with
// the first schedule and lives as long as the process. Callbacks run on the timer thread; one
// that touches main-thread state posts itself with qiv_reactive::on_main. A callback that throws
// is logged and the thread carries on.

#include <chrono>
#include <cstdint>
#include <functional>

namespace qiv_async::timer_thread {

using Clock = std::chrono::steady_clock;
using ClockFn = std::function<Clock::time_point()>;
using Callback = std::move_only_function<void()>;

// Runs the callback once the delay has passed; returns its token. Any thread.
std::uint64_t schedule(std::chrono::nanoseconds delay, Callback callback);

// Releases a callback that has not run yet without running it; unknown or already-run tokens
// are ignored. Any thread.
void unschedule(std::uint64_t token);

// Replaces the clock that schedule and the thread read (tests inject one); an empty function
// restores the steady clock. After moving an injected clock, call clock_changed so that the
// thread looks at it again.
void set_clock(ClockFn clock);
void clock_changed();

}  // namespace qiv_async::timer_thread
