// Curve progress, spring settling and sampling of implicit-animation specs.
#include "qiv_spec/anim.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace qiv_spec {
namespace {

constexpr double kLn1000 = 6.907755278982137;

// NaN reads as 0.
double clamp01(double v) { return v >= 1 ? 1 : (v > 0 ? v : 0); }

// A settling time of an unusable spring (NaN response) counts as none.
double finite_or_zero(double v) { return std::isnan(v) ? 0 : v; }

// Keyframe lists are for native animation layers; past ten minutes at 60 per second they only
// waste memory (a 49-day duration would ask for billions).
constexpr double kMaxKeyframeIntervals = 60.0 * 600;

// The damping ratio in use: NaN counts as 0, like a negative ratio.
double ratio_of(double damping) { return damping > 0 ? damping : 0; }

// The overdamped roots in a form that neither overflows for huge ratios nor cancels: r = ζ√(1 − 1/ζ²),
// the slow rate a = ω(ζ − r) written as ω / (ζ + r), the fast one b = ω(ζ + r).
struct Overdamped {
  double a, b;
};
Overdamped overdamped(double omega, double zeta) {
  const double r = zeta * std::sqrt(1 - 1 / (zeta * zeta));
  return {omega / (zeta + r), omega * (zeta + r)};
}

}  // namespace

double Curve::spring_settle_time() const {
  if (!(response > 0)) return 0;
  const double omega = 2 * std::numbers::pi / response;
  const double zeta = ratio_of(damping);
  double t;
  if (!std::isfinite(zeta)) {
    t = 30 * response;  // an infinite ratio never moves: the cap
  } else if (std::abs(zeta - 1) < 0.001) {
    t = 9.233 / omega;
  } else if (zeta < 1) {
    t = (kLn1000 - std::log(std::sqrt(1 - zeta * zeta))) / (omega * std::max(zeta, 0.001));
  } else {
    const auto [a, b] = overdamped(omega, zeta);
    t = (std::log(b / (b - a)) + kLn1000) / a;
  }
  return std::min(finite_or_zero(t), 30 * response);
}

double Curve::fraction(double t, double duration) const {
  if (kind != Kind::Spring) {
    const double f = duration <= 0 ? 1 : clamp01(t / duration);
    switch (kind) {
      case Kind::Linear: return f;
      case Kind::EaseIn: return f * f;
      case Kind::EaseOut: return 1 - (1 - f) * (1 - f);
      default: return f * f * (3 - 2 * f);
    }
  }
  if (!(t > 0)) return 0;
  if (!(response > 0)) return 1;
  if (!std::isfinite(t)) return 1;
  if (!std::isfinite(response)) return 0;  // an endless period never moves
  const double omega = 2 * std::numbers::pi / response;
  const double zeta = ratio_of(damping);
  if (!std::isfinite(zeta)) return 0;  // infinitely damped: holds at its start
  if (std::abs(zeta - 1) < 0.001) return 1 - std::exp(-omega * t) * (omega * t + 1);
  if (zeta < 1) {
    const double wd = omega * std::sqrt(1 - zeta * zeta);
    return 1 - std::exp(-zeta * omega * t) * (std::cos(wd * t) + (zeta * omega / wd) * std::sin(wd * t));
  }
  const auto [a, b] = overdamped(omega, zeta);
  const double s = -b;
  return 1 - (s * std::exp(-a * t) + a * std::exp(s * t)) / (s + a);
}

bool Curve::is_settled(double t, double duration) const {
  if (kind != Kind::Spring) return t >= std::max(duration, 0.0);
  if (!(response > 0)) return t >= 0;
  return t >= spring_settle_time();
}

AnimSpec AnimSpec::spring(double response, double damping) {
  AnimSpec spec{Curve::spring(response, damping), 50, 0, 0, false};
  if (response > 0) {
    // Ceil in a wide type first: an enormous response must not overflow the 32-bit field.
    const double ms = std::ceil(spec.curve.spring_settle_time() * 1000);
    constexpr double kMax = std::numeric_limits<std::uint32_t>::max();
    spec.duration_ms = static_cast<std::uint32_t>(std::clamp(std::isnan(ms) ? 50.0 : ms, 50.0, kMax));
  }
  return spec;
}

AnimSample AnimSpec::sample(double t) const {
  const double a = t - delay_ms / 1000.0;
  if (!(a >= 0) || !std::isfinite(a)) return {false, 0};
  if (duration_ms == 0) return {true, 1};
  const double d = duration_secs();
  if (repeat == 0 && a < d) return {false, curve.fraction(a, d)};  // the only cycle, under way
  const double cycle = std::floor(a / d);
  if (repeat >= 0 && cycle >= static_cast<double>(repeat) + 1) {
    const bool back_at_start = autoreverse && (static_cast<std::int64_t>(repeat) + 1) % 2 == 0;
    return {true, back_at_start ? 0.0 : 1.0};
  }
  double time = a - cycle * d;
  if (autoreverse && std::fmod(cycle, 2.0) == 1) time = d - time;
  return {false, curve.fraction(time, d)};
}

double AnimSpec::cycle_progress(double x) const {
  if (x >= 1) return 1;
  const double d = duration_secs();
  return curve.fraction(std::max(x, 0.0) * d, d);
}

std::vector<Keyframe> AnimSpec::keyframes() const {
  const double d = duration_secs();
  const auto n = static_cast<std::size_t>(std::clamp(std::ceil(d * 60), 1.0, kMaxKeyframeIntervals));
  std::vector<Keyframe> out;
  out.reserve(n + 1);
  for (std::size_t i = 0; i <= n; ++i) {
    const double time = static_cast<double>(i) / static_cast<double>(n);
    out.push_back({time, time >= 1 ? 1.0 : curve.fraction(time * d, d)});
  }
  return out;
}

}  // namespace qiv_spec
