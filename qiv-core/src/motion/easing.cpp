// Easing values: the table of curves, Bézier solving by Newton steps with a bisection fallback.
#include "qiv_core/motion/easing.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qiv_core::motion {
namespace {

using std::numbers::pi;
using Mode = Easing::Mode;

// One coordinate of the curve, 3(1 − s)²s·p1 + 3(1 − s)s²·p2 + s³, in Horner form.
struct Cubic {
  // The order c, b, a matters: members initialise in declaration order, and b reads c while a
  // reads both.
  double c, b, a;
  Cubic(double p1, double p2) : c(3 * p1), b(3 * (p2 - p1) - c), a(1 - c - b) {}
  double at(double s) const { return ((a * s + b) * s + c) * s; }
  double slope(double s) const { return (3 * a * s + 2 * b) * s + c; }
};

// Finds the s at which the x curve equals t, then answers the y curve there. Newton steps start
// from s = t, which is already the answer when x runs straight.
double solve_bezier(double t, double x1, double y1, double x2, double y2) {
  constexpr double kEps = 1e-6;
  const Cubic cx(x1, x2), cy(y1, y2);
  double s = t;
  double x = cx.at(s);
  if (std::abs(x - t) < kEps) return cy.at(s);
  for (int i = 0; i < 7; ++i) {
    const double slope = cx.slope(s);
    // On a nearly flat stretch the division would throw s far off, so bisection takes over.
    if (std::abs(slope) < kEps) break;
    s = std::clamp(s - (x - t) / slope, 0.0, 1.0);
    x = cx.at(s);
    if (std::abs(x - t) < kEps) return cy.at(s);
  }
  // x(0) = 0 and x(1) = 1 bracket t; each round halves the bracket, and 24 of them leave a width
  // of about 6e-8.
  double lo = 0, hi = 1;
  s = t;
  for (int i = 0; i < 24; ++i) {
    x = cx.at(s);
    if (std::abs(x - t) < kEps) break;
    (x < t ? lo : hi) = s;
    s = (lo + hi) / 2;
  }
  return cy.at(s);
}

// An in form, its out mirror and the in-out join.
template <class In>
double moded(Mode mode, double t, In in) {
  switch (mode) {
    case Mode::In: return in(t);
    case Mode::Out: return 1 - in(1 - t);
    // With in(u) = u², t = 0.25 gives 0.125 and t = 0.75 gives 0.875; both halves meet at 0.5.
    case Mode::InOut: return t < 0.5 ? in(2 * t) / 2 : 1 - in(2 * (1 - t)) / 2;
  }
  return t;
}

double bounce(double t) {
  // As n = d², every arc touches 1 at its edges: at t = 1 / d the second gives 0.25 + 0.75.
  constexpr double n = 7.5625, d = 2.75;
  if (t < 1 / d) return n * t * t;
  if (t < 2 / d) return n * (t - 1.5 / d) * (t - 1.5 / d) + 0.75;
  if (t < 2.5 / d) return n * (t - 2.25 / d) * (t - 2.25 / d) + 0.9375;
  return n * (t - 2.625 / d) * (t - 2.625 / d) + 0.984375;
}

double raw_value(const Easing& e, double t) {
  using K = Easing::Kind;
  const auto& p = e.params;
  switch (e.kind) {
    case K::Linear: return t;
    case K::CubicBezier: return solve_bezier(t, p[0], p[1], p[2], p[3]);
    case K::Power: return moded(e.mode, t, [&](double u) { return std::pow(u, p[0]); });
    case K::Sine: return moded(e.mode, t, [](double u) { return 1 - std::cos(u * pi / 2); });
    case K::Circular: return moded(e.mode, t, [](double u) { return 1 - std::sqrt(std::max(0.0, 1 - u * u)); });
    case K::Exponential:
      // exp2(-10) is about 0.001, so zero is answered apart to start the curve exactly at 0.
      return moded(e.mode, t, [](double u) { return u <= 0 ? 0.0 : std::exp2(10 * (u - 1)); });
    case K::Back: return moded(e.mode, t, [&](double u) { return u * u * ((p[0] + 1) * u - p[0]); });
    case K::Elastic: {
      if (t <= 0 || t >= 1) return t;
      const double c = std::cos(t * pi / 2);
      return 1 - c * c * c * std::cos(t * std::max(p[0], 0.01) * pi);
    }
    case K::Bounce: return bounce(t);
  }
  return t;
}

}  // namespace

double Easing::value(double t) const {
  t = t >= 1 ? 1 : (t > 0 ? t : 0);  // NaN reads as 0
  // One non-finite parameter makes the curve linear, even if this kind does not read it.
  for (double q : params)
    if (!std::isfinite(q)) return t;
  const double v = raw_value(*this, t);
  return std::isfinite(v) ? v : t;
}

std::vector<double> Easing::samples(std::size_t n) const {
  std::vector<double> out;
  out.reserve(n);
  // Below three samples the divisor stays 1: one sample reads t = 0, two read 0 and 1. Five
  // samples step by 0.25.
  const double divisor = n < 3 ? 1.0 : static_cast<double>(n - 1);
  for (std::size_t i = 0; i < n; ++i) out.push_back(value(static_cast<double>(i) / divisor));
  return out;
}

}  // namespace qiv_core::motion
