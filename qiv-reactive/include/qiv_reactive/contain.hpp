// The failure boundary of posted main-thread tasks.
#pragma once

#include <functional>

#include "qiv_reactive/poster.hpp"

namespace qiv_reactive {

// Runs the task; a failure is logged as a warning (target "qiv_core"), the reactive runtime is
// reset with `recover_from_panic`, and the contained-failure observer is notified.
void contain_posted_panic(PostedTask task);

// Process wide; only the first observer is kept.
void set_contained_panic_observer(std::function<void()> observer);
void notify_contained_panic();

}  // namespace qiv_reactive
