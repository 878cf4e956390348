#pragma once
// Blocking work on the pool "qiv-blocking", awaited as a future.
//
//   Blocking<std::string> job = spawn_blocking([path] { return read_file(path); });
//   std::expected<std::string, BlockingError> text = co_await std::move(job);
//
// The pool has up to blocking_limit() workers (processors clamped to 4..32) that end after two
// idle seconds. Dropping the future before its job started skips the job. A job that throws is
// logged and completes its future with BlockingError::Panicked.

#include <atomic>
#include <cstddef>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "qiv_async/future.hpp"

namespace qiv_async {

enum class BlockingError { Panicked, NeverRan };

constexpr std::string_view message(BlockingError error) noexcept {
  switch (error) {
    case BlockingError::Panicked: return "the blocking job panicked";
    case BlockingError::NeverRan: return "the blocking job never ran: no pool thread could start";
  }
  return "";
}

std::size_t blocking_limit();
std::size_t blocking_threads();
bool blocking_inline();
// When set, spawn_blocking runs each job on the thread that first polls its future.
void set_blocking_inline(bool on);

namespace blocking_pool {
using Job = std::move_only_function<void()>;
// Queues the job; starts a worker when none is idle and the limit allows. A job that no thread
// can ever run is released at once.
void submit(Job job);
}  // namespace blocking_pool

namespace detail {

void log_blocking_panic(std::exception_ptr error) noexcept;

template <class T>
struct BlockingSlot {
  using Result = std::expected<T, BlockingError>;
  std::mutex mutex;
  std::optional<Result> result;
  bool closed = false;
  Waker waker;
  std::atomic<bool> cancelled{false};

  void close(std::optional<Result> value) {
    Waker to_wake;
    {
      std::lock_guard lock(mutex);
      if (closed) return;
      if (value) result.emplace(std::move(*value));
      closed = true;
      to_wake = std::exchange(waker, Waker());
    }
    to_wake.wake();
  }

  Poll<Result> poll(Context& cx) {
    std::lock_guard lock(mutex);
    if (result) {
      Result out = std::move(*result);
      result.reset();
      return out;
    }
    if (closed) return Result(std::unexpected(BlockingError::NeverRan));
    if (!waker.will_wake(cx.waker())) waker = cx.waker();
    return pending;
  }
};

template <class T, class F>
typename BlockingSlot<T>::Result run_blocking(F& fn) {
  try {
    if constexpr (std::is_void_v<T>) {
      fn();
      return {};
    } else {
      return fn();
    }
  } catch (...) {
    log_blocking_panic(std::current_exception());
    return std::unexpected(BlockingError::Panicked);
  }
}

// Completes the slot when the job is released without delivering (it never ran or was skipped).
template <class T>
struct Completion {
  std::shared_ptr<BlockingSlot<T>> slot;
  explicit Completion(std::shared_ptr<BlockingSlot<T>> s) : slot(std::move(s)) {}
  Completion(Completion&&) noexcept = default;
  ~Completion() {
    if (slot) slot->close(std::nullopt);
  }
};

}  // namespace detail

template <class T>
class [[nodiscard]] Blocking {
public:
  using Output = std::expected<T, BlockingError>;
  using Inline = std::move_only_function<T()>;

  explicit Blocking(std::shared_ptr<detail::BlockingSlot<T>> slot) noexcept : slot_(std::move(slot)) {}
  explicit Blocking(Inline fn) noexcept : inline_(std::move(fn)) {}
  Blocking(Blocking&& other) noexcept
      : slot_(std::move(other.slot_)), inline_(std::exchange(other.inline_, nullptr)), done_(other.done_) {}
  Blocking& operator=(Blocking&& other) noexcept {
    if (this != &other) {
      cancel();
      slot_ = std::move(other.slot_);
      inline_ = std::exchange(other.inline_, nullptr);
      done_ = other.done_;
    }
    return *this;
  }
  ~Blocking() { cancel(); }

  Poll<Output> poll(Context& cx) {
    if (inline_) {
      Inline fn = std::move(inline_);
      inline_ = nullptr;
      done_ = true;
      return detail::run_blocking<T>(fn);
    }
    if (!slot_) return Output(std::unexpected(BlockingError::NeverRan));
    auto answer = slot_->poll(cx);
    if (answer.is_ready()) done_ = true;
    return answer;
  }

private:
  void cancel() noexcept {
    if (slot_ && !done_) slot_->cancelled.store(true, std::memory_order_release);
    slot_.reset();
  }

  std::shared_ptr<detail::BlockingSlot<T>> slot_;
  Inline inline_;
  bool done_ = false;
};

template <class F>
auto spawn_blocking(F fn) -> Blocking<std::invoke_result_t<F&>> {
  using T = std::invoke_result_t<F&>;
  if (blocking_inline()) return Blocking<T>(typename Blocking<T>::Inline(std::move(fn)));
  auto slot = std::make_shared<detail::BlockingSlot<T>>();
  blocking_pool::submit([completion = detail::Completion<T>(slot), fn = std::move(fn)]() mutable {
    // Skipped when the future was dropped before the job started.
    if (completion.slot->cancelled.load(std::memory_order_acquire)) return;
    completion.slot->close(detail::run_blocking<T>(fn));
  });
  return Blocking<T>(std::move(slot));
}

}  // namespace qiv_async
