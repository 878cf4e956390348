/*
 * Estimates drag speed from a ring of timed positions: push drops samples that are too old, and
 * velocity divides the displacement between the oldest sample in the window and the newest one by
 * the time between them.
 */
#include "qiv_core/gesture/velocity.hpp"

#include <cmath>

#include "qiv_core/gesture/constants.hpp"

namespace qiv_core::gesture {

void VelocityTracker::push(double time, qiv_geometry::Point p) {
  if (!std::isfinite(time) || !std::isfinite(p.x) || !std::isfinite(p.y)) return;
  // A time that runs backwards starts a new history, so spans cannot be negative.
  if (count_ > 0 && time < at(count_ - 1).time) reset();
  if (count_ == kCapacity) {
    head_ = (head_ + 1) % kCapacity;
    --count_;
  }
  ring_[(head_ + count_) % kCapacity] = {time, p.x, p.y};
  ++count_;
  while (count_ > 1 && time - at(0).time > kVelocityHistory) {
    head_ = (head_ + 1) % kCapacity;
    --count_;
  }
}

qiv_geometry::Point VelocityTracker::velocity(double now) const {
  if (count_ == 0 || !std::isfinite(now)) return {};
  // The oldest sample inside the window; the newest is the last one when it is inside too.
  std::size_t first = count_;
  for (std::size_t i = 0; i < count_; ++i) {
    if (now - at(i).time <= kVelocityWindow) {
      first = i;
      break;
    }
  }
  if (first == count_) return {};
  const Sample& a = at(first);
  const Sample& b = at(count_ - 1);
  const double span = b.time - a.time;
  // Prevents division by zero or a tiny span; with enough span, 12 units in 0.1 s give 120 per
  // second.
  if (span < kVelocityMinSpan) return {};
  return {(b.x - a.x) / span, (b.y - a.y) / span};
}

qiv_geometry::Point VelocityTracker::velocity() const {
  return count_ == 0 ? qiv_geometry::Point{} : velocity(at(count_ - 1).time);
}

}  // namespace qiv_core::gesture
