// Path building: segments as given, arcs joined to what came before, circles, rounded
// rectangles and smooth polylines.
#include <cmath>
#include <numbers>

#include "qiv_pieces/canvas.hpp"

namespace qiv_pieces {

using qiv_geometry::Point;

PathBuilder& PathBuilder::move_to(double x, double y) {
  path_.segs.push_back(PathSeg::move_to(x, y));
  return *this;
}

PathBuilder& PathBuilder::line_to(double x, double y) {
  path_.segs.push_back(PathSeg::line_to(x, y));
  return *this;
}

PathBuilder& PathBuilder::quad_to(double cx, double cy, double x, double y) {
  path_.segs.push_back(PathSeg::quad_to(cx, cy, x, y));
  return *this;
}

PathBuilder& PathBuilder::cubic_to(double c1x, double c1y, double c2x, double c2y, double x, double y) {
  path_.segs.push_back(PathSeg::cubic_to(c1x, c1y, c2x, c2y, x, y));
  return *this;
}

PathBuilder& PathBuilder::close() {
  path_.segs.push_back(PathSeg::close());
  return *this;
}

PathBuilder& PathBuilder::arc_to(double cx, double cy, double radius, double start, double sweep) {
  const double a = start * std::numbers::pi / 180;
  // Angles are in degrees and y is added to the sine: centre (10, 10), radius 5 and start 90 give
  // the point (10, 15).
  const double x = cx + radius * std::cos(a), y = cy + radius * std::sin(a);
  // An open subpath is joined to the arc by a straight line. An empty path, or one just closed,
  // has nothing to join to, so the arc begins a subpath of its own with a move.
  const bool joins = !path_.segs.empty() && !std::holds_alternative<PathSeg::Close>(path_.segs.back().seg);
  path_.segs.push_back(joins ? PathSeg::line_to(x, y) : PathSeg::move_to(x, y));
  for (auto& seg : qiv_spec::arc_cubics(cx, cy, radius, start, sweep)) path_.segs.push_back(std::move(seg));
  return *this;
}

PathBuilder& PathBuilder::circle(double cx, double cy, double r) {
  // Distance of each control point from its end of the quarter, along the tangent; a radius of 100
  // gives about 55.2.
  const double k = 0.5522847498 * r;
  // Unlike arc_to, this always starts a new subpath, at (cx + r, cy). Four quarters then run
  // through (cx, cy + r), (cx - r, cy) and (cx, cy - r) back to the start.
  move_to(cx + r, cy);
  cubic_to(cx + r, cy + k, cx + k, cy + r, cx, cy + r);
  cubic_to(cx - k, cy + r, cx - r, cy + k, cx - r, cy);
  cubic_to(cx - r, cy - k, cx - k, cy - r, cx, cy - r);
  cubic_to(cx + k, cy - r, cx + r, cy - k, cx + r, cy);
  return close();
}

PathBuilder& PathBuilder::rounded_rect(const qiv_geometry::Rect& rect, const qiv_spec::CornerRadii& radii) {
  for (auto& seg : qiv_spec::rounded_rect_segs(rect, radii)) path_.segs.push_back(std::move(seg));
  return *this;
}

PathBuilder& PathBuilder::smooth_polyline(const std::vector<Point>& p, double tension) {
  // No points add nothing, and a single point adds only the move.
  if (p.empty()) return *this;
  move_to(p[0].x, p[0].y);
  const std::size_t n = p.size();
  const double k = tension / 6;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    // At either end there is no neighbour further out, so the end point stands in for it.
    const Point& before = p[i == 0 ? 0 : i - 1];
    const Point& after = p[std::min(i + 2, n - 1)];
    // Each control point lies parallel to the line between the points on either side of its end,
    // which keeps the direction continuous where two curves meet. With tension 1 and points (0,
    // 0), (6, 0), (12, 6), the first curve has controls (1, 0) and (4, -1) and ends at (6, 0).
    // Tension 0 gives straight segments.
    cubic_to(p[i].x + (p[i + 1].x - before.x) * k, p[i].y + (p[i + 1].y - before.y) * k,
             p[i + 1].x - (after.x - p[i].x) * k, p[i + 1].y - (after.y - p[i].y) * k, p[i + 1].x, p[i + 1].y);
  }
  return *this;
}

PathBuilder& PathBuilder::even_odd(bool on) {
  path_.even_odd = on;
  return *this;
}

}  // namespace qiv_pieces
