#pragma once
// Interpolation of animated values (module qiv_core::tween).
//
// `lerp(a, b, t)` is defined for numbers, colours and inks; the `Lerp` concept names the types
// that have it. Colours return `a` exactly at t = 0 and `b` exactly at t = 1 and are otherwise
// mixed in OKLab, alpha linearly; components come back clamped to 0 … 1, and a t or a
// component that is not finite reads as 0. Inks: when either depends on the appearance, both
// are resolved in the light and the dark palette and each pair is mixed, giving an adaptive
// ink; otherwise the plain colours are mixed.

#include "qiv_geometry/color.hpp"
#include "qiv_geometry/point.hpp"
#include "qiv_spec/ink.hpp"

namespace qiv_core::tween {

double lerp(double a, double b, double t);
qiv_geometry::Point lerp(qiv_geometry::Point a, qiv_geometry::Point b, double t);
qiv_geometry::Color lerp(const qiv_geometry::Color& a, const qiv_geometry::Color& b, double t);
qiv_spec::Ink lerp(const qiv_spec::Ink& a, const qiv_spec::Ink& b, double t);

// The same mix as lerp of two colours.
qiv_geometry::Color mix_oklab(const qiv_geometry::Color& a, const qiv_geometry::Color& b, double t);

template <class T>
concept Lerp = requires(const T& a, const T& b, double t) {
  { lerp(a, b, t) } -> std::convertible_to<T>;
};

// Two colours converted to OKLab once, mixed many times (a colour animation's frames).
class OklabSpan {
 public:
  OklabSpan(const qiv_geometry::Color& from, const qiv_geometry::Color& to);
  qiv_geometry::Color at(double t) const;

 private:
  qiv_geometry::Color from_, to_;
  qiv_geometry::Oklab a_, b_;
};

}  // namespace qiv_core::tween
