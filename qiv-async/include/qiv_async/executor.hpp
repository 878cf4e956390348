#pragma once
// The main-thread executor. A spawned future is polled once at once and again whenever its
// waker fires; a wake from another thread posts the poll to the main thread with
// qiv_reactive::on_main. The executor's tables belong to the thread that uses them (the main
// thread); nothing here may be called from other threads except through a Waker.
//
//   install_task_spawner();                  // launch does this; spawn_local then works
//   auto cancel = spawn_local(load_city(id)); // any Future, e.g. a Task<void>
//   cancel();                                 // drops the future, which cancels its work

#include <cstdint>
#include <memory>
#include <utility>

#include "qiv_async/future.hpp"
#include "qiv_reactive/spawn.hpp"

namespace qiv_async {

// A future with its output discarded, as the executor holds it.
class BoxedFuture : public qiv_reactive::LocalFuture {
public:
  // True when the future completed.
  virtual bool poll(Context& cx) = 0;
};

template <Future F>
class Boxed final : public BoxedFuture {
public:
  explicit Boxed(F future) : future_(std::move(future)) {}
  bool poll(Context& cx) override { return future_.poll(cx).is_ready(); }

private:
  F future_;
};

template <Future F>
std::unique_ptr<BoxedFuture> boxed(F future) {
  return std::make_unique<Boxed<F>>(std::move(future));
}

class TaskHandle {
public:
  explicit TaskHandle(std::uint64_t id) noexcept : id_(id) {}
  std::uint64_t id() const noexcept { return id_; }
  // Completed or aborted.
  bool is_finished() const;
  // Drops the future (after its current poll when it is being polled).
  void abort() const;

private:
  std::uint64_t id_;
};

// Starts the future as a task and polls it once at once. While the executor is shut down the
// future is dropped without being polled.
TaskHandle task(std::unique_ptr<BoxedFuture> future);
template <Future F>
TaskHandle task(F future) {
  return task(boxed(std::move(future)));
}

void poll_task(std::uint64_t id);
// Marks a task that is being polled as woken, otherwise posts its poll to the main thread.
void wake_task(std::uint64_t id);
// The waker of a task: it carries only the id and may be used from any thread.
Waker raw_waker(std::uint64_t id);

// Drops every task; until resume_tasks_after_remount nothing is spawned or polled.
void shutdown_tasks();
void resume_tasks_after_remount();

// Installs this executor as qiv_reactive's spawner for the calling thread; the cancel handle
// that spawn_local returns aborts the task.
void install_task_spawner();

template <Future F>
qiv_reactive::CancelHandle spawn_local(F future) {
  return qiv_reactive::spawn_local(boxed(std::move(future)));
}

}  // namespace qiv_async
