/*
 * Counts active holds in one process-wide atomic: construction adds one, destruction of an active
 * hold removes one, and the count is settled at zero.
 */
#include "qiv_spec/capture.hpp"

#include <atomic>

namespace qiv_spec::capture {
namespace {
std::atomic<std::uint64_t> g_holds{0};
}  // namespace

Hold::Hold() { g_holds.fetch_add(1, std::memory_order_acq_rel); }
Hold::~Hold() {
  if (active_) g_holds.fetch_sub(1, std::memory_order_acq_rel);
}
Hold& Hold::operator=(Hold&& other) noexcept {
  if (this != &other) {
    // Gives up this hold's own count first; the other's count then changes owner without touching
    // the counter.
    if (active_) g_holds.fetch_sub(1, std::memory_order_acq_rel);
    active_ = other.active_;
    other.active_ = false;
  }
  return *this;
}

bool holds_settled() { return g_holds.load(std::memory_order_acquire) == 0; }

}  // namespace qiv_spec::capture
