/*
 * Turns a surface value into the complete container props that show it. The preset and the with_
 * methods each yield a new value and leave the original unchanged. The props step resolves inks
 * against a palette and a relative radius against the frame size, so its result is out of date
 * once either of them changes.
 */
#include "qiv_pieces/surface.hpp"

#include <algorithm>
#include <cmath>

namespace qiv_pieces {

Surface Surface::card() {
  Surface s;
  s.fill = qiv_spec::Ink::role(qiv_spec::PaletteRole::Background);
  s.radius = {points(Radius::Md), false};
  s.border_color = qiv_spec::Ink::role(qiv_spec::PaletteRole::Separator);
  s.border_width = 1;
  s.clip = true;
  return s;
}

Surface Surface::with_radius(Length length) const {
  Surface s = *this;
  s.radius = {length.value, false};
  return s;
}

Surface Surface::with_relative_radius(double fraction) const {
  Surface s = *this;
  s.radius = {fraction, true};
  return s;
}

Surface Surface::with_fill(qiv_spec::Paint paint) const {
  Surface s = *this;
  s.fill = std::move(paint);
  return s;
}

Surface Surface::with_shadow(qiv_spec::props::SurfaceShadow shadow) const {
  Surface s = *this;
  s.shadow = shadow;
  return s;
}

// A relative radius is a fraction of half the shorter side: 0.5 in a frame of 80 by 40 gives 10,
// and 1 gives 20, a fully rounded end. NaN and negative values give 0.
double Surface::radius_for(qiv_geometry::Size frame) const {
  double v = std::isnan(radius.value) ? 0.0 : radius.value;
  if (!radius.relative) return std::max(v, 0.0);
  double half = std::max(std::min(frame.width, frame.height), 0.0) / 2;
  return std::clamp(v, 0.0, 1.0) * half;
}

bool Surface::is_dynamic() const {
  return (fill && fill->is_dynamic()) || (border_color && border_color->is_dynamic());
}

namespace {
// The first colour of a paint: the whole fill for a solid one, a stand-in for a gradient.
qiv_geometry::Color first_color(const qiv_spec::Paint& paint) {
  // The paint must be resolved first: std::get throws if the ink still holds a palette role
  // instead of a colour.
  if (const auto* ink = std::get_if<qiv_spec::Ink>(&paint.value)) return std::get<qiv_geometry::Color>(ink->value);
  return std::visit(
      [](const auto& g) -> qiv_geometry::Color {
        if constexpr (requires { g.stops; })
          if (!g.stops.empty()) return std::get<qiv_geometry::Color>(g.stops.front().ink.value);
        return qiv_geometry::Color{0, 0, 0, 0};
      },
      paint.value);
}
}  // namespace

qiv_spec::props::ContainerPatch Surface::props(qiv_geometry::Size frame, const qiv_spec::Palette& palette) const {
  qiv_spec::props::ContainerPatch p;
  qiv_spec::Paint paint = fill ? fill->resolve(palette) : qiv_spec::Paint(qiv_geometry::Color{0, 0, 0, 0});
  p.background = first_color(paint);
  p.fill = paint;
  double r = radius_for(frame);
  p.corner_radius = r;
  bool bordered = border_color && border_width > 0 && std::isfinite(border_width);
  // Absent settings are written as transparent or 0 rather than left out, so a patch also clears
  // the border or shadow of an earlier surface.
  p.border_color = bordered ? border_color->resolve(palette) : qiv_geometry::Color{0, 0, 0, 0};
  p.border_width = bordered ? border_width : 0;
  p.shadow = shadow.value_or(qiv_spec::props::SurfaceShadow{qiv_geometry::Color{0, 0, 0, 0}, 0, {0, 0}});
  p.clips = clip || r > 0;
  return p;
}

}  // namespace qiv_pieces
