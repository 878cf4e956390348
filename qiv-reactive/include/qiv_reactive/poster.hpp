// Posting work to the main thread: the process-wide posters that the backend installs at launch,
// and the delayed-task queue that `on_main_delayed` arms.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace qiv_reactive {

// A one-shot task that may be handed across threads.
using PostedTask = std::move_only_function<void()>;

// Runs a task on the main thread. Called from any thread, so it must be thread safe.
using MainPoster = std::function<void(PostedTask)>;
// Runs a task on the main thread after `delay_ms` milliseconds. Called from any thread.
using DelayedPoster = std::function<void(std::uint32_t delay_ms, PostedTask)>;

// Set once per process; a second installation is ignored and its poster released.
void install_main_poster(MainPoster poster);
void install_delayed_poster(DelayedPoster poster);
bool has_main_poster();
bool has_delayed_poster();

// Hands the task to the main poster. Fatal when none is installed. Any thread.
void on_main(PostedTask task);

// Arms a delayed entry for this thread and hands its firing function to the delayed poster.
// A firing runs every task of the firing thread that has come due (oldest due first, then in
// arming order), so tasks never run out of order even when platform timers fire late.
// Fatal when no delayed poster is installed. Any thread.
void on_main_delayed(std::uint32_t delay_ms, PostedTask task);

namespace delayed {

using Clock = std::chrono::steady_clock;
using ClockFn = std::function<Clock::time_point()>;

// Replaces the clock that arming and firing read (tests inject one); an empty function restores
// the steady clock.
void set_clock(ClockFn clock);

// Entries armed and not yet run, over all threads.
std::size_t pending_count();

}  // namespace delayed

}  // namespace qiv_reactive
