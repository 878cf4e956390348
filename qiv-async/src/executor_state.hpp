#pragma once
// What tests may inspect of the calling thread's executor.

#include <cstddef>

namespace qiv_async::executor_state {

// Tasks held in the table (not counting one being polled).
std::size_t tasks();
// Ids recorded as woken and not yet handled.
std::size_t woken();

}  // namespace qiv_async::executor_state
