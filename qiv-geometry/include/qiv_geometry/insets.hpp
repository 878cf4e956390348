#pragma once

#include <iosfwd>
#include <string>

namespace qiv_geometry {

// Edge insets in points (safe areas, hit slop, padding).
struct Insets {
  double top = 0;
  double left = 0;
  double bottom = 0;
  double right = 0;

  static constexpr Insets uniform(double v) { return {v, v, v, v}; }
  static constexpr Insets symmetric(double vertical, double horizontal) {
    return {vertical, horizontal, vertical, horizontal};
  }

  constexpr bool operator==(const Insets&) const = default;

  constexpr double horizontal() const { return left + right; }
  constexpr double vertical() const { return top + bottom; }
};

// Debug form: "Insets { top: 1, left: 2, bottom: 3, right: 4 }".
std::string to_debug_string(const Insets& insets);
std::ostream& operator<<(std::ostream& out, const Insets& insets);

}  // namespace qiv_geometry
