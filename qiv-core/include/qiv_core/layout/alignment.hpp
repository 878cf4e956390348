#pragma once

#include <cstdint>

namespace qiv_core::layout {

// Main axis of a stack.
enum class Axis : std::uint8_t { Vertical = 0, Horizontal = 1 };

// Cross alignment of a stack's children (baseline only in horizontal stacks).
enum class CrossAlign : std::uint8_t { Start = 0, Center = 1, End = 2, Baseline = 3 };

// Nine positions: top, center and bottom rows times start, center and end columns.
enum class Alignment : std::uint8_t {
  TopStart = 0, Top = 1, TopEnd = 2,
  Start = 3, Center = 4, End = 5,
  BottomStart = 6, Bottom = 7, BottomEnd = 8,
};

// Horizontal and vertical fractions of an alignment: 0, 0.5 or 1.
constexpr double alignment_fx(Alignment a) {
  return static_cast<std::uint8_t>(a) % 3 * 0.5;
}
constexpr double alignment_fy(Alignment a) {
  return static_cast<std::uint8_t>(a) / 3 % 3 * 0.5;
}

}  // namespace qiv_core::layout
