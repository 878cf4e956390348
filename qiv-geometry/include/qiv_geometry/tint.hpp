#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "qiv_geometry/color.hpp"

namespace qiv_geometry {

// An accent colour for light and for dark appearance.
struct Tint {
  Color light;
  Color dark;

  // The dark grey that dark-appearance tints are made legible on.
  static constexpr Color dark_background() { return {28.0 / 255, 28.0 / 255, 30.0 / 255, 1}; }

  // `c` opaque for light appearance, made legible on the dark grey for dark appearance.
  static Tint make(const Color& c);
  // "#light/#dark" or a single "#colour" (dark half derived as in make()).
  static std::optional<Tint> parse(std::string_view text);

  constexpr bool operator==(const Tint&) const = default;

  // Display form: "#light/#dark".
  std::string to_string() const;
};

std::ostream& operator<<(std::ostream& out, const Tint& tint);

}  // namespace qiv_geometry
