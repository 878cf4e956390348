#pragma once
// The futures of the client: each yields std::expected<T, HttpError> once. Dropping one before
// it completed cancels what it waits for (the exchange, the send, the read).

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "qiv_async/block_on.hpp"
#include "qiv_async/future.hpp"
#include "qiv_part_http/error.hpp"

namespace qiv_part_http {

namespace detail {

// Panics with "qiv-part-http: blocking call on the HTTP transport thread" there: the call
// would wait for the thread it blocks.
void check_may_block();

template <class T>
struct ResultSlot {
  using Result = std::expected<T, HttpError>;
  std::mutex mutex;
  std::optional<Result> result;
  bool taken = false;
  qiv_async::Waker waker;
  std::move_only_function<void()> on_drop;  // cancels the producer

  // The first result wins; later ones are ignored. Any thread.
  void set(Result value) {
    qiv_async::Waker to_wake;
    std::move_only_function<void()> dropped;
    {
      std::lock_guard lock(mutex);
      if (result || taken) return;
      result.emplace(std::move(value));
      to_wake = std::exchange(waker, qiv_async::Waker());
      dropped = std::exchange(on_drop, nullptr);
    }
    // Released outside the lock: it may hold the producer.
    dropped = nullptr;
    to_wake.wake();
  }
};

}  // namespace detail

template <class T>
class [[nodiscard]] HttpFuture {
public:
  using Output = std::expected<T, HttpError>;
  using Slot = detail::ResultSlot<T>;

  explicit HttpFuture(std::shared_ptr<Slot> slot) noexcept : slot_(std::move(slot)) {}
  // A future that is ready at once.
  static HttpFuture ready(Output value) {
    auto slot = std::make_shared<Slot>();
    slot->set(std::move(value));
    return HttpFuture(std::move(slot));
  }
  HttpFuture(HttpFuture&&) noexcept = default;
  HttpFuture& operator=(HttpFuture&& other) noexcept {
    if (this != &other) {
      drop();
      slot_ = std::move(other.slot_);
    }
    return *this;
  }
  ~HttpFuture() { drop(); }

  qiv_async::Poll<Output> poll(qiv_async::Context& cx) {
    std::lock_guard lock(slot_->mutex);
    if (slot_->result) {
      Output out = std::move(*slot_->result);
      slot_->result.reset();
      slot_->taken = true;
      return out;
    }
    if (slot_->taken) return Output(std::unexpected(HttpError::cancelled()));
    if (!slot_->waker.will_wake(cx.waker())) slot_->waker = cx.waker();
    return qiv_async::pending;
  }

  // Parks the calling thread until the result is there. Never on the main thread or the
  // transport's thread.
  Output wait() && {
    detail::check_may_block();
    HttpFuture self = std::move(*this);
    return qiv_async::block_on(self);
  }

  // Cancels now instead of at destruction.
  void cancel() { drop(); }

private:
  void drop() noexcept {
    if (!slot_) return;
    std::move_only_function<void()> cancel;
    qiv_async::Waker stale;
    {
      std::lock_guard lock(slot_->mutex);
      slot_->taken = true;
      if (!slot_->result) cancel = std::exchange(slot_->on_drop, nullptr);
      stale = std::exchange(slot_->waker, qiv_async::Waker());
    }
    slot_.reset();
    if (cancel) {
      try {
        cancel();
      } catch (...) {
      }
    }
  }
  std::shared_ptr<Slot> slot_;
};

}  // namespace qiv_part_http
