#pragma once

#include <iosfwd>
#include <string>

namespace qiv_geometry {

// A point (or an offset) in points; origin at the top left, y downwards.
struct Point {
  double x = 0;
  double y = 0;

  constexpr bool operator==(const Point&) const = default;

  constexpr Point operator+(Point o) const { return {x + o.x, y + o.y}; }
  constexpr Point operator-(Point o) const { return {x - o.x, y - o.y}; }
  constexpr Point operator*(double s) const { return {x * s, y * s}; }
};

// Debug form: "Point { x: 1, y: 2 }".
std::string to_debug_string(Point point);
std::ostream& operator<<(std::ostream& out, Point point);

}  // namespace qiv_geometry
