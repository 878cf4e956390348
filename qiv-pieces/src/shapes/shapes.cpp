// Shape geometry, hit testing, the shape transform, recording and the shape piece.
#include "qiv_pieces/shapes.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "qiv_core/focus.hpp"
#include "qiv_core/gesture/recognizer.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/tree_ops.hpp"

namespace qiv_pieces::shapes {
namespace {

double finite_or(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

// All four edges count as inside, so a rectangle of zero width still holds the points on its line.
bool in_rect(const Rect& f, Point p) {
  return p.x >= f.x() && p.x <= f.x() + f.width() && p.y >= f.y() && p.y <= f.y() + f.height();
}

bool in_ellipse(double cx, double cy, double w, double h, Point p) {
  // Written as !(w > 0) rather than w <= 0 so that NaN is refused too, and the divisions below
  // never see a zero size.
  if (!(w > 0) || !(h > 0)) return false;
  // Scales the point so that the ellipse becomes the unit circle. With centre (0, 0), size 10 by 4
  // and point (3, 1), u is 0.6 and v is 0.5; 0.36 + 0.25 = 0.61, so the point is inside.
  const double u = (p.x - cx) / (w / 2), v = (p.y - cy) / (h / 2);
  return u * u + v * v <= 1;
}

Point unit_point(const Rect& f, Point u) { return {f.x() + u.x * f.width(), f.y() + u.y * f.height()}; }

// The even-odd crossing rule over the polygon's edges.
bool in_polygon(const std::vector<Point>& poly, Point p) {
  // Also keeps poly.size() - 1 below from wrapping round on an empty polygon.
  if (poly.size() < 3) return false;
  bool inside = false;
  // j trails i by one and starts at the last point, so the closing edge is tested without the
  // first point being repeated in the list.
  for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    const Point& a = poly[i];
    const Point& b = poly[j];
    // The first test needs the edge's ends on opposite sides of p.y, so a horizontal edge is
    // skipped before the division by b.y - a.y. Using > for both ends counts a shared vertex once
    // where the outline passes through it.
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) inside = !inside;
  }
  return inside;
}

}  // namespace

// The radius is capped at half the shorter side. In a 100 by 40 frame that cap is 20: a fraction
// of 0.5 gives 10, and a non-fraction value of 30 is cut to 20. Negative or non-finite values give
// 0.
double Corner::points(double width, double height) const {
  const double m = std::max(std::min(finite_or(width, 0), finite_or(height, 0)) / 2, 0.0);
  const double v = value > 0 && std::isfinite(value) ? value : 0;
  return kind == Kind::Fraction ? std::min(v, 1.0) * m : std::min(v, m);
}

bool ShapeKind::operator==(const ShapeKind& o) const {
  // Shared or both-null points match without a walk; otherwise the two lists are compared by
  // content, so equal copies match.
  const bool same_points = points == o.points || (points && o.points && *points == *o.points);
  return form == o.form && corner == o.corner && start == o.start && sweep == o.sweep && from == o.from &&
         to == o.to && same_points;
}

qiv_spec::Shape ShapeKind::geometry(const Rect& f) const {
  using S = qiv_spec::Shape;
  const double side = std::max(std::min(f.width(), f.height()), 0.0);
  switch (form) {
    case Form::Rectangle: return S::rect(f);
    case Form::RoundedRectangle: return S::rounded(f, corner.points(f.width(), f.height()));
    case Form::Circle:
      return S::ellipse(Rect::from_xywh(f.x() + (f.width() - side) / 2, f.y() + (f.height() - side) / 2, side, side));
    case Form::Ellipse: return S::ellipse(f);
    case Form::Capsule: return S::rounded(f, side / 2);
    case Form::Arc: return S::arc(f, start, sweep);
    case Form::Line: return S::line(unit_point(f, from), unit_point(f, to));
    case Form::Polygon: {
      std::vector<Point> mapped;
      if (points)
        for (Point u : *points) mapped.push_back(unit_point(f, u));
      return S::polygon(std::move(mapped));
    }
  }
  return S::rect(f);
}

