#pragma once
// Task<T>: a lazy coroutine that is itself a future. Its body runs only when polled, and
// `co_await f` inside it polls the future f with the task's own context, so a chain of tasks is
// driven by whoever polls the outermost one. Destroying a task destroys its frame and with it
// the future it was waiting on, which cancels that future.
//
//   Task<int> add_one(Oneshot<int> rx) { auto v = co_await std::move(rx); co_return *v + 1; }
//
// A failure in the body is rethrown by the poll that completes the task.
//
// g++ 12 destroys a lambda written inside a co_await expression twice when the task is dropped
// while suspended at that co_await: build such a future in a named variable and await that.

#include <coroutine>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "qiv_async/future.hpp"
#include "qiv_process/panic.hpp"

namespace qiv_async {

template <class T = void>
class Task;

namespace detail {

struct TaskPromiseBase {
  Context* cx = nullptr;
  // The awaiter the body is suspended on; polled until it is ready, then the body resumes.
  void* awaited = nullptr;
  bool (*poll_awaited)(void*, Context&) = nullptr;
  std::exception_ptr error;

  std::suspend_always initial_suspend() noexcept { return {}; }
  std::suspend_always final_suspend() noexcept { return {}; }
  void unhandled_exception() noexcept { error = std::current_exception(); }

  template <class F>
    requires Future<std::remove_cvref_t<F>>
  auto await_transform(F&& future);
};

template <class T>
struct AwaitResult {
  std::optional<T> value;
  template <class P>
  bool store(P&& poll) {
    if (poll.is_pending()) return false;
    value.emplace(poll.take());
    return true;
  }
  T take() { return std::move(*value); }
};

template <>
struct AwaitResult<void> {
  bool done = false;
  template <class P>
  bool store(P&& poll) {
    done = poll.is_ready();
    return done;
  }
  void take() {}
};

// F is the future type, or a reference to it when an lvalue is awaited.
template <class F>
class FutureAwaiter {
  using G = std::remove_cvref_t<F>;
  using Output = typename G::Output;

public:
  FutureAwaiter(TaskPromiseBase& promise, F&& future) : promise_(&promise), future_(std::forward<F>(future)) {}

  bool await_ready() { return result_.store(future_.poll(*promise_->cx)); }
  void await_suspend(std::coroutine_handle<>) noexcept {
    promise_->awaited = this;
    promise_->poll_awaited = &poll_again;
  }
  Output await_resume() {
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
    return result_.take();
  }

private:
  // A failure of a later poll is handed to the body, just like one of the first poll.
  static bool poll_again(void* self, Context& cx) {
    auto* awaiter = static_cast<FutureAwaiter*>(self);
    try {
      return awaiter->result_.store(awaiter->future_.poll(cx));
    } catch (...) {
      awaiter->error_ = std::current_exception();
      return true;
    }
  }

  TaskPromiseBase* promise_;
  F future_;
  AwaitResult<Output> result_;
  std::exception_ptr error_;
};

template <class F>
  requires Future<std::remove_cvref_t<F>>
auto TaskPromiseBase::await_transform(F&& future) {
  return FutureAwaiter<F>(*this, std::forward<F>(future));
}

template <class T>
struct TaskPromise : TaskPromiseBase {
  std::optional<T> value;
  Task<T> get_return_object() noexcept;
  template <class U = T>
  void return_value(U&& v) {
    value.emplace(std::forward<U>(v));
  }
};

template <>
struct TaskPromise<void> : TaskPromiseBase {
  Task<void> get_return_object() noexcept;
  void return_void() noexcept {}
};

}  // namespace detail

template <class T>
class [[nodiscard]] Task {
public:
  using Output = T;
  using promise_type = detail::TaskPromise<T>;

  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)), taken_(other.taken_) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, nullptr);
      taken_ = other.taken_;
    }
    return *this;
  }
  ~Task() { reset(); }

  Poll<T> poll(Context& cx) {
    if (!handle_ || taken_) qiv_process::panic("qiv-async: a task was polled after it completed");
    auto& promise = handle_.promise();
    promise.cx = &cx;
    if (promise.poll_awaited) {
      if (!promise.poll_awaited(promise.awaited, cx)) return pending;
      promise.poll_awaited = nullptr;
      promise.awaited = nullptr;
    }
    handle_.resume();
    if (!handle_.done()) return pending;
    taken_ = true;
    if (promise.error) std::rethrow_exception(std::exchange(promise.error, nullptr));
    if constexpr (std::is_void_v<T>) {
      return Poll<void>::ready();
    } else {
      return Poll<T>(std::move(*promise.value));
    }
  }

private:
  friend struct detail::TaskPromise<T>;
  explicit Task(std::coroutine_handle<promise_type> handle) noexcept : handle_(handle) {}
  void reset() noexcept {
    if (handle_) std::exchange(handle_, nullptr).destroy();
  }

  std::coroutine_handle<promise_type> handle_;
  bool taken_ = false;
};

namespace detail {
template <class T>
Task<T> TaskPromise<T>::get_return_object() noexcept {
  return Task<T>(std::coroutine_handle<TaskPromise<T>>::from_promise(*this));
}
inline Task<void> TaskPromise<void>::get_return_object() noexcept {
  return Task<void>(std::coroutine_handle<TaskPromise<void>>::from_promise(*this));
}
}  // namespace detail

}  // namespace qiv_async
