#pragma once
// Shapes (module qiv_pieces::shapes): a form laid out in unit coordinates of its frame, filled
// and stroked, rotated, scaled and offset about its centre, tapped only inside what it draws.
//
//   shapes::shape(ShapeKind::capsule())
//       .fill(Ink::role(PaletteRole::Accent))
//       .rotation(angle.signal())            // degrees; any option value
//       .on_tap([] { ... })
//       .on_drag([](const shapes::Drag& d) { if (d.phase == GesturePhase::Ended) fling(d.velocity); });
//
// Bad input stays harmless: a rotation or offset that is not finite counts as 0, a scale as 1,
// a corner as 0; points that are not finite never hit.

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "qiv_geometry/point.hpp"
#include "qiv_geometry/rect.hpp"
#include "qiv_geometry/transform.hpp"
#include "qiv_pieces/canvas.hpp"
#include "qiv_spec/pointer.hpp"

namespace qiv_pieces::shapes {

using qiv_geometry::Point;
using qiv_geometry::Rect;

// A corner radius in points or as a fraction of half the shorter side.
struct Corner {
  enum class Kind : std::uint8_t { Points, Fraction };
  Kind kind = Kind::Points;
  double value = 0;

  static constexpr Corner of_points(double v) { return {Kind::Points, v}; }
  static constexpr Corner of_fraction(double v) { return {Kind::Fraction, v}; }
  // The radius in a width × height frame: m = max(min(w, h) / 2, 0); a fraction gives
  // min(v, 1) · m, points min(v, m) (v below 0, or not finite, counts as 0).
  double points(double width, double height) const;

  constexpr bool operator==(const Corner&) const = default;
};

struct ShapeKind {
  enum class Form : std::uint8_t {
    Rectangle = 0, RoundedRectangle = 1, Circle = 2, Ellipse = 3, Capsule = 4, Arc = 5, Line = 6, Polygon = 7,
  };
  Form form = Form::Rectangle;
  Corner corner;              // rounded rectangles
  double start = 0, sweep = 0;  // arcs, degrees
  Point from, to;             // lines, unit coordinates
  std::shared_ptr<const std::vector<Point>> points;  // polygons, unit coordinates

  static ShapeKind rectangle() { return {}; }
  static ShapeKind rounded(Corner corner) { return {Form::RoundedRectangle, corner}; }
  static ShapeKind circle() { return {Form::Circle}; }
  static ShapeKind ellipse() { return {Form::Ellipse}; }
  static ShapeKind capsule() { return {Form::Capsule}; }
  static ShapeKind arc(double start, double sweep) { return {Form::Arc, {}, start, sweep}; }
  static ShapeKind line(Point from, Point to) { return {Form::Line, {}, 0, 0, from, to}; }
  static ShapeKind polygon(std::vector<Point> points) {
    return {Form::Polygon, {}, 0, 0, {}, {}, std::make_shared<const std::vector<Point>>(std::move(points))};
  }

  // The shape it draws in a frame.
  qiv_spec::Shape geometry(const Rect& frame) const;
  // Whether a point of the frame's space is inside: rectangles, rounded rectangles and
  // capsules test their rectangle (edges included); circles the circle they draw and ellipses
  // the ellipse (nothing when a side is not positive); polygons by the even-odd rule (nothing
  // below three points); arcs and lines their frame.
  bool contains(const Rect& frame, Point p) const;

