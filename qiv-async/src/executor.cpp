#include "qiv_async/executor.hpp"

#include <algorithm>
#include <thread>
#include <unordered_map>
#include <vector>

#include "executor_state.hpp"
#include "qiv_process/panic.hpp"
#include "qiv_reactive/poster.hpp"

namespace qiv_async {
namespace {

struct Entry {
  std::unique_ptr<BoxedFuture> future;
  Waker waker;
};

struct Executor {
  std::uint64_t next_id = 0;
  std::unordered_map<std::uint64_t, Entry> table;
  // Ids woken while they were being polled; each is handled by that poll.
  std::vector<std::uint64_t> woken;
  // Ids whose future is out of the table because a poll of it is running on this thread.
  std::vector<std::uint64_t> polling;
  // Aborted while being polled: dropped when that poll returns.
  std::vector<std::uint64_t> aborted;
  bool shutting_down = false;
};

thread_local Executor executor;

template <class V>
bool contains(const V& ids, std::uint64_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

template <class V>
bool erase_id(V& ids, std::uint64_t id) {
  auto it = std::find(ids.begin(), ids.end(), id);
  if (it == ids.end()) return false;
  ids.erase(it);
  return true;
}

void post_poll(std::uint64_t id) {
  qiv_reactive::on_main([id] { poll_task(id); });
}

// Forgets everything recorded about a task whose poll ended for good.
void forget(Executor& ex, std::uint64_t id) {
  erase_id(ex.polling, id);
  erase_id(ex.woken, id);
  erase_id(ex.aborted, id);
}

}  // namespace

bool TaskHandle::is_finished() const {
  return !executor.table.contains(id_) && !contains(executor.polling, id_);
}

void TaskHandle::abort() const {
  Executor& ex = executor;
  erase_id(ex.woken, id_);
  if (contains(ex.polling, id_)) {
    // The future is on the stack of its own poll; dropping it now would pull it from under
    // that poll, so the poll drops it when it returns.
    if (!contains(ex.aborted, id_)) ex.aborted.push_back(id_);
    return;
  }
  auto it = ex.table.find(id_);
  if (it == ex.table.end()) return;
  Entry dropped = std::move(it->second);
  ex.table.erase(it);
  // Dropped here, after the table no longer holds it: its destructor may spawn or abort.
}

TaskHandle task(std::unique_ptr<BoxedFuture> future) {
  Executor& ex = executor;
  std::uint64_t id = ex.next_id++;
  if (ex.shutting_down) {
    future.reset();
    return TaskHandle(id);
  }
  Entry previous;
  if (auto it = ex.table.find(id); it != ex.table.end()) previous = std::move(it->second);
  ex.table.insert_or_assign(id, Entry{std::move(future), raw_waker(id)});
  previous = Entry{};
  poll_task(id);
  return TaskHandle(id);
}

void poll_task(std::uint64_t id) {
  Executor& ex = executor;
  if (ex.shutting_down) return;
  if (contains(ex.polling, id)) {
    if (!contains(ex.woken, id)) ex.woken.push_back(id);
    return;
  }
  auto it = ex.table.find(id);
  // A finished or aborted task: nothing to poll and nothing to remember.
  if (it == ex.table.end()) return;
  Entry entry = std::move(it->second);
  ex.table.erase(it);
  ex.polling.push_back(id);
  erase_id(ex.woken, id);

  int polls = 0;
  for (;;) {
    bool done;
    try {
      Context cx(entry.waker);
      done = entry.future->poll(cx);
    } catch (...) {
      // The failing task is over; the failure goes on to the caller's containment boundary.
      forget(ex, id);
      entry = Entry{};
      throw;
    }
    ++polls;
    if (done || contains(ex.aborted, id) || ex.shutting_down) {
      forget(ex, id);
      entry = Entry{};
      return;
    }
    if (!erase_id(ex.woken, id)) break;
    // Woken during its own poll: poll again at once, but only once, so that a future that
    // wakes itself on every poll gives the main loop its turn between polls.
    if (polls >= 2) {
      erase_id(ex.polling, id);
      ex.table.insert_or_assign(id, std::move(entry));
      post_poll(id);
      return;
    }
  }
  erase_id(ex.polling, id);
  ex.table.insert_or_assign(id, std::move(entry));
}

void wake_task(std::uint64_t id) {
  Executor& ex = executor;
  if (contains(ex.polling, id)) {
    if (!contains(ex.woken, id)) ex.woken.push_back(id);
    return;
  }
  if (ex.shutting_down || !ex.table.contains(id)) return;
  post_poll(id);
}

Waker raw_waker(std::uint64_t id) {
  return Waker([id, owner = std::this_thread::get_id()] {
    if (std::this_thread::get_id() == owner) {
      wake_task(id);
    } else {
      post_poll(id);
    }
  });
}

void shutdown_tasks() {
  Executor& ex = executor;
  if (ex.shutting_down) return;
  ex.shutting_down = true;
  ex.woken.clear();
  // Tasks being polled further up the stack are dropped when their poll returns.
  auto dropped = std::move(ex.table);
  ex.table.clear();
  dropped.clear();
}

void resume_tasks_after_remount() { executor.shutting_down = false; }

void install_task_spawner() {
  qiv_reactive::install_spawner([](std::unique_ptr<qiv_reactive::LocalFuture> future) -> qiv_reactive::CancelHandle {
    auto* boxed_future = dynamic_cast<BoxedFuture*>(future.get());
    if (boxed_future == nullptr) {
      qiv_process::panic("qiv-async: spawn_local needs a future boxed by qiv_async::boxed");
    }
    future.release();
    TaskHandle handle = task(std::unique_ptr<BoxedFuture>(boxed_future));
    return [handle] { handle.abort(); };
  });
}

namespace executor_state {
std::size_t tasks() { return executor.table.size(); }
std::size_t woken() { return executor.woken.size(); }
}  // namespace executor_state

}  // namespace qiv_async
