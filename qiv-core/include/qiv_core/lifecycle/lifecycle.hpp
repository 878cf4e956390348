#pragma once
// The application's lifecycle: handlers per phase, their delivery, the launch record and the
// clean-exit summary.
//
//   qiv_core::lifecycle::on_lifecycle(Lifecycle::WillTerminate, [] { save_draft(); });
//
// Handlers are per thread (the main thread). DidExit acts once per process, whether it comes
// from the end of launch, from the backend or from the process exit hook.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "qiv_spec/lifecycle.hpp"

namespace qiv_core::lifecycle {

using qiv_spec::Lifecycle;
using Handler = std::function<void()>;

void on_lifecycle(Lifecycle phase, Handler handler);
// Before a tree is installed every phase except WillEnterForeground, DidEnterBackground and
// DidReceiveMemoryWarning counts as supported; afterwards the installed support query answers.
bool lifecycle_supported(Lifecycle phase);
// WillTerminate saves remembered frames, tears the remaining windows down and stops the
// executor's tasks first (once per run); DidExit acts once per process and logs the summary.
void dispatch_lifecycle(Lifecycle phase);
// Runs the handlers of a phase in registration order inside one batch; a failure ends the
// delivery (contained, no log line).
void dispatch_handlers(Lifecycle phase);
void note_launch(std::string name, std::optional<std::string> version);
void warn_unsupported_registrations();
void warn_if_unsupported(Lifecycle phase);
void reset_handlers();
std::size_t handler_count(Lifecycle phase);

// "Clean exit for <name>[ v<version>] (<profile>) after HH:MM:SS. Memory usage: N.NN MB[. <memory
// profile>]". Reads the launch record; does not finish the memory profile.
std::string exit_summary(std::optional<std::string> memory_profile = std::nullopt);
// "HH:MM:SS", hours unwrapped; the text of an uptime in whole seconds.
std::string format_uptime(std::uint64_t seconds);

// Registers the process exit hook that delivers DidExit (launch does this unless the backend is
// a test backend). Safe at exit: it touches no thread-local state that is already destroyed.
void deliver_exit_at_process_exit();

// Where later subsystems plug in; each is empty (a no-op) until its subsystem installs it.
struct LifecycleHooks {
  // The backend's answer once a tree is installed (launch installs it).
  std::function<bool(Lifecycle)> supports;
  // The frame clock: resumed (true) for DidBecomeActive and WillEnterForeground, suspended
  // (false) for DidEnterBackground.
  std::function<void(bool resume)> frame_clock;
  // Stops the presentation executor's tasks (WillTerminate, DidExit).
  std::function<void()> shutdown_tasks;
};
// This thread's hooks.
LifecycleHooks& hooks();

namespace testing {
// Lets a test deliver DidExit again and start a new run.
void reset_exit();
bool exited();
}  // namespace testing

}  // namespace qiv_core::lifecycle
