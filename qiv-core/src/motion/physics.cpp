// Spring integration (semi-implicit Euler in stable sub-steps) and exponential decay.
#include "qiv_core/motion/physics.hpp"

#include <algorithm>
#include <cmath>

namespace qiv_core::motion {
namespace {

constexpr double kMinMass = 1e-6;

double clamp_dt(double dt, double max) { return dt >= max ? max : (dt > 0 ? dt : 0); }

}  // namespace

bool Spring::degenerate() const {
  return !(stiffness > 0) || !std::isfinite(stiffness) || !std::isfinite(damping) || !std::isfinite(mass);
}

double Spring::omega() const {
  return std::sqrt(std::max(stiffness, 1e-6) / std::max(mass, kMinMass));
}

double Spring::substep() const {
  double h = std::min(kMaxSubstep, 1 / omega());
  const double c = std::max(damping, 0.0);
  if (c > 0) h = std::min(h, std::max(mass, kMinMass) / c);
  return h;
}

namespace {

// Blocks of springs step together: for each sub-step every spring of the block advances, so
// the block's independent chains keep the multipliers busy. Per spring and sub-step length,
// v ← v + h(−k(x − t) − cv)/m is v·(1 − hc/m) − (hk/m)(x − t).
template <std::size_t N>
[[gnu::always_inline]] inline void block(double* __restrict x, double* __restrict v, const double* __restrict t,
                                         const double* __restrict k, const double* __restrict c,
                                         const double* __restrict m, double h, std::size_t steps, double rest) {
  double bx[N], bv[N], keep[N], pull[N];
  for (std::size_t j = 0; j < N; ++j) {
    bx[j] = x[j] - t[j];  // relative to the target
    bv[j] = v[j];
    keep[j] = 1 - h * c[j] * m[j];
    pull[j] = h * k[j] * m[j];
  }
  for (std::size_t s = 0; s < steps; ++s) {
    for (std::size_t j = 0; j < N; ++j) {
      bv[j] = bv[j] * keep[j] - pull[j] * bx[j];
      bx[j] += h * bv[j];
    }
  }
  if (rest > 0) {
    for (std::size_t j = 0; j < N; ++j) {
      bv[j] = bv[j] * (1 - rest * c[j] * m[j]) - rest * k[j] * m[j] * bx[j];
      bx[j] += rest * bv[j];
    }
  }
  for (std::size_t j = 0; j < N; ++j) {
    x[j] = bx[j] + t[j];
    v[j] = bv[j];
  }
}

}  // namespace

// The hot loop of every frame with springs: vectorised where the processor allows.
[[gnu::optimize("O3"), gnu::target_clones("avx2", "default")]]
void integrate_springs(std::size_t count, double* x, double* v, const double* target, const double* stiffness,
                       const double* damping, const double* inv_mass, double h, std::size_t steps, double rest) {
  constexpr std::size_t kBlock = 32;
  std::size_t i = 0;
  for (; i + kBlock <= count; i += kBlock)
    block<kBlock>(x + i, v + i, target + i, stiffness + i, damping + i, inv_mass + i, h, steps, rest);
  for (; i < count; ++i) block<1>(x + i, v + i, target + i, stiffness + i, damping + i, inv_mass + i, h, steps, rest);
}

MotionState Spring::step(MotionState state, double target, double dt) const {
  if (degenerate() || !std::isfinite(target)) return {target, 0};
  dt = clamp_dt(dt, kMaxDt);
  const double h = substep();
  const double steps = std::floor(dt / h);
  if (steps > static_cast<double>(kMaxSubsteps)) return {target, 0};
  const double rest = dt - steps * h;
  const double k = stiffness, c = std::max(damping, 0.0), inv = 1 / std::max(mass, kMinMass);
  integrate_springs(1, &state.x, &state.v, &target, &k, &c, &inv, h, static_cast<std::size_t>(steps),
                    rest > h * 1e-9 ? rest : 0);
  if (!std::isfinite(state.x) || !std::isfinite(state.v)) return {target, 0};
  return state;
}

std::vector<double> Spring::response(std::size_t n, double duration) const {
  std::vector<double> out;
  out.reserve(n);
  const double spacing = (std::isfinite(duration) && duration > 0 ? duration : 0) /
                         (n < 3 ? 1.0 : static_cast<double>(n - 1));
  MotionState s;
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) {
      // Spacing beyond the per-step clamp is integrated in several steps, a minute at most
      // (any spring that moves at all has long come to rest by then).
      int guard = 0;
      for (double left = spacing; left > 0 && guard < 240; left -= kMaxDt, ++guard)
        s = step(s, 1, std::min(left, kMaxDt));
    }
    out.push_back(s.x);
  }
  return out;
}

double Decay::clamped_rate() const { return rate >= 0.999999 ? 0.999999 : (rate > 0 ? rate : 0); }

MotionState Decay::step(MotionState s, double dt) const {
  const double r = clamped_rate();
  const double ms = clamp_dt(dt * 1000, 250);
  if (r == 0) return {s.x, ms > 0 ? 0 : s.v};  // stops at once: no distance covered
  const double k = std::pow(r, ms);
  return {s.x + s.v * (k - 1) / std::log(r) / 1000, s.v * k};
}

double Decay::rest(double x, double v) const {
  const double r = clamped_rate();
  if (r == 0) return x;
  return x - v / (1000 * std::log(r));
}

}  // namespace qiv_core::motion
