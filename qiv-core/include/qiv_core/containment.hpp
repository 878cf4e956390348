#pragma once
// The failure boundaries of the engine. A failure (a Panic or anything else thrown) inside an
// event handler, a posted task, a lifecycle delivery or a native callback does not take the
// application down: it is logged (except lifecycle deliveries), the reactive runtime's
// transient state is reset, the contained-failure observer is told, and a counter goes up.
//
// The event pump's boundary lives in the pump itself; the others are here.

#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>

#include "qiv_process/ffi_guard.hpp"

namespace qiv_core::containment {

struct Counters {
  std::uint64_t event_handlers = 0;  // failures contained by the event pump
  std::uint64_t posted_tasks = 0;    // by the posted-task boundary
  std::uint64_t lifecycle = 0;       // by lifecycle deliveries
  std::uint64_t native_callbacks = 0;  // by the native callback guard
  bool operator==(const Counters&) const = default;
};

// Process wide.
Counters counters();

// Runs a posted main-thread task inside the posted-task boundary (warning with target
// qiv_core, "... Cause: <message>" or "unknown panic").
void contain_posted(std::move_only_function<void()> task);

// Runs a lifecycle delivery: a failure ends the delivery and resets the runtime, without a log
// line. Answers whether it completed.
bool contain_lifecycle(const std::function<void()>& deliver);

// Installs the recovery run after a native callback's failure is contained by the process
// guard (reset of the reactive runtime, the observer, the counter). Launch calls it once.
void install_native_recovery();

// A native callback: never lets a failure unwind into the toolkit's C frames.
template <class F>
void contain_native(F&& callback) noexcept {
  qiv_process::guard(std::forward<F>(callback));
}
template <class T, class F>
T contain_native(T neutral, F&& callback) noexcept {
  return qiv_process::guard(std::move(neutral), std::forward<F>(callback));
}

namespace detail {
void count_event_handler_failure() noexcept;
void count_native_failure() noexcept;
}  // namespace detail

}  // namespace qiv_core::containment
