#pragma once
// A stand-in for the backend's run loop: the posters are installed once per process and queue
// what they get; the test thread runs it by hand, playing the main thread.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "qiv_async/future.hpp"
#include "qiv_process/log.hpp"
#include "qiv_reactive/poster.hpp"

namespace qiv_async::testing {

class TestLoop {
public:
  static TestLoop& get() {
    static TestLoop* loop = [] {
      auto* l = new TestLoop;
      qiv_reactive::install_main_poster([l](qiv_reactive::PostedTask task) {
        std::lock_guard lock(l->mutex_);
        l->posted_.push_back(std::move(task));
        l->changed_.notify_all();
      });
      qiv_reactive::install_delayed_poster([l](std::uint32_t delay_ms, qiv_reactive::PostedTask task) {
        std::lock_guard lock(l->mutex_);
        l->delayed_.emplace_back(delay_ms, std::move(task));
      });
      qiv_process::set_log_sink([l](qiv_process::Level, std::string_view line) {
        std::lock_guard lock(l->mutex_);
        l->log_.emplace_back(line);
        l->changed_.notify_all();
      });
      return l;
    }();
    return *loop;
  }

  // Runs what was posted until the queue is empty; returns how many tasks ran.
  int run_posted() {
    int ran = 0;
    for (;;) {
      qiv_reactive::PostedTask task;
      {
        std::lock_guard lock(mutex_);
        if (posted_.empty()) return ran;
        task = std::move(posted_.front());
        posted_.pop_front();
      }
      task();
      ++ran;
    }
  }

  // One turn of the loop: runs only what was queued before the call.
  int run_one_turn() {
    std::deque<qiv_reactive::PostedTask> turn;
    {
      std::lock_guard lock(mutex_);
      turn.swap(posted_);
    }
    for (auto& task : turn) task();
    return static_cast<int>(turn.size());
  }

  std::size_t posted_count() {
    std::lock_guard lock(mutex_);
    return posted_.size();
  }

  // Blocks until something is posted (another thread woke a task); false after a long grace.
  bool wait_posted() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return !posted_.empty(); });
  }

  // Delayed posts: (delay, firing function) in the order they were armed.
  std::vector<std::pair<std::uint32_t, qiv_reactive::PostedTask>> take_delayed() {
    std::lock_guard lock(mutex_);
    return std::exchange(delayed_, {});
  }

  std::vector<std::string> take_log() {
    std::lock_guard lock(mutex_);
    return std::exchange(log_, {});
  }
  bool wait_log(std::size_t lines) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return log_.size() >= lines; });
  }

  void reset() {
    run_posted();
    take_delayed();
    take_log();
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<qiv_reactive::PostedTask> posted_;
  std::vector<std::pair<std::uint32_t, qiv_reactive::PostedTask>> delayed_;
  std::vector<std::string> log_;
};

// A future whose every poll is the given function.
template <class T>
class FnFuture {
public:
  using Output = T;
  explicit FnFuture(std::function<Poll<T>(Context&)> fn) : fn_(std::move(fn)) {}
  Poll<T> poll(Context& cx) { return fn_(cx); }

private:
  std::function<Poll<T>(Context&)> fn_;
};

// Sets a flag when destroyed: shows that a future was dropped.
struct DropFlag {
  bool* dropped;
  explicit DropFlag(bool* d) : dropped(d) {}
  DropFlag(DropFlag&& other) noexcept : dropped(std::exchange(other.dropped, nullptr)) {}
  DropFlag& operator=(DropFlag&& other) noexcept {
    dropped = std::exchange(other.dropped, nullptr);
    return *this;
  }
  ~DropFlag() {
    if (dropped) *dropped = true;
  }
};

}  // namespace qiv_async::testing