  bool operator==(const ShapeKind& o) const;
};

// Rotation (degrees) and uniform scale about the frame's centre, then the offset.
qiv_geometry::Transform shape_transform(const Rect& frame, double degrees, double scale, double dx, double dy);

// What a drag handler receives; the velocity is the node's estimate (points per second).
struct Drag {
  Point location, translation, velocity;
  qiv_spec::GesturePhase phase = qiv_spec::GesturePhase::Began;
  double speed() const;
};

// A shape's drawing, as `record_shape` takes it.
struct ShapeStyle {
  ShapeKind kind;
  std::optional<Rect> unit_frame;  // origin and size as fractions of the piece's size
  double inset = 0;                // on every side, for strokes that should stay inside
  double rotation = 0, scale = 1, dx = 0, dy = 0;
  std::optional<Paint> fill;
  std::optional<Paint> stroke;
  StrokeStyle stroke_style = StrokeStyle::plain(1);
};

// The frame the shape takes in a piece of `size`: the unit frame scaled, inset (sizes not
// below 0).
Rect shape_frame(const ShapeStyle& style, qiv_geometry::Size size);
// A filled shape records Fill of its geometry with its fill paint, a stroked one Stroke with
// its paint and style; a transform that is not the identity wraps them in Save, Concat,
// Restore.
void record_shape(Draw& draw, const ShapeStyle& style, qiv_geometry::Size size);
// A shape's hit test prepared for a piece size: the frame, the inverse transform, the
// polygon's points in place. A tap at p (in the piece's space) hits when p, mapped back
// through the transform, is inside; a singular transform (scale 0) contains nothing.
class HitTest {
 public:
  HitTest(const ShapeStyle& style, qiv_geometry::Size size);
  // Points that are not finite fail every comparison: they never hit.
  bool contains(Point p) const {
    const double x = a_ * p.x + c_ * p.y + tx_, y = b_ * p.x + d_ * p.y + ty_;
    switch (test_) {
      case Test::Box: return std::abs(x) <= sx_ && std::abs(y) <= sy_;
      case Test::Oval: return (x * sx_) * (x * sx_) + (y * sy_) * (y * sy_) <= 1;
      case Test::Polygon: return in_polygon({x, y});
      case Test::Nothing: return false;
    }
    return false;
  }

 private:
  enum class Test : std::uint8_t { Box, Oval, Polygon, Nothing };
  Test test_ = Test::Nothing;
  // From the piece's space to the shape's own, centred on its frame's centre.
  double a_ = 1, b_ = 0, c_ = 0, d_ = 1, tx_ = 0, ty_ = 0;
  double sx_ = 0, sy_ = 0;  // a box: half its sides; an oval: one over its radii
  std::vector<Point> polygon_;  // centred
  bool in_polygon(Point p) const;  // the even-odd rule
};
bool hits(const ShapeStyle& style, qiv_geometry::Size size, Point p);

class ShapePiece : public Decorate<ShapePiece> {
 public:
  explicit ShapePiece(Value<ShapeKind> kind) : kind_(std::move(kind)) {}

  template <class X>
  ShapePiece fill(X&& paint) && {
    fill_ = into_value<Paint>(std::forward<X>(paint));
    return std::move(*this);
  }
  template <class X>
  ShapePiece stroke(X&& paint, StrokeStyle style = StrokeStyle::plain(1)) && {
    stroke_ = into_value<Paint>(std::forward<X>(paint));
    stroke_style_ = std::move(style);
    return std::move(*this);
  }
  ShapePiece unit_frame(Rect frame) && {
    unit_frame_ = frame;
    return std::move(*this);
  }
  ShapePiece inset(double points) && {
    inset_ = points;
    return std::move(*this);
  }
  template <class X>
  ShapePiece rotation(X&& degrees) && {
    rotation_ = into_value<double>(std::forward<X>(degrees));
    return std::move(*this);
  }
  template <class X>
  ShapePiece scale(X&& factor) && {
    scale_ = into_value<double>(std::forward<X>(factor));
    return std::move(*this);
  }
  template <class X, class Y>
  ShapePiece offset(X&& dx, Y&& dy) && {
    dx_ = into_value<double>(std::forward<X>(dx));
    dy_ = into_value<double>(std::forward<Y>(dy));
    return std::move(*this);
  }
  ShapePiece on_tap(std::function<void()> action) && {
    tap_ = std::move(action);
    return std::move(*this);
  }
  ShapePiece on_drag(std::function<void(const Drag&)> action) && {
    drag_ = std::move(action);
    return std::move(*this);
  }

  RNode build(BuildCx& cx) &&;

 private:
  Value<ShapeKind> kind_;
  std::optional<Value<Paint>> fill_, stroke_;
  StrokeStyle stroke_style_ = StrokeStyle::plain(1);
  std::optional<Rect> unit_frame_;
  double inset_ = 0;
  Value<double> rotation_{0.0}, scale_{1.0}, dx_{0.0}, dy_{0.0};
  std::function<void()> tap_;
  std::function<void(const Drag&)> drag_;
};

template <class X>
  requires IntoValue<ShapeKind, X>
ShapePiece shape(X&& kind) {
  return ShapePiece(into_value<ShapeKind>(std::forward<X>(kind)));
}

}  // namespace qiv_pieces::shapes