bool ShapeKind::contains(const Rect& f, Point p) const {
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  const double cx = f.x() + f.width() / 2, cy = f.y() + f.height() / 2;
  switch (form) {
    case Form::Ellipse: return in_ellipse(cx, cy, f.width(), f.height(), p);
    case Form::Circle: {
      const double side = std::min(f.width(), f.height());
      return in_ellipse(cx, cy, side, side, p);
    }
    case Form::Polygon: {
      if (!points) return false;
      std::vector<Point> mapped;
      mapped.reserve(points->size());
      for (Point u : *points) mapped.push_back(unit_point(f, u));
      return in_polygon(mapped, p);
    }
    // Rounded rectangles, capsules, arcs and lines are hit anywhere in their frame, not just on
    // the drawn outline.
    default: return in_rect(f, p);
  }
}

// Scales and turns about the frame's centre, then shifts by dx and dy. At 90 degrees, scale 1 and
// centre (10, 10), a is 0 and b is 1, so the translation is (20, 0) and the centre maps to (-10 +
// 20, 10 + 0), which is itself. dx and dy are added last, so neither scale nor angle affects them.
qiv_geometry::Transform shape_transform(const Rect& frame, double degrees, double scale, double dx, double dy) {
  const double theta = finite_or(degrees, 0) * std::numbers::pi / 180;
  const double s = finite_or(scale, 1);
  const double a = s * std::cos(theta), b = s * std::sin(theta);
  const double cx = frame.x() + frame.width() / 2, cy = frame.y() + frame.height() / 2;
  return {a, b, -b, a, cx - (a * cx - b * cy) + finite_or(dx, 0), cy - (b * cx + a * cy) + finite_or(dy, 0)};
}

double Drag::speed() const { return std::hypot(velocity.x, velocity.y); }

// unit_frame is in fractions of size. For 100 by 40, a unit frame of (0.5, 0, 0.5, 1) gives (50,
// 0, 50, 40), and an inset of 5 then leaves (55, 5, 40, 30). Too large an inset ends at zero size
// rather than a negative one; a negative inset grows the frame.
Rect shape_frame(const ShapeStyle& style, qiv_geometry::Size size) {
  const double w = finite_or(size.width, 0), h = finite_or(size.height, 0);
  Rect f = Rect::from_xywh(0, 0, w, h);
  if (style.unit_frame) {
    const Rect& u = *style.unit_frame;
    f = Rect::from_xywh(finite_or(u.x(), 0) * w, finite_or(u.y(), 0) * h, finite_or(u.width(), 1) * w,
                        finite_or(u.height(), 1) * h);
  }
  const double inset = finite_or(style.inset, 0);
  return Rect::from_xywh(f.x() + inset, f.y() + inset, std::max(f.width() - 2 * inset, 0.0),
                         std::max(f.height() - 2 * inset, 0.0));
}

void record_shape(Draw& draw, const ShapeStyle& style, qiv_geometry::Size size) {
  if (!style.fill && !style.stroke) return;
  const Rect frame = shape_frame(style, size);
  const qiv_spec::Shape geometry = style.kind.geometry(frame);
  const qiv_geometry::Transform t = shape_transform(frame, style.rotation, style.scale, style.dx, style.dy);
  // save and restore must stay paired on this one flag, or the transform would leak into later
  // drawing.
  const bool moved = !t.is_identity();
  if (moved) draw.save().concat(t);
  if (style.fill) draw.fill(geometry, *style.fill);
  if (style.stroke) draw.stroke_styled(geometry, *style.stroke, style.stroke_style);
  if (moved) draw.restore();
}

