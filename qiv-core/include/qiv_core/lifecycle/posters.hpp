#pragma once
// The main-thread posters of a launch. The runtime's posters are installed once per process;
// they forward to the backend of the current launch, which each launch replaces, so that
// several runs in one process (tests) each reach their own backend.

#include <cstdint>
#include <functional>

#include "qiv_reactive/poster.hpp"

namespace qiv_core::lifecycle {

using PostFn = std::function<void(qiv_reactive::PostedTask)>;
using PostDelayedFn = std::function<void(std::uint32_t ms, qiv_reactive::PostedTask)>;

// Installs the process posters (first call) and points them at these functions. Each task
// runs through the tree's run-or-defer entry inside the posted-task boundary.
void install_posters(PostFn post, PostDelayedFn post_delayed);
// Tasks posted after this are dropped (the backend of the run is gone).
void clear_posters();

// Installs the reactive scheduler for this thread: a write outside a batch posts one flush.
void install_flush_scheduler();

}  // namespace qiv_core::lifecycle
