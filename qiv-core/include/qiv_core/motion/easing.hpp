#pragma once
// Timing functions for timed animations, richer than the backend curves of `qiv_spec::Curve`.
//
//   Easing::cubic_bezier(0.42, 0, 0.58, 1).value(0.25)   // progress at a quarter of the time
//
// `value` clamps t to 0..1 (NaN reads as 0). A parameter that is not finite, or a value that
// would not be, reads as t: an easing never hands NaN to a signal.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qiv_core::motion {

struct Easing {
  enum class Kind : std::uint8_t {
    Linear = 0, CubicBezier = 1, Power = 2, Sine = 3, Circular = 4, Exponential = 5, Back = 6,
    Elastic = 7, Bounce = 8,
  };
  // Power, sine, circular, exponential and back.
  enum class Mode : std::uint8_t { In = 0, Out = 1, InOut = 2 };

  Kind kind = Kind::Linear;
  Mode mode = Mode::In;
  // Cubic Bézier: x1, y1, x2, y2; power: the exponent; back: the overshoot; elastic: the
  // oscillation count.
  std::array<double, 4> params{};

  static constexpr Easing linear() { return {}; }
  static constexpr Easing cubic_bezier(double x1, double y1, double x2, double y2) {
    return {Kind::CubicBezier, Mode::In, {x1, y1, x2, y2}};
  }
  static constexpr Easing power(double exponent, Mode mode) { return {Kind::Power, mode, {exponent}}; }
  static constexpr Easing sine(Mode mode) { return {Kind::Sine, mode, {}}; }
  static constexpr Easing circular(Mode mode) { return {Kind::Circular, mode, {}}; }
  static constexpr Easing exponential(Mode mode) { return {Kind::Exponential, mode, {}}; }
  static constexpr Easing back(double overshoot, Mode mode) { return {Kind::Back, mode, {overshoot}}; }
  static constexpr Easing elastic(double oscillations) { return {Kind::Elastic, Mode::In, {oscillations}}; }
  static constexpr Easing bounce() { return {Kind::Bounce, Mode::In, {}}; }

  double value(double t) const;
  // The values at i / (n − 1) for i = 0 … n − 1 (divisor 1 when n < 3).
  std::vector<double> samples(std::size_t n) const;

  constexpr bool operator==(const Easing&) const = default;
};

}  // namespace qiv_core::motion
