// Shapes and the geometry that turns arcs and rounded corners into path segments.

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "qiv_spec/shape.hpp"

namespace qiv_spec {

namespace {

constexpr double kPi = std::numbers::pi;

bool positive_finite(double v) { return std::isfinite(v) && v > 0; }

}  // namespace

// Control points move together with the end point, which keeps the curve's form; Close has no
// coordinates and comes back as it is.
PathSeg PathSeg::translated(double dx, double dy) const {
  return std::visit(
      [&](const auto& s) -> PathSeg {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, MoveTo>) return {MoveTo{s.x + dx, s.y + dy}};
        if constexpr (std::is_same_v<S, LineTo>) return {LineTo{s.x + dx, s.y + dy}};
        if constexpr (std::is_same_v<S, QuadTo>) return {QuadTo{s.cx + dx, s.cy + dy, s.x + dx, s.y + dy}};
        if constexpr (std::is_same_v<S, CubicTo>) {
          return {CubicTo{s.c1x + dx, s.c1y + dy, s.c2x + dx, s.c2y + dy, s.x + dx, s.y + dy}};
        }
        return {Close{}};
      },
      seg);
}

// Negative radii count as zero. A NaN radius makes this false, although fitted() turns it into 0.
bool CornerRadii::is_zero() const {
  return top_left <= 0 && top_right <= 0 && bottom_right <= 0 && bottom_left <= 0;
}

// Scales all four radii by one common factor until neighbours fit on each side, so their
// proportions stay. With 100 × 200 and radii of 80, the top needs 160, the factor is 100/160 =
// 0.625 and each radius becomes 50.
CornerRadii CornerRadii::fitted(double width, double height) const {
  const auto clean = [](double r) { return positive_finite(r) ? r : 0.0; };
  CornerRadii r{clean(top_left), clean(top_right), clean(bottom_right), clean(bottom_left)};
  // NaN sides clamp to 0 as well.
  const double w = width > 0 ? width : 0;
  const double h = height > 0 ? height : 0;
  double s = 1;
  const auto limit = [&](double side, double a, double b) {
    const double sum = a + b;
    // A sum of zero puts no limit on the side and would otherwise divide by zero.
    if (sum != 0) s = std::min(s, side / sum);
  };
  limit(w, r.top_left, r.top_right);
  limit(w, r.bottom_right, r.bottom_left);
  limit(h, r.top_left, r.bottom_left);
  limit(h, r.top_right, r.bottom_right);
  if (s < 1) {
    r.top_left *= s;
    r.top_right *= s;
    r.bottom_right *= s;
    r.bottom_left *= s;
  }
  return r;
}

// Approximates an arc by cubics of at most a quarter turn each, unless the cap on parts applies.
// The start point is not emitted, so the caller's path must already be there. Angles run from the
// x axis towards the y axis, and a negative sweep runs the other way. A zero or non-finite angle
// or an unusable radius gives no segments.
std::vector<PathSeg> arc_cubics(double cx, double cy, double radius, double start_degrees, double sweep_degrees) {
  std::vector<PathSeg> out;
  const double start = start_degrees * kPi / 180;
  const double sweep = sweep_degrees * kPi / 180;
  if (sweep == 0 || !std::isfinite(sweep) || !std::isfinite(start) || !positive_finite(radius)) return out;
  const double parts = std::ceil(std::abs(sweep) / (kPi / 2));
  // Parts grow with the sweep; a hostile sweep must not allocate without bound.
  const auto n = static_cast<std::size_t>(std::min(parts, 1.0e6));
  // Divides the sweep evenly, so the last piece ends at the arc's end: 200° makes three pieces of
  // about 66.7°.
  const double theta = sweep / static_cast<double>(n);
  // Length of the control handles along the tangents, which makes the cubic follow the circle:
  // radius 10 over 90° gives about 5.52. It takes the sign of theta, so the handles turn around
  // for a negative sweep.
  const double k = radius * 4.0 / 3.0 * std::tan(theta / 4);
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double a0 = start + static_cast<double>(i) * theta;
    const double a1 = a0 + theta;
    const double x0 = cx + radius * std::cos(a0), y0 = cy + radius * std::sin(a0);
    const double x1 = cx + radius * std::cos(a1), y1 = cy + radius * std::sin(a1);
    out.push_back(PathSeg::cubic_to(x0 - k * std::sin(a0), y0 + k * std::cos(a0), x1 + k * std::sin(a1),
                                    y1 - k * std::cos(a1), x1, y1));
  }
  return out;
}

