#pragma once

#include <iosfwd>
#include <string>

namespace qiv_geometry {

// A size in points.
struct Size {
  double width = 0;
  double height = 0;

  constexpr bool operator==(const Size&) const = default;

  // A size with both sides clamped at zero from below.
  constexpr Size non_negative() const {
    return {width < 0 ? 0 : width, height < 0 ? 0 : height};
  }
};

// Debug form: "Size { width: 10, height: 20 }".
std::string to_debug_string(Size size);
std::ostream& operator<<(std::ostream& out, Size size);

}  // namespace qiv_geometry
