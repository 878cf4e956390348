#pragma once
// A waker tells an executor that a pending future can make progress. Copies share one target;
// wake() may be called from any thread, any number of times.

#include <functional>
#include <memory>
#include <utility>

namespace qiv_async {

class Waker {
public:
  // Wakes nothing.
  Waker() noexcept = default;
  explicit Waker(std::function<void()> wake)
      : target_(wake ? std::make_shared<const std::function<void()>>(std::move(wake)) : nullptr) {}

  void wake() const {
    if (target_) (*target_)();
  }
  explicit operator bool() const noexcept { return target_ != nullptr; }
  // Whether both copies wake the same target (a future may skip replacing an equal waker).
  bool will_wake(const Waker& other) const noexcept { return target_ == other.target_; }

private:
  std::shared_ptr<const std::function<void()>> target_;
};

// What a future's poll receives: the waker to store when it stays pending.
class Context {
public:
  explicit Context(const Waker& waker) noexcept : waker_(&waker) {}
  const Waker& waker() const noexcept { return *waker_; }

private:
  const Waker* waker_;
};

}  // namespace qiv_async
