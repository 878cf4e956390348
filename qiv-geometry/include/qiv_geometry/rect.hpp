#pragma once

#include <iosfwd>
#include <string>

#include "qiv_geometry/point.hpp"
#include "qiv_geometry/size.hpp"

namespace qiv_geometry {

// A rectangle: origin (top left) and size.
struct Rect {
  Point origin;
  Size size;

  static constexpr Rect from_xywh(double x, double y, double width, double height) {
    return {{x, y}, {width, height}};
  }

  constexpr bool operator==(const Rect&) const = default;

  constexpr double x() const { return origin.x; }
  constexpr double y() const { return origin.y; }
  constexpr double width() const { return size.width; }
  constexpr double height() const { return size.height; }
  constexpr double max_x() const { return origin.x + size.width; }
  constexpr double max_y() const { return origin.y + size.height; }
  constexpr Point center() const {
    return {origin.x + size.width / 2, origin.y + size.height / 2};
  }
  // Half-open: the left and top edges are inside, the right and bottom edges are not.
  constexpr bool contains(Point p) const {
    return p.x >= origin.x && p.y >= origin.y && p.x < max_x() && p.y < max_y();
  }
};

// Debug form: "Rect { x: 0, y: 0, width: 10, height: 20 }".
std::string to_debug_string(const Rect& rect);
std::ostream& operator<<(std::ostream& out, const Rect& rect);

}  // namespace qiv_geometry
