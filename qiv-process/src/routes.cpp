// The pending-route mailbox and its notifier.
#include "qiv_process/routes.hpp"

#include <atomic>
#include <mutex>
#include <utility>

namespace qiv_process::routes {
namespace {

std::mutex& lock() {
  static std::mutex m;
  return m;
}

std::optional<std::string>& pending() {
  static std::optional<std::string> route;
  return route;
}

// Set once and never freed: a request on another thread may be calling it at any time.
std::atomic<const std::function<void()>*> notifier{nullptr};

}  // namespace

void request(std::string_view route) {
  if (route.empty()) return;
  {
    std::lock_guard guard(lock());
    pending() = std::string(route);
  }
  if (const auto* notify = notifier.load(std::memory_order_acquire); notify && *notify) (*notify)();
}

std::optional<std::string> take() {
  std::lock_guard guard(lock());
  return std::exchange(pending(), std::nullopt);
}

std::optional<std::string> requested() {
  std::lock_guard guard(lock());
  return pending();
}

bool set_notifier(std::function<void()> f) {
  auto* fresh = new std::function<void()>(std::move(f));
  const std::function<void()>* expected = nullptr;
  if (notifier.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) return true;
  delete fresh;
  return false;
}

}  // namespace qiv_process::routes
