#pragma once
// A velocity estimate from timed positions: drags feed one per node, and anything that tracks
// motion (pinch scales, pans) can keep its own.
//
//   VelocityTracker v;
//   v.push(t, {x, y});                  // seconds, points (or any unit)
//   qiv_geometry::Point speed = v.velocity(now);   // units per second
//
// Samples more than kVelocityHistory older than the newest are dropped; the estimate at `now`
// is the slope between the oldest and the newest sample at most kVelocityWindow old (zero with
// none, or when they are less than kVelocityMinSpan apart). Non-finite samples are ignored; a
// sample earlier than the newest starts the history again.

#include <array>
#include <cstddef>

#include "qiv_geometry/point.hpp"

namespace qiv_core::gesture {

class VelocityTracker {
 public:
  struct Sample {
    double time = 0;
    double x = 0;
    double y = 0;
  };

  void push(double time, qiv_geometry::Point position);
  void push(double time, double x, double y) { push(time, qiv_geometry::Point{x, y}); }
  void reset() { count_ = 0; }
  // Units per second at `now`.
  qiv_geometry::Point velocity(double now) const;
  // At the newest sample's time.
  qiv_geometry::Point velocity() const;

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // The i-th sample, oldest first.
  const Sample& at(std::size_t i) const { return ring_[(head_ + i) % kCapacity]; }

 private:
  // At 1 kHz input the history holds 200 samples; past the capacity the oldest go first,
  // which only shortens the history the window does not reach anyway.
  static constexpr std::size_t kCapacity = 256;
  std::array<Sample, kCapacity> ring_{};
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

}  // namespace qiv_core::gesture