HitTest::HitTest(const ShapeStyle& style, qiv_geometry::Size size) {
  const Rect frame = shape_frame(style, size);
  auto inverse = shape_transform(frame, style.rotation, style.scale, style.dx, style.dy).inverted();
  if (!inverse) return;  // squashed to nothing: nothing to hit
  const double cx = frame.x() + frame.width() / 2, cy = frame.y() + frame.height() / 2;
  a_ = inverse->a;
  b_ = inverse->b;
  c_ = inverse->c;
  d_ = inverse->d;
  // The centre is taken off once here, so the tests work round the origin; polygon points are
  // shifted the same way below.
  tx_ = inverse->tx - cx;
  ty_ = inverse->ty - cy;
  using Form = ShapeKind::Form;
  switch (style.kind.form) {
    case Form::Ellipse:
    case Form::Circle: {
      const double side = std::min(frame.width(), frame.height());
      const double rx = (style.kind.form == Form::Circle ? side : frame.width()) / 2;
      const double ry = (style.kind.form == Form::Circle ? side : frame.height()) / 2;
      if (!(rx > 0) || !(ry > 0)) return;
      test_ = Test::Oval;
      sx_ = 1 / rx;
      sy_ = 1 / ry;
      break;
    }
    case Form::Polygon:
      if (!style.kind.points || style.kind.points->size() < 3) return;
      test_ = Test::Polygon;
      for (Point u : *style.kind.points) {
        Point at = unit_point(frame, u);
        polygon_.push_back({at.x - cx, at.y - cy});
      }
      break;
    default:
      test_ = Test::Box;
      // For a box sx_ and sy_ hold half extents, whereas for an oval they hold the reciprocals of
      // the radii.
      sx_ = frame.width() / 2;
      sy_ = frame.height() / 2;
      break;
  }
}

bool HitTest::in_polygon(Point p) const { return shapes::in_polygon(polygon_, p); }

// Inverts the transform on every call; keep a HitTest instead when testing many points against one
// style.
bool hits(const ShapeStyle& style, qiv_geometry::Size size, Point p) { return HitTest(style, size).contains(p); }

RNode ShapePiece::build(BuildCx& cx) && {
  // The style as the drawing reads it (tracked inside the canvas) or a handler does (not).
  auto style_of = [kind = kind_, fill = fill_, stroke = stroke_, stroke_style = stroke_style_, unit = unit_frame_,
                   inset = inset_, rotation = rotation_, scale = scale_, dx = dx_, dy = dy_](bool tracked) {
    auto read = [tracked](const auto& v) { return tracked ? v.resolve() : v.initial(); };
    ShapeStyle s{read(kind), unit, inset, read(rotation), read(scale), read(dx), read(dy)};
    if (fill) s.fill = read(*fill);
    if (stroke) s.stroke = read(*stroke);
    s.stroke_style = stroke_style;
    return s;
  };
  RNode node = cx.build(canvas([style_of](Draw& d, qiv_geometry::Size size) { record_shape(d, style_of(true), size); }));
  if (tap_) {
    qiv_core::enable_gesture(node, qiv_spec::GestureKind::Tap);
    cx.on(node, [node, style_of, tap = tap_](const qiv_spec::Event& e) {
      const auto* t = e.get<qiv_spec::ev::Tap>();
      if (!t) return;
      // The frame is looked up when the tap arrives, so the test uses the node's current size.
      auto frame = qiv_core::with_tree([&](qiv_core::TreeOps& tree) { return tree.node_frame(node); });
      if (frame && hits(style_of(false), frame->size, t->point)) tap();
    });
  }
  if (drag_) {
    qiv_core::enable_gesture(node, qiv_spec::GestureKind::Drag);
    cx.on(node, [node, drag = drag_](const qiv_spec::Event& e) {
      const auto* d = e.get<qiv_spec::ev::Drag>();
      if (!d) return;
      drag(Drag{d->location, d->translation, qiv_core::gesture::velocity(qiv_core::to_node_id(node)), d->phase});
    });
  }
  return node;
}

}  // namespace qiv_pieces::shapes
