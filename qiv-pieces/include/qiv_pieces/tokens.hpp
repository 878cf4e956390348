#pragma once
// Design tokens: the standard spacing and corner-radius steps, named once for the project.
// Every option that takes a length also takes a token.

#include <cstdint>

namespace qiv_pieces {

// Spacing steps: 4, 8, 12, 16, 24 points.
enum class Space : std::uint8_t { Xs, Sm, Md, Lg, Xl };
// Corner-radius steps: 4, 6, 10, 14, 20 points.
enum class Radius : std::uint8_t { Xs, Sm, Md, Lg, Xl };

constexpr double points(Space s) {
  constexpr double table[] = {4, 8, 12, 16, 24};
  return table[static_cast<std::uint8_t>(s) % 5];
}
constexpr double points(Radius r) {
  constexpr double table[] = {4, 6, 10, 14, 20};
  return table[static_cast<std::uint8_t>(r) % 5];
}

// A length given in points or as a token.
struct Length {
  double value = 0;
  constexpr Length() = default;
  constexpr Length(double v) : value(v) {}                 // NOLINT: points convert
  constexpr Length(int v) : value(v) {}                    // NOLINT
  constexpr Length(Space s) : value(points(s)) {}          // NOLINT: tokens convert
  constexpr Length(Radius r) : value(points(r)) {}         // NOLINT
  constexpr operator double() const { return value; }      // NOLINT
  constexpr bool operator==(const Length&) const = default;
};

}  // namespace qiv_pieces
