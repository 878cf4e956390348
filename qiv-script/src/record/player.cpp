// The script player: a background thread that sends each step through the waiting loop.
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

#include "qiv_process/panic.hpp"
#include "qiv_reactive/poster.hpp"
#include "qiv_script/messages.hpp"
#include "qiv_script/record.hpp"
#include "qiv_script/server.hpp"
#include "record_state.hpp"

namespace qiv_script::record {
namespace detail {
namespace {
// Atomic copy of the recorder's flag. The recorder's own state is thread_local, so
// play_with_delay, called from another thread, could not see it there.
std::atomic<bool> g_recording{false};
}
void set_recording(bool on) { g_recording.store(on); }
bool recording() { return g_recording.load(); }
}  // namespace detail

namespace {

using namespace std::chrono_literals;

// Process-wide, on the heap: the player thread may still be between steps at exit.
struct Player {
  std::atomic<bool> playing{false};
  std::atomic<bool> paused{false};
  std::mutex lock;
  std::condition_variable done;
  // Guarded by lock. stop_playback clears playing at once, but this is cleared by the player
  // thread itself, once it has left its loop.
  bool running = false;
};
Player& player() {
  static Player* p = new Player();
  return *p;
}

struct Mirrors {
  std::optional<qiv_reactive::Signal<bool>> playing;
  std::optional<qiv_reactive::Signal<bool>> paused;
};
Mirrors& mirrors() {
  thread_local Mirrors m;
  return m;
}
qiv_reactive::Signal<bool>& playing_sig() {
  if (!mirrors().playing) mirrors().playing = qiv_reactive::Signal<bool>::global(false);
  return *mirrors().playing;
}
qiv_reactive::Signal<bool>& paused_sig() {
  if (!mirrors().paused) mirrors().paused = qiv_reactive::Signal<bool>::global(false);
  return *mirrors().paused;
}

// The main thread's signals follow the atomics.
void post_mirror() {
  if (!qiv_reactive::has_main_poster()) return;
  // The atomics are read when the closure runs, not when it is posted, so a late delivery shows
  // the current state and not an old one.
  qiv_reactive::on_main([] {
    playing_sig().set(player().playing.load());
    paused_sig().set(player().paused.load());
  });
}

// The delay falls between steps: three steps with 500 ms sleep twice, and the first starts at
// once. playing is tested before and after the waits, because a stop may arrive during either; a
// step already under way is not cut short here.
void play_steps(std::vector<Step> steps, std::chrono::milliseconds delay) {
  auto c = clock();
  auto& p = player();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (!p.playing.load()) break;
    if (i > 0 && delay.count() > 0) c->sleep_for(delay);
    while (p.paused.load() && p.playing.load()) c->sleep_for(50ms);
    if (!p.playing.load()) break;
    // The application side of pause and expect_exit is nothing; only the delay separates steps.
    (void)run_step_with_wait(steps[i]);
  }
  p.playing.store(false);
  p.paused.store(false);
  post_mirror();
  {
    // Changing running under the lock keeps a waiter from missing the notify between testing its
    // predicate and going to sleep.
    std::lock_guard guard(p.lock);
    p.running = false;
  }
  p.done.notify_all();
}

}  // namespace

std::optional<std::string> play(std::string_view yaml) { return play_with_delay(yaml, 0); }

// Returns nothing once the thread has been started, or the message saying why it was not. It does
// not wait for the steps to finish.
std::optional<std::string> play_with_delay(std::string_view yaml, double delay_secs) {
  if (detail::recording()) return std::string(messages::kCannotPlayRecording);
  auto& p = player();
  if (p.playing.load()) return std::string(messages::kAlreadyPlaying);
  auto steps = qiv_script_protocol::steps_from_yaml(yaml);
  if (!steps) return steps.error();
  if (steps->empty()) return std::string(messages::kNoStepsToPlay);
  // Written as a negation so that NaN, for which every comparison is false, becomes 0 along with
  // negative delays.
  if (!(delay_secs > 0)) delay_secs = 0;
  const auto delay = wire_duration(delay_secs);
  bool expected = false;
  // Two callers can both pass the earlier check while parsing; the exchange lets only one of them
  // turn false into true.
  if (!p.playing.compare_exchange_strong(expected, true)) return std::string(messages::kAlreadyPlaying);
  p.paused.store(false);
  if (!qiv_reactive::has_main_poster()) {
    p.playing.store(false);
    qiv_process::panic("qiv-reactive: no main poster installed (backend not started)");
  }
  post_mirror();
  {
    // Set before the thread exists, so a wait_for_playback right after play cannot return before
    // the first step.
    std::lock_guard guard(p.lock);
    p.running = true;
  }
  try {
    std::thread([steps = std::move(*steps), delay]() mutable {
      // An exception leaving a thread's function would end the process, so it stops here, and
      // waiters are still released.
      try {
        play_steps(std::move(steps), delay);
      } catch (...) {
        player().playing.store(false);
        std::lock_guard guard(player().lock);
        player().running = false;
        player().done.notify_all();
      }
    }).detach();
  } catch (const std::system_error&) {
    p.playing.store(false);
    qiv_process::panic("failed to spawn thread");
  }
  return std::nullopt;
}

bool is_playable(std::string_view yaml) {
  auto steps = qiv_script_protocol::steps_from_yaml(yaml);
  return steps && !steps->empty();
}

void pause_playback() {
  if (player().playing.load()) player().paused.store(true);
  post_mirror();
}
void resume_playback() {
  player().paused.store(false);
  post_mirror();
}
void stop_playback() {
  // Clearing playing also ends the pause loop, so a paused player can be stopped without resuming
  // it.
  player().playing.store(false);
  player().paused.store(false);
  post_mirror();
}
bool is_playing() { return player().playing.load(); }
bool is_paused() { return player().paused.load(); }
qiv_reactive::Signal<bool> playing_signal() { return playing_sig(); }
qiv_reactive::Signal<bool> paused_signal() { return paused_sig(); }

namespace testing {
void wait_for_playback() {
  auto& p = player();
  std::unique_lock guard(p.lock);
  p.done.wait(guard, [&] { return !p.running; });
}
}  // namespace testing

}  // namespace qiv_script::record
