/*
 * Runs callbacks so that an exception they throw is caught here, and counts failures by kind in
 * process-wide atomics. Posted tasks and lifecycle deliveries run inside try blocks, while native
 * failures arrive through a hook that must be installed first. After a failure the reactive
 * runtime is told to recover and notify; a posted failure is also noted for the running
 * conformance case.
 */
#include "qiv_core/containment.hpp"

#include <atomic>
#include <exception>

#include "qiv_core/conformance_records.hpp"
#include "qiv_reactive/contain.hpp"
#include "qiv_reactive/runtime.hpp"

namespace qiv_core::containment {
namespace {

std::atomic<std::uint64_t> g_handlers{0};
std::atomic<std::uint64_t> g_posted{0};
std::atomic<std::uint64_t> g_lifecycle{0};
std::atomic<std::uint64_t> g_native{0};

}  // namespace

// The four loads are separate, so counts that change meanwhile may come from slightly different
// moments.
Counters counters() {
  return {g_handlers.load(), g_posted.load(), g_lifecycle.load(), g_native.load()};
}

namespace detail {
void count_event_handler_failure() noexcept { g_handlers.fetch_add(1); }
void count_native_failure() noexcept { g_native.fetch_add(1); }
}  // namespace detail

void contain_posted(std::move_only_function<void()> task) {
  try {
    task();
  } catch (...) {
    g_posted.fetch_add(1);
    conformance::note_contained_failure(std::current_exception());
    // The reactive runtime's boundary logs, recovers and notifies; hand it the failure.
    qiv_reactive::contain_posted_panic([error = std::current_exception()] { std::rethrow_exception(error); });
  }
}

bool contain_lifecycle(const std::function<void()>& deliver) {
  try {
    deliver();
    return true;
  } catch (...) {
    g_lifecycle.fetch_add(1);
    qiv_reactive::recover_from_panic();
    qiv_reactive::notify_contained_panic();
    return false;
  }
}

void install_native_recovery() {
  qiv_process::set_recovery_hook([] {
    detail::count_native_failure();
    qiv_reactive::recover_from_panic();
    qiv_reactive::notify_contained_panic();
  });
}

}  // namespace qiv_core::containment
