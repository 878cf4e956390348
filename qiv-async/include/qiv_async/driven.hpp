#pragma once
// A future polled by hand, counting the wakes it asks for: for tests and tools that step a
// future themselves instead of running it on an executor.

#include <utility>

#include "qiv_async/future.hpp"

namespace qiv_async {

template <Future F>
struct Driven {
  explicit Driven(F f) : future(std::move(f)) {}
  Poll<typename F::Output> poll() {
    Context cx(waker);
    return future.poll(cx);
  }
  F future;
  int wakes = 0;
  Waker waker{[this] { ++wakes; }};
};

}  // namespace qiv_async
