#pragma once
// One-shot channel: carries one value from any thread to a waiting future.
//
//   auto [tx, rx] = oneshot<int>();
//   worker(std::move(tx));          // tx.send(5) from any thread
//   std::expected<int, Dropped> v = co_await std::move(rx);
//
// A Deliver destroyed without sending completes the receiver with Dropped.

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "qiv_async/future.hpp"

namespace qiv_async {

struct Dropped {
  static constexpr std::string_view message = "the completion was dropped before it delivered";
  friend constexpr bool operator==(Dropped, Dropped) noexcept { return true; }
};

namespace detail {

template <class T>
struct Slot {
  std::mutex mutex;
  std::optional<T> value;
  bool closed = false;
  Waker waker;

  // Stores the value (if any), closes, and wakes the waiter outside the lock.
  void close(std::optional<T> sent) {
    Waker to_wake;
    {
      std::lock_guard lock(mutex);
      if (closed) return;
      if (sent) value.emplace(std::move(*sent));
      closed = true;
      to_wake = std::exchange(waker, Waker());
    }
    to_wake.wake();
  }
};

}  // namespace detail

template <class T>
class Deliver {
public:
  explicit Deliver(std::shared_ptr<detail::Slot<T>> slot) noexcept : slot_(std::move(slot)) {}
  Deliver(Deliver&&) noexcept = default;
  Deliver& operator=(Deliver&& other) noexcept {
    if (this != &other) {
      drop();
      slot_ = std::move(other.slot_);
    }
    return *this;
  }
  ~Deliver() { drop(); }

  // Delivers the value; a second send is ignored. Any thread.
  void send(T value) {
    if (auto slot = std::exchange(slot_, nullptr)) slot->close(std::optional<T>(std::move(value)));
  }

private:
  void drop() noexcept {
    if (auto slot = std::exchange(slot_, nullptr)) slot->close(std::nullopt);
  }
  std::shared_ptr<detail::Slot<T>> slot_;
};

template <class T>
class Oneshot {
public:
  using Output = std::expected<T, Dropped>;

  explicit Oneshot(std::shared_ptr<detail::Slot<T>> slot) noexcept : slot_(std::move(slot)) {}
  Oneshot(Oneshot&&) noexcept = default;
  Oneshot& operator=(Oneshot&& other) noexcept {
    if (this != &other) {
      forget_waker();
      slot_ = std::move(other.slot_);
    }
    return *this;
  }
  // A later send must not wake a task that no longer waits here.
  ~Oneshot() { forget_waker(); }

  Poll<Output> poll(Context& cx) {
    std::lock_guard lock(slot_->mutex);
    if (slot_->value) {
      Output out(std::move(*slot_->value));
      slot_->value.reset();
      return out;
    }
    if (slot_->closed) return Output(std::unexpected(Dropped{}));
    if (!slot_->waker.will_wake(cx.waker())) slot_->waker = cx.waker();
    return pending;
  }

private:
  void forget_waker() noexcept {
    if (!slot_) return;
    Waker stale;
    std::lock_guard lock(slot_->mutex);
    stale = std::exchange(slot_->waker, Waker());
  }
  std::shared_ptr<detail::Slot<T>> slot_;
};

template <class T>
std::pair<Deliver<T>, Oneshot<T>> oneshot() {
  auto slot = std::make_shared<detail::Slot<T>>();
  return {Deliver<T>(slot), Oneshot<T>(slot)};
}

}  // namespace qiv_async
