#pragma once
// Between the window runner and the spring leaves: the springs that are whole animations.

#include <cstdint>
#include <vector>

#include "qiv_core/rnode.hpp"

namespace qiv_core::motion::detail {

// Steps a window's lone springs by a frame, writes them, and appends the animations of those
// that came to rest (already at their targets).
void advance_lone_springs(RNode window, double elapsed, std::vector<std::uint64_t>& settled);

}  // namespace qiv_core::motion::detail