// Walks the outline from the left edge, below the top-left corner, along the top, right and
// bottom; the closing segment draws the left edge. Fitting the radii first keeps the straight
// parts from running backwards.
std::vector<PathSeg> rounded_rect_segs(const qiv_geometry::Rect& rect, const CornerRadii& radii) {
  const double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
  const CornerRadii r = radii.fitted(w, h);
  std::vector<PathSeg> out;
  const auto corner = [&](double radius, double ccx, double ccy, double start) {
    // A square corner adds nothing, as the straight lines around it already meet there.
    if (radius <= 0) return;
    auto arc = arc_cubics(ccx, ccy, radius, start, 90);
    out.insert(out.end(), arc.begin(), arc.end());
  };
  out.push_back(PathSeg::move_to(x, y + r.top_left));
  // Each arc starts where the path stands. At the origin with radius 10, the path is at (0, 10),
  // which is 180° on the corner's circle, and a sweep of 90° ends at (10, 0).
  corner(r.top_left, x + r.top_left, y + r.top_left, 180);
  out.push_back(PathSeg::line_to(x + w - r.top_right, y));
  corner(r.top_right, x + w - r.top_right, y + r.top_right, 270);
  out.push_back(PathSeg::line_to(x + w, y + h - r.bottom_right));
  corner(r.bottom_right, x + w - r.bottom_right, y + h - r.bottom_right, 0);
  out.push_back(PathSeg::line_to(x + r.bottom_left, y + h));
  corner(r.bottom_left, x + r.bottom_left, y + h - r.bottom_left, 90);
  out.push_back(PathSeg::close());
  return out;
}

Shape Shape::rounded_rect(const qiv_geometry::Rect& r, const CornerRadii& radii) {
  return path(Path{rounded_rect_segs(r, radii), false});
}

Shape Shape::translated(double dx, double dy) const {
  return std::visit(
      [&](const auto& f) -> Shape {
        using F = std::decay_t<decltype(f)>;
        // Starts from a full copy, so that fields other than the position carry over unchanged.
        F g = f;
        if constexpr (std::is_same_v<F, Line>) {
          g.x1 += dx;
          g.y1 += dy;
          g.x2 += dx;
          g.y2 += dy;
        } else if constexpr (std::is_same_v<F, Polygon>) {
          for (auto& p : g.points) p = {p.x + dx, p.y + dy};
        } else if constexpr (std::is_same_v<F, PathShape>) {
          for (auto& s : g.path.segs) s = s.translated(dx, dy);
        } else {
          // The remaining forms are placed by x and y alone; one that stores further coordinates
          // needs its own branch.
          g.x += dx;
          g.y += dy;
        }
        return {g};
      },
      form);
}

// Bounds of the bare geometry, with no stroke width added. Curves count their control points, so
// the box contains the curve but can be larger: a quad from (0, 0) to (10, 0) with its control at
// (5, 10) gives height 10, though the curve only reaches 5.
qiv_geometry::Rect Shape::bounds() const {
  struct Box {
    // Begins inverted, so the first point sets both ends. The other members are initialised from
    // x0, which must therefore stay first.
    double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
    void add(double x, double y) {
      // With the running value as first argument, std::min and std::max keep it when the
      // coordinate is NaN.
      x0 = std::min(x0, x);
      y0 = std::min(y0, y);
      x1 = std::max(x1, x);
      y1 = std::max(y1, y);
    }
    qiv_geometry::Rect rect() const {
      // Still inverted means no usable point was added, as with an empty polygon or path: the
      // result is a default rectangle, not an infinite one.
      if (x0 > x1 || y0 > y1) return {};
      return qiv_geometry::Rect::from_xywh(x0, y0, x1 - x0, y1 - y0);
    }
  };
  return std::visit(
      [&](const auto& f) -> qiv_geometry::Rect {
        using F = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<F, Line>) {
          Box b;
          b.add(f.x1, f.y1);
          b.add(f.x2, f.y2);
          return b.rect();
        } else if constexpr (std::is_same_v<F, Polygon>) {
          Box b;
          for (const auto& p : f.points) b.add(p.x, p.y);
          return b.rect();
        } else if constexpr (std::is_same_v<F, PathShape>) {
          Box b;
          for (const auto& s : f.path.segs) {
            std::visit(
                [&](const auto& sg) {
                  using S = std::decay_t<decltype(sg)>;
                  if constexpr (std::is_same_v<S, PathSeg::QuadTo>) {
                    b.add(sg.cx, sg.cy);
                  } else if constexpr (std::is_same_v<S, PathSeg::CubicTo>) {
                    b.add(sg.c1x, sg.c1y);
                    b.add(sg.c2x, sg.c2y);
                  }
                  if constexpr (!std::is_same_v<S, PathSeg::Close>) b.add(sg.x, sg.y);
                },
                s.seg);
          }
          return b.rect();
        } else {
          return qiv_geometry::Rect::from_xywh(f.x, f.y, f.width, f.height);
        }
      },
      form);
}

}  // namespace qiv_spec
