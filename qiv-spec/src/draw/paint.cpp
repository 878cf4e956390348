/*
 * Builds gradient stops, samples conic gradients and resolves paints against a palette. Stops keep
 * their inks, possibly palette-dependent, until a colour is needed; resolving yields a paint whose
 * inks are fixed colours. Sampling relies on normalized_offsets, so unordered or out-of-range
 * offsets still give a usable ramp.
 */
#include <algorithm>
#include <cmath>

#include "qiv_spec/paint.hpp"

namespace qiv_spec {

std::vector<GradientStop> ink_stops(const std::vector<Color>& colors) {
  std::vector<GradientStop> out;
  out.reserve(colors.size());
  const std::size_t n = colors.size();
  for (std::size_t i = 0; i < n; ++i) {
    // Spaces the colours evenly from 0 to 1: three land at 0, 0.5 and 1. A single colour sits at
    // 0, which avoids dividing by zero.
    out.push_back({n > 1 ? static_cast<double>(i) / static_cast<double>(n - 1) : 0.0, Ink(colors[i])});
  }
  return out;
}

LinearGradient LinearGradient::horizontal(Color from, Color to) {
  return {ink_stops({from, to}), {0, 0.5}, {1, 0.5}};
}

LinearGradient LinearGradient::vertical(Color from, Color to) {
  return {ink_stops({from, to}), {0.5, 0}, {0.5, 1}};
}

std::vector<double> normalized_offsets(const std::vector<GradientStop>& stops) {
  std::vector<double> out;
  out.reserve(stops.size());
  double floor = 0;
  for (const auto& s : stops) {
    double o = std::isnan(s.offset) ? 0.0 : std::clamp(s.offset, 0.0, 1.0);
    // An offset never falls below the one before it: 0.5, 0.2, NaN, 2 becomes 0.5, 0.5, 0.5, 1.
    o = std::max(o, floor);
    out.push_back(o);
    floor = o;
  }
  return out;
}

Color ConicGradient::color_at(double degrees) const { return color_at(degrees, Palette::current()); }

Color ConicGradient::color_at(double degrees, const Palette& palette) const {
  if (stops.empty()) return Color::clear();
  double turn = std::fmod((degrees - start_angle) / 360.0, 1.0);
  if (!std::isfinite(turn)) turn = 0;
  // fmod keeps the sign, so angles before the start are moved up one turn: 45° with a start of 90°
  // gives -0.125, then 0.875.
  if (turn < 0) turn += 1;
  const auto offsets = normalized_offsets(stops);
  // Up to the first offset the first colour holds, and past the last offset the last one does; the
  // two are not blended across the seam.
  if (turn <= offsets.front()) return stops.front().ink.resolve(palette);
  for (std::size_t i = 1; i < stops.size(); ++i) {
    // Stops that share an offset make a hard edge: the shared offset itself takes the first one's
    // colour, and anything beyond blends from the last one.
    if (turn <= offsets[i]) {
      const double span = offsets[i] - offsets[i - 1];
      const double t = span > 0 ? (turn - offsets[i - 1]) / span : 1.0;
      const Color a = stops[i - 1].ink.resolve(palette), b = stops[i].ink.resolve(palette);
      // Blends each component separately, alpha included, without premultiplying.
      return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
    }
  }
  return stops.back().ink.resolve(palette);
}

namespace {

bool any_dynamic(const std::vector<GradientStop>& stops) {
  return std::any_of(stops.begin(), stops.end(), [](const GradientStop& s) { return s.ink.is_dynamic(); });
}

void resolve_stops(std::vector<GradientStop>& stops, const Palette& palette) {
  for (auto& s : stops) s.ink = Ink(s.ink.resolve(palette));
}

}  // namespace

bool Paint::is_dynamic() const {
  return std::visit(
      [](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, Ink>) {
          return v.is_dynamic();
        } else {
          // Every alternative other than Ink must have a stops member, here and in resolve.
          return any_dynamic(v.stops);
        }
      },
      value);
}

Paint Paint::resolve(const Palette& palette) const {
  return std::visit(
      [&](const auto& v) -> Paint {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, Ink>) {
          return Paint(Ink(v.resolve(palette)));
        } else {
          // Works on a copy, so the gradient's geometry is kept and only its stop inks change.
          V g = v;
          resolve_stops(g.stops, palette);
          return Paint(std::move(g));
        }
      },
      value);
}

}  // namespace qiv_spec
