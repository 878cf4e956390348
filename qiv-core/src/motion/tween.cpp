// Interpolation of numbers, points, colours (OKLab) and inks (per appearance).
#include "qiv_core/motion/tween.hpp"

#include <cmath>


namespace qiv_core::tween {
namespace {

using qiv_geometry::Color;

double finite_or_zero(double v) { return std::isfinite(v) ? v : 0; }
double unit(double v) { return v >= 1 ? 1 : (v > 0 ? v : 0); }  // NaN reads as 0

Color clamped(const Color& c) { return {unit(c.r), unit(c.g), unit(c.b), unit(c.a)}; }

// The light and dark palettes an adaptive result is made of: the one in force and the
// default of the other appearance.
std::pair<qiv_spec::Palette, qiv_spec::Palette> palettes() {
  qiv_spec::Palette now = qiv_spec::Palette::current();
  if (now.dark) return {qiv_spec::Palette::light(), now};
  return {now, qiv_spec::Palette::dark_default()};
}

}  // namespace

double lerp(double a, double b, double t) {
  // t is not limited to 0..1, so a spring that overshoots carries the result past b: lerp(10, 20,
  // 1.2) gives 22. NaN and infinities count as 0 and yield a.
  t = finite_or_zero(t);
  if (t == 0) return a;
  // Returns b itself, since a + (b - a) can differ from b by rounding and an animation must end
  // exactly on its target.
  if (t == 1) return b;
  return a + (b - a) * t;
}

qiv_geometry::Point lerp(qiv_geometry::Point a, qiv_geometry::Point b, double t) {
  return {lerp(a.x, b.x, t), lerp(a.y, b.y, t)};
}

Color lerp(const Color& a, const Color& b, double t) { return mix_oklab(a, b, t); }

Color mix_oklab(const Color& a, const Color& b, double t) {
  t = finite_or_zero(t);
  // The ends skip the trip through OKLab, so they come back exactly as given apart from the
  // clamping.
  if (t == 0) return clamped(a);
  if (t == 1) return clamped(b);
  return OklabSpan(a, b).at(t);
}

qiv_spec::Ink lerp(const qiv_spec::Ink& a, const qiv_spec::Ink& b, double t) {
  // Two fixed inks give a fixed ink. As soon as one is dynamic, both are resolved and mixed once
  // per appearance.
  if (!a.is_dynamic() && !b.is_dynamic())
    return qiv_spec::Ink(lerp(std::get<Color>(a.value), std::get<Color>(b.value), t));
  auto [light, dark] = palettes();
  return qiv_spec::Ink::adaptive(lerp(a.resolve(light), b.resolve(light), t), lerp(a.resolve(dark), b.resolve(dark), t));
}

// The OKLab ends are computed from the clamped colours, so the class must declare from_ and to_
// before a_ and b_.
OklabSpan::OklabSpan(const Color& from, const Color& to)
    : from_(clamped(from)), to_(clamped(to)), a_(from_.to_oklab()), b_(to_.to_oklab()) {}

Color OklabSpan::at(double t) const {
  t = finite_or_zero(t);
  if (t == 0) return from_;
  if (t == 1) return to_;
  auto mix = [t](double p, double q) { return p + (q - p) * t; };
  return Color::from_oklab_clamped({mix(a_.l, b_.l), mix(a_.a, b_.a), mix(a_.b, b_.b), mix(a_.alpha, b_.alpha)});
}

}  // namespace qiv_core::tween
