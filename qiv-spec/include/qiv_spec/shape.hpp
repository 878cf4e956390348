#pragma once
// Path segments, paths, corner radii and the shapes that drawing operations fill, stroke and
// clip to. Coordinates are in the canvas's top-left, y-down space.

#include <variant>
#include <vector>

#include "qiv_geometry/point.hpp"
#include "qiv_geometry/rect.hpp"

namespace qiv_spec {

using qiv_geometry::Point;

struct PathSeg {
  struct MoveTo {
    double x = 0, y = 0;
    bool operator==(const MoveTo&) const = default;
  };
  struct LineTo {
    double x = 0, y = 0;
    bool operator==(const LineTo&) const = default;
  };
  struct QuadTo {
    double cx = 0, cy = 0, x = 0, y = 0;
    bool operator==(const QuadTo&) const = default;
  };
  struct CubicTo {
    double c1x = 0, c1y = 0, c2x = 0, c2y = 0, x = 0, y = 0;
    bool operator==(const CubicTo&) const = default;
  };
  struct Close {
    bool operator==(const Close&) const = default;
  };

  std::variant<MoveTo, LineTo, QuadTo, CubicTo, Close> seg;

  bool operator==(const PathSeg&) const = default;

  static PathSeg move_to(double x, double y) { return {MoveTo{x, y}}; }
  static PathSeg line_to(double x, double y) { return {LineTo{x, y}}; }
  static PathSeg quad_to(double cx, double cy, double x, double y) { return {QuadTo{cx, cy, x, y}}; }
  static PathSeg cubic_to(double c1x, double c1y, double c2x, double c2y, double x, double y) {
    return {CubicTo{c1x, c1y, c2x, c2y, x, y}};
  }
  static PathSeg close() { return {Close{}}; }

  PathSeg translated(double dx, double dy) const;
};

struct Path {
  std::vector<PathSeg> segs;
  bool even_odd = false;  // false: non-zero winding
  bool operator==(const Path&) const = default;
};

// Four corner radii: top-left, top-right, bottom-right, bottom-left.
struct CornerRadii {
  double top_left = 0, top_right = 0, bottom_right = 0, bottom_left = 0;

  bool operator==(const CornerRadii&) const = default;

  static constexpr CornerRadii all(double r) { return {r, r, r, r}; }

  // True when all four are <= 0.
  bool is_zero() const;
  // Radii that fit a width × height box: a radius that is not a finite positive number becomes
  // 0, then all four are scaled by one factor so that no two adjacent radii overlap.
  CornerRadii fitted(double width, double height) const;
};

struct Shape {
  struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
  };
  struct RoundedRect {
    double radius = 0;
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const RoundedRect&) const = default;
  };
  struct Ellipse {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Ellipse&) const = default;
  };
  // Start and sweep in degrees; centre at the rectangle's centre, radius half its smaller side.
  struct Arc {
    double start = 0, sweep = 0;
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Arc&) const = default;
  };
  struct Line {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool operator==(const Line&) const = default;
  };
  struct Polygon {
    std::vector<Point> points;
    bool operator==(const Polygon&) const = default;
  };
  struct PathShape {
    qiv_spec::Path path;
    bool operator==(const PathShape&) const = default;
  };

  std::variant<Rect, RoundedRect, Ellipse, Arc, Line, Polygon, PathShape> form;

  bool operator==(const Shape&) const = default;

  static Shape rect(const qiv_geometry::Rect& r) { return {Rect{r.x(), r.y(), r.width(), r.height()}}; }
  static Shape rect(double x, double y, double w, double h) { return {Rect{x, y, w, h}}; }
  static Shape rounded(const qiv_geometry::Rect& r, double radius) {
    return {RoundedRect{radius, r.x(), r.y(), r.width(), r.height()}};
  }
  static Shape ellipse(const qiv_geometry::Rect& r) { return {Ellipse{r.x(), r.y(), r.width(), r.height()}}; }
  static Shape arc(const qiv_geometry::Rect& r, double start, double sweep) {
    return {Arc{start, sweep, r.x(), r.y(), r.width(), r.height()}};
  }
  static Shape line(Point from, Point to) { return {Line{from.x, from.y, to.x, to.y}}; }
  static Shape polygon(std::vector<Point> points) { return {Polygon{std::move(points)}}; }
  static Shape path(qiv_spec::Path p) { return {PathShape{std::move(p)}}; }
  // A path of the rectangle with its corners rounded by the fitted radii.
  static Shape rounded_rect(const qiv_geometry::Rect& r, const CornerRadii& radii);

  // The form's index 0..6 (Rect .. Path).
  std::size_t index() const { return form.index(); }

  Shape translated(double dx, double dy) const;
  // The bounding rectangle: the rectangle of forms 0 to 3 (for an arc, its rectangle), the box
  // of a line's ends, of a polygon's points, or of every point of a path (controls included);
  // an empty polygon or path gives a zero rectangle.
  qiv_geometry::Rect bounds() const;
};

// Cubic segments approximating the arc around (cx, cy); angles in degrees. Empty when the
// sweep is zero or not finite, or the radius is not a positive finite number.
std::vector<PathSeg> arc_cubics(double cx, double cy, double radius, double start_degrees,
                                double sweep_degrees);

// The outline of a rectangle with rounded corners (radii fitted first).
std::vector<PathSeg> rounded_rect_segs(const qiv_geometry::Rect& rect, const CornerRadii& radii);

}  // namespace qiv_spec
