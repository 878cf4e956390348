// Lifecycle handlers and delivery, the launch record and the exit summary.
#include "qiv_core/lifecycle/lifecycle.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "qiv_core/containment.hpp"
#include "qiv_core/memory_profile.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_core/windows/windows.hpp"
#include "qiv_process/env.hpp"
#include "qiv_process/log.hpp"
#include "qiv_reactive/runtime.hpp"
#include "tree/tls_root.hpp"

namespace qiv_core::lifecycle {
namespace {

constexpr std::string_view kTarget = "qiv_core::lifecycle";

// Per-thread state. `t_alive` is trivially destructible, so reading it stays valid after the
// thread's other thread-locals are gone (the process exit hook runs then).
thread_local bool t_alive = false;

struct State {
  // One list per phase, indexed by the enum value. Shared pointers let a delivery in progress keep
  // its handlers alive while the list changes.
  std::array<std::vector<std::shared_ptr<const Handler>>, qiv_spec::kLifecycleCount> handlers;
  std::set<Lifecycle> warned;
  LifecycleHooks hooks;
  bool terminated = false;  // WillTerminate's own work ran in this run
  State() { t_alive = true; }
  ~State() { t_alive = false; }
};

// Builds the state on a thread's first call. Code that may run during thread teardown has to use
// state_if_alive instead, because the object may already be destroyed.
State& state() {
  thread_local State s;
  return s;
}
// Also null on a thread that has never called state(), so asking does not create one.
State* state_if_alive() { return t_alive ? &state() : nullptr; }

// Shared by the whole process, unlike State, so the exit is reported once whichever thread gets
// there first.
std::atomic<bool> g_exited{false};

struct LaunchInfo {
  std::string name;
  std::optional<std::string> version;
  std::optional<std::chrono::steady_clock::time_point> at;
};
std::mutex& info_lock() {
  static std::mutex m;
  return m;
}
LaunchInfo& info() {
  static LaunchInfo i;
  return i;
}

std::size_t index(Lifecycle phase) { return static_cast<std::size_t>(phase); }

// The answer used while there is no tree or no backend hook to ask.
bool default_supported(Lifecycle phase) {
  return phase != Lifecycle::WillEnterForeground && phase != Lifecycle::DidEnterBackground &&
         phase != Lifecycle::DidReceiveMemoryWarning;
}

#ifdef NDEBUG
constexpr std::string_view kProfile = "release";
#else
constexpr std::string_view kProfile = "debug";
#endif

void shutdown_tasks(State& s) {
  if (s.hooks.shutdown_tasks) s.hooks.shutdown_tasks();
}

void exit_hook() {
  // Runs from exit(): contain everything, nothing may escape into the C runtime.
  try {
    dispatch_lifecycle(Lifecycle::DidExit);
  } catch (...) {
  }
}

}  // namespace

LifecycleHooks& hooks() { return state().hooks; }

void on_lifecycle(Lifecycle phase, Handler handler) {
  // Empty handlers are dropped here because dispatch_handlers calls the stored ones without
  // checking them.
  if (!handler) return;
  state().handlers[index(phase)].push_back(std::make_shared<const Handler>(std::move(handler)));
}

std::size_t handler_count(Lifecycle phase) { return state().handlers[index(phase)].size(); }

// Forgetting the warnings lets a later registration warn again. Hooks and the terminated flag stay
// as they are.
void reset_handlers() {
  auto& s = state();
  for (auto& list : s.handlers) list.clear();
  s.warned.clear();
}

bool lifecycle_supported(Lifecycle phase) {
  auto& s = state();
  if (has_tree() && s.hooks.supports) return s.hooks.supports(phase);
  return default_supported(phase);
}

void warn_if_unsupported(Lifecycle phase) {
  if (lifecycle_supported(phase)) return;
  auto& s = state();
  // The insert fails for a phase already in the set, which limits the warning to once per phase
  // until reset_handlers.
  if (!s.warned.insert(phase).second) return;
  auto name = qiv_spec::lifecycle_name(phase);
  qiv_process::log::warn(kTarget,
                         "a lifecycle handler for {0} was registered, but this backend never delivers {0}, so the "
                         "handler will not run; guard the registration with lifecycle_supported({0}) or with a "
                         "compile-time check of the required phase (see \"Lifecycle\" in docs/ARCHITECTURE.md)",
                         name);
}

void warn_unsupported_registrations() {
  auto& s = state();
  for (std::size_t i = 0; i < s.handlers.size(); ++i)
    if (!s.handlers[i].empty()) warn_if_unsupported(static_cast<Lifecycle>(i));
}

// The frame clock is switched before the handlers run, and also when the phase has none. All
// handlers share one reactive batch and one containment, so an exception from one skips those
// after it.
void dispatch_handlers(Lifecycle phase) {
  State* s = state_if_alive();
  if (!s) return;
  if (s->hooks.frame_clock) {
    if (phase == Lifecycle::DidBecomeActive || phase == Lifecycle::WillEnterForeground) s->hooks.frame_clock(true);
    if (phase == Lifecycle::DidEnterBackground) s->hooks.frame_clock(false);
  }
  // Handlers may register or clear handlers while running, which would invalidate a loop over the
  // live list. One added during delivery first runs at the next delivery.
  auto snapshot = s->handlers[index(phase)];
  if (snapshot.empty()) return;
  containment::contain_lifecycle([&] {
    qiv_reactive::batch([&] {
      for (const auto& handler : snapshot) (*handler)();
    });
  });
}

// Runs the engine's own work for a phase before the app's handlers, so WillTerminate handlers find
// the remaining windows torn down and the tasks shut down.
void dispatch_lifecycle(Lifecycle phase) {
  if (phase == Lifecycle::DidExit) {
    // The exchange tests and marks in one step, so an explicit DidExit followed by the process
    // exit hook logs one summary.
    if (g_exited.exchange(true)) return;
    // The engine's thread-local state may already be destroyed when the exit hook runs.
    if (detail::tls_root() != nullptr) {
      if (State* s = state_if_alive()) {
        shutdown_tasks(*s);
        dispatch_handlers(phase);
      }
    }
    if (qiv_process::max_log_level() >= qiv_process::Level::Info) {
      auto profile = memory_profile::finish_summary();
      qiv_process::log::info(kTarget, "{}", exit_summary(profile));
    }
    return;
  }
  if (phase == Lifecycle::WillTerminate) {
    auto& s = state();
    // Reported by the engine's quit and again by the backend's shutdown: act once per run.
    if (s.terminated) return;
    // Set before the work starts, so a nested report of the same phase returns at once. Frames are
    // saved while the windows still exist, hence before the teardown.
    s.terminated = true;
    windows::save_remembered_frames();
    windows::teardown_remaining();
    shutdown_tasks(s);
  } else if (phase == Lifecycle::WillLaunch) {
    // A new launch in the same process rearms termination.
    state().terminated = false;
  }
  dispatch_handlers(phase);
}

// Each call replaces the whole record, so uptime counts from the latest launch.
void note_launch(std::string name, std::optional<std::string> version) {
  if (qiv_process::env_is("QIV_MEMORY_PROFILE", "1")) memory_profile::start();
  std::lock_guard guard(info_lock());
  info() = LaunchInfo{std::move(name), std::move(version), std::chrono::steady_clock::now()};
}

// Hours are not wrapped into days: 3661 seconds gives 01:01:01 and 360000 gives 100:00:00.
std::string format_uptime(std::uint64_t seconds) {
  return fmt::format("{:02}:{:02}:{:02}", seconds / 3600, (seconds / 60) % 60, seconds % 60);
}

// Works on a copy, so the lock is not held during environment reads and formatting. A recorded
// version wins over QIV_APP_VERSION, and an empty one counts as absent.
std::string exit_summary(std::optional<std::string> memory_profile) {
  LaunchInfo copy;
  {
    std::lock_guard guard(info_lock());
    copy = info();
  }
  std::string name = copy.name.empty() ? "the app" : copy.name;
  std::string version;
  if (copy.version && !copy.version->empty()) {
    version = " v" + *copy.version;
  } else if (auto env = qiv_process::env("QIV_APP_VERSION"); env && !env->empty()) {
    version = " v" + *env;
  }
  std::string uptime = "an unknown time";
  if (copy.at) {
    auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - *copy.at);
    // Clamped before the cast, since a negative count would become a huge unsigned one.
    uptime = format_uptime(static_cast<std::uint64_t>(std::max<std::int64_t>(0, elapsed.count())));
  }
  std::string memory = "unknown";
  // Megabytes are decimal here: 52430000 bytes prints as 52.43 MB.
  if (auto bytes = resident_memory()) memory = fmt::format("{:.2f} MB", static_cast<double>(*bytes) / 1e6);
  std::string line = fmt::format("Clean exit for {}{} ({}) after {}. Memory usage: {}", name, version, kProfile,
                                 uptime, memory);
  if (memory_profile) line += ". " + *memory_profile;
  return line;
}

void deliver_exit_at_process_exit() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Construct what the hook reads before registering it, so it is destroyed after the hook.
    (void)info_lock();
    (void)info();
    (void)qiv_process::max_log_level();
    std::atexit(exit_hook);
  });
}

namespace testing {
// Rearms both exit phases but leaves handlers and hooks registered.
void reset_exit() {
  g_exited.store(false);
  if (State* s = state_if_alive()) s->terminated = false;
}
bool exited() { return g_exited.load(); }
}  // namespace testing

}  // namespace qiv_core::lifecycle
