#pragma once
// A future is a movable value with an Output type and poll(Context&) -> Poll<Output>. Pending
// means it stored the context's waker and will wake it when progress is possible. Destroying a
// future cancels whatever it was waiting for.

#include <concepts>

#include "qiv_async/poll.hpp"
#include "qiv_async/waker.hpp"

namespace qiv_async {

template <class F>
concept Future = std::movable<F> && requires(F& f, Context& cx) {
  typename F::Output;
  { f.poll(cx) } -> std::same_as<Poll<typename F::Output>>;
};

// A future that is ready with its value on the first poll.
template <class T>
class Ready {
public:
  using Output = T;
  explicit Ready(T value) : value_(std::move(value)) {}
  Poll<T> poll(Context&) { return Poll<T>(std::move(value_)); }

private:
  T value_;
};

}  // namespace qiv_async
