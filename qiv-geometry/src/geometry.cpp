/*
 * Renders the geometry value types as one-line debug text and holds the trigonometric and
 * inverting parts of Transform. Each stream operator prints what to_debug_string returns, so logs
 * and string comparisons see the same form.
 */
#include <cmath>
#include <ostream>

#include "number_text.hpp"
#include "qiv_geometry/insets.hpp"
#include "qiv_geometry/point.hpp"
#include "qiv_geometry/rect.hpp"
#include "qiv_geometry/size.hpp"
#include "qiv_geometry/transform.hpp"

namespace qiv_geometry {

std::string to_debug_string(Size s) { return detail::fields("Size", {{"width", s.width}, {"height", s.height}}); }
std::ostream& operator<<(std::ostream& out, Size s) { return out << to_debug_string(s); }

std::string to_debug_string(Point p) { return detail::fields("Point", {{"x", p.x}, {"y", p.y}}); }
std::ostream& operator<<(std::ostream& out, Point p) { return out << to_debug_string(p); }

std::string to_debug_string(const Rect& r) {
  return detail::fields("Rect", {{"x", r.origin.x}, {"y", r.origin.y}, {"width", r.size.width}, {"height", r.size.height}});
}
std::ostream& operator<<(std::ostream& out, const Rect& r) { return out << to_debug_string(r); }

std::string to_debug_string(const Insets& i) {
  return detail::fields("Insets", {{"top", i.top}, {"left", i.left}, {"bottom", i.bottom}, {"right", i.right}});
}
std::ostream& operator<<(std::ostream& out, const Insets& i) { return out << to_debug_string(i); }

Transform Transform::rotation(double radians) {
  double c = std::cos(radians), s = std::sin(radians);
  // With x' = a*x + c*y + tx and y' = b*x + d*y + ty, a quarter turn sends (1, 0) to (0, 1).
  return {c, s, -s, c, 0, 0};
}

std::optional<Transform> Transform::inverted() const {
  double det = determinant();
  // Written as a negated >= so that a NaN determinant is rejected along with a near-zero one.
  if (!(std::abs(det) >= 1e-12)) return std::nullopt;
  double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
  // The offset goes through the inverted linear part and is negated, because undoing the transform
  // subtracts tx, ty first.
  return Transform{ia, ib, ic, id, -(ia * tx + ic * ty), -(ib * tx + id * ty)};
}

std::string to_debug_string(const Transform& t) {
  return detail::fields("Transform", {{"a", t.a}, {"b", t.b}, {"c", t.c}, {"d", t.d}, {"tx", t.tx}, {"ty", t.ty}});
}
std::ostream& operator<<(std::ostream& out, const Transform& t) { return out << to_debug_string(t); }

}  // namespace qiv_geometry
