// The failure boundary of posted main-thread tasks.
#include "qiv_reactive/contain.hpp"

#include <atomic>
#include <exception>
#include <string>

#include "diag.hpp"
#include "qiv_process/panic.hpp"
#include "qiv_reactive/runtime.hpp"

namespace qiv_reactive {

namespace {
// Published once and not freed afterwards, so a thread that has loaded the pointer can keep
// calling through it.
std::atomic<std::function<void()>*> g_observer{nullptr};
}

void contain_posted_panic(PostedTask task) {
  try {
    task();
    return;
  } catch (...) {
    std::optional<std::string> message = qiv_process::panic_message(std::current_exception());
    if (!message || message->empty()) message = "unknown panic";
    diag::warn("qiv_core",
               "a posted main-thread task panicked and was contained — the app continues, but "
               "reactive/UI state may be inconsistent until the next interaction. Cause: " +
                   *message);
  }
  // Reached only after a failure. The runtime is reset before the observer is told, so the
  // observer starts with no leftover flush, batch or tracking state.
  recover_from_panic();
  notify_contained_panic();
}

void set_contained_panic_observer(std::function<void()> observer) {
  auto* fresh = new std::function<void()>(std::move(observer));
  std::function<void()>* expected = nullptr;
  // The first observer stays: the exchange succeeds only from null, and a later one is deleted.
  if (!g_observer.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) delete fresh;
}

void notify_contained_panic() {
  // The acquire load pairs with the publishing exchange, so the function is fully built once its
  // pointer is seen.
  if (auto* observer = g_observer.load(std::memory_order_acquire); observer && *observer)
    (*observer)();
}

}  // namespace qiv_reactive
