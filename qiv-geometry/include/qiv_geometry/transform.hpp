#pragma once

#include <iosfwd>
#include <optional>
#include <string>

#include "qiv_geometry/point.hpp"

namespace qiv_geometry {

// An affine transform mapping (x, y) to (a·x + c·y + tx, b·x + d·y + ty), the same
// six numbers (a, b, c, d, tx, ty) that the drawing operations carry.
struct Transform {
  double a = 1;
  double b = 0;
  double c = 0;
  double d = 1;
  double tx = 0;
  double ty = 0;

  static constexpr Transform identity() { return {}; }
  static constexpr Transform translation(double dx, double dy) { return {1, 0, 0, 1, dx, dy}; }
  static constexpr Transform scaling(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  // Rotation by `radians`; positive turns x towards y (clockwise on a y-down screen).
  static Transform rotation(double radians);

  constexpr bool operator==(const Transform&) const = default;

  constexpr bool is_identity() const { return *this == Transform{}; }
  constexpr double determinant() const { return a * d - b * c; }

  // First this, then `next`.
  constexpr Transform then(const Transform& n) const {
    return {a * n.a + b * n.c,        a * n.b + b * n.d,
            c * n.a + d * n.c,        c * n.b + d * n.d,
            tx * n.a + ty * n.c + n.tx, tx * n.b + ty * n.d + n.ty};
  }

  constexpr Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }

  // None when the determinant's magnitude is below 1e-12 (no usable inverse).
  std::optional<Transform> inverted() const;
};

// Debug form: "Transform { a: 1, b: 0, c: 0, d: 1, tx: 0, ty: 0 }".
std::string to_debug_string(const Transform& t);
std::ostream& operator<<(std::ostream& out, const Transform& t);

}  // namespace qiv_geometry
