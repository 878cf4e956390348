// The process-wide posters and the delayed-task queue.
#include "qiv_reactive/poster.hpp"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "diag.hpp"

namespace qiv_reactive {

namespace {

std::atomic<MainPoster*> g_main_poster{nullptr};
std::atomic<DelayedPoster*> g_delayed_poster{nullptr};

// The first poster wins: the exchange succeeds only from null and a later one is deleted. The
// winner stays allocated, so readers can use the loaded pointer without a lock.
template <class P>
void install_once(std::atomic<P*>& slot, P poster) {
  auto* fresh = new P(std::move(poster));
  P* expected = nullptr;
  if (!slot.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) delete fresh;
}

struct Entry {
  PostedTask task;
  std::uint64_t id;
  std::thread::id thread;
  delayed::Clock::time_point due;
};

struct Queue {
  std::mutex mutex;
  std::vector<Entry> entries;
  std::uint64_t next_id = 0;
  std::mutex clock_mutex;
  delayed::ClockFn clock;
};

Queue& queue() {
  static Queue* q = new Queue();  // never destroyed: posted work may outlive static teardown
  return *q;
}

delayed::Clock::time_point now() {
  Queue& q = queue();
  std::lock_guard lock(q.clock_mutex);
  // The clock runs while clock_mutex is held, so a ClockFn must not call set_clock or now itself.
  return q.clock ? q.clock() : delayed::Clock::now();
}

// Runs every entry of this thread that is due by max(now, due), and the armed entry itself,
// oldest due first and then in arming order.
void fire(std::uint64_t id, delayed::Clock::time_point due) {
  // Taking the later of the two times lets a timer that fires early still count as due. The cutoff
  // is fixed for the whole loop, so a slow task does not pull in entries that become due
  // meanwhile.
  const auto cutoff = std::max(now(), due);
  const auto self = std::this_thread::get_id();
  Queue& q = queue();
  for (;;) {
    PostedTask task;
    {
      std::lock_guard lock(q.mutex);
      auto best = q.entries.end();
      for (auto it = q.entries.begin(); it != q.entries.end(); ++it) {
        // The armed entry matches on any thread, others only on the thread that armed them. If
        // entries due at 50 and 100 are both waiting when the second timer fires at 100, both run,
        // 50 first; the timer of the first then no longer finds its own entry.
        if (it->id != id && !(it->thread == self && it->due <= cutoff)) continue;
        if (best == q.entries.end() || it->due < best->due ||
            (it->due == best->due && it->id < best->id))
          best = it;
      }
      if (best == q.entries.end()) return;
      // The entry leaves the queue before it runs and the lock is released, so a task may arm new
      // delayed tasks without deadlocking.
      task = std::move(best->task);
      q.entries.erase(best);
    }
    task();
  }
}

}  // namespace

void install_main_poster(MainPoster poster) { install_once(g_main_poster, std::move(poster)); }
void install_delayed_poster(DelayedPoster poster) {
  install_once(g_delayed_poster, std::move(poster));
}
bool has_main_poster() { return g_main_poster.load(std::memory_order_acquire) != nullptr; }
bool has_delayed_poster() { return g_delayed_poster.load(std::memory_order_acquire) != nullptr; }

void on_main(PostedTask task) {
  MainPoster* poster = g_main_poster.load(std::memory_order_acquire);
  if (!poster) diag::fatal("qiv-reactive: no main poster installed (backend not started)");
  (*poster)(std::move(task));
}

void on_main_delayed(std::uint32_t delay_ms, PostedTask task) {
  DelayedPoster* poster = g_delayed_poster.load(std::memory_order_acquire);
  if (!poster) diag::fatal("qiv-reactive: no delayed poster installed (backend not started)");
  // Seconds and remainder add up to the full delay: 2500 gives 2 s plus 500 ms.
  const auto due = now() + std::chrono::seconds(delay_ms / 1000) +
                   std::chrono::milliseconds(delay_ms % 1000);
  Queue& q = queue();
  std::uint64_t id;
  {
    std::lock_guard lock(q.mutex);
    id = ++q.next_id;
    // Queued before the poster is called, and with the lock released, so a poster that fires at
    // once finds the entry.
    q.entries.push_back(Entry{std::move(task), id, std::this_thread::get_id(), due});
  }
  (*poster)(delay_ms, [id, due] { fire(id, due); });
}

namespace delayed {

void set_clock(ClockFn clock) {
  Queue& q = queue();
  std::lock_guard lock(q.clock_mutex);
  // An empty function brings the standard clock back.
  q.clock = std::move(clock);
}

std::size_t pending_count() {
  Queue& q = queue();
  std::lock_guard lock(q.mutex);
  return q.entries.size();
}

}  // namespace delayed

}  // namespace qiv_reactive
