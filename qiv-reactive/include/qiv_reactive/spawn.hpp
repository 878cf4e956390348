// Running a future on the main thread through the spawner that launch installs.
#pragma once

#include <functional>
#include <memory>

namespace qiv_reactive {

// A future to be run by the main-thread executor. This module only carries it: the executor
// that installs itself as the spawner defines the concrete (derived) type it accepts and polls.
class LocalFuture {
 public:
  virtual ~LocalFuture() = default;
};

// Cancels the spawned task; calling it after the task finished does nothing.
using CancelHandle = std::move_only_function<void()>;

using Spawner = std::move_only_function<CancelHandle(std::unique_ptr<LocalFuture>)>;

// Sets this thread's spawner, replacing an earlier one.
void install_spawner(Spawner spawner);
bool has_spawner();

// Hands the future to this thread's spawner and returns its cancel handle.
// Fatal when no spawner is installed. Main thread only.
CancelHandle spawn_local(std::unique_ptr<LocalFuture> future);

}  // namespace qiv_reactive
