#include "qiv_async/sleep.hpp"

#include <utility>

#include "qiv_reactive/poster.hpp"

namespace qiv_async {

Sleep::Sleep(std::uint32_t delay_ms) : shared_(std::make_shared<Shared>()), delay_ms_(delay_ms) {}

Sleep::~Sleep() {
  // The delayed task still fires; it must not wake a task that stopped waiting here.
  if (!shared_) return;
  Waker stale;
  std::lock_guard lock(shared_->mutex);
  stale = std::exchange(shared_->waker, Waker());
}

Poll<void> Sleep::poll(Context& cx) {
  if (shared_->done.load(std::memory_order_acquire)) return Poll<void>::ready();
  {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->waker.will_wake(cx.waker())) shared_->waker = cx.waker();
  }
  // The firing may have taken the previous waker just before this one was stored.
  if (shared_->done.load(std::memory_order_acquire)) return Poll<void>::ready();
  if (!armed_) {
    armed_ = true;
    qiv_reactive::on_main_delayed(delay_ms_, [shared = shared_] {
      shared->done.store(true, std::memory_order_release);
      Waker waker;
      {
        std::lock_guard lock(shared->mutex);
        waker = std::exchange(shared->waker, Waker());
      }
      waker.wake();
    });
  }
  return pending;
}

}  // namespace qiv_async
