#include "qiv_pieces/surface.hpp"

#include <algorithm>
#include <cmath>

namespace qiv_pieces {

Surface Surface::card() {
  Surface s;
  s.fill = qiv_geometry::Color{1, 1, 1, 1};
  s.radius = {points(Radius::Md), false};
  s.border_color = qiv_geometry::Color{0, 0, 0, 0.1};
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

double Surface::radius_for(qiv_geometry::Size frame) const {
  double v = std::isnan(radius.value) ? 0.0 : radius.value;
  if (!radius.relative) return std::max(v, 0.0);
  double half = std::max(std::min(frame.width, frame.height), 0.0) / 2;
  return std::clamp(v, 0.0, 1.0) * half;
}

qiv_spec::props::ContainerPatch Surface::props(qiv_geometry::Size frame) const {
  qiv_spec::props::ContainerPatch p;
  p.background = fill;
  double r = radius_for(frame);
  p.corner_radius = r;
  if (border_color && border_width > 0) {
    p.border_color = border_color;
    p.border_width = border_width;
  }
  p.clips = clip || r > 0;
  return p;
}

}  // namespace qiv_pieces
