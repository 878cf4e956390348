#pragma once
// Drives a future to completion on the calling thread, sleeping on its waker between polls.
// For worker threads and tests; never on the main thread with a future that needs the main
// loop to make progress (a Sleep, a task's wake), which would wait forever.

#include <condition_variable>
#include <mutex>

#include "qiv_async/future.hpp"

namespace qiv_async {

template <Future F>
typename F::Output block_on(F& future) {
  struct Signal {
    std::mutex mutex;
    std::condition_variable cv;
    bool woken = false;
  };
  auto signal = std::make_shared<Signal>();
  // The waker may outlive this call (a future can keep a copy), so it shares the signal.
  Waker waker([signal] {
    std::lock_guard lock(signal->mutex);
    signal->woken = true;
    signal->cv.notify_all();
  });
  Context cx(waker);
  for (;;) {
    auto answer = future.poll(cx);
    if (answer.is_ready()) return answer.take();
    std::unique_lock lock(signal->mutex);
    signal->cv.wait(lock, [&] { return signal->woken; });
    signal->woken = false;
  }
}

template <Future F>
typename F::Output block_on(F&& future) {
  F owned = std::move(future);
  return block_on(owned);
}

}  // namespace qiv_async
