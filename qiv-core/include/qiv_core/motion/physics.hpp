#pragma once
// The physics of explicit animations: springs integrated in sub-steps by semi-implicit Euler,
// and exponential decay.
//
// A spring step clamps dt to 0 … 0.25 s and integrates in sub-steps of min(1 ms, 1/ω,
// mass/damping), so stiff, light or heavily damped springs stay stable; past kMaxSubsteps in
// one step, or on a state that is no longer finite, the motion ends at its target. A mass
// below 1e-6 counts as 1e-6 and a negative damping as 0. A spring that cannot move (stiffness
// not positive, a parameter not finite) is `degenerate` and steps straight to its target.

#include <cstddef>
#include <vector>

namespace qiv_core::motion {

// Position and velocity (units per second).
struct MotionState {
  double x = 0;
  double v = 0;
  bool operator==(const MotionState&) const = default;
};

struct Spring {
  double stiffness = 100;
  double damping = 10;
  double mass = 1;

  static constexpr double kMaxDt = 0.25;
  static constexpr double kMaxSubstep = 0.001;
  static constexpr std::size_t kMaxSubsteps = 20000;

  bool degenerate() const;
  // √(max(stiffness, 1e-6) / max(mass, 1e-6)), rad/s.
  double omega() const;
  // The sub-step length this spring integrates with.
  double substep() const;
  // Advances a state by dt seconds towards `target`.
  MotionState step(MotionState state, double target, double dt) const;
  // The motion from 0 at rest towards 1, sampled at n points spaced duration / (n − 1)
  // (divisor 1 when n < 3); the first sample is 0.
  std::vector<double> response(std::size_t n, double duration) const;

  bool operator==(const Spring&) const = default;
};

// Integrates `steps` sub-steps of length h and then one of `rest` (when positive) for arrays
// of springs at once; the batched form the frame driver uses (plain loops the compiler can
// vectorise). `inv_mass` is 1 / max(mass, 1e-6).
void integrate_springs(std::size_t count, double* x, double* v, const double* target, const double* stiffness,
                       const double* damping, const double* inv_mass, double h, std::size_t steps, double rest);

struct Decay {
  // The fraction of velocity kept after 1 ms, clamped to 0 … 0.999999 (NaN reads as 0).
  double rate = 0.998;

  double clamped_rate() const;
  // dt in seconds, clamped to 0 … 0.25 s.
  MotionState step(MotionState state, double dt) const;
  // Where a motion at x with velocity v comes to rest.
  double rest(double x, double v) const;

  bool operator==(const Decay&) const = default;
};

}  // namespace qiv_core::motion
