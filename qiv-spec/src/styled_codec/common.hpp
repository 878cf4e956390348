#pragma once
// Helpers shared by the styled-text readers and writers.

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "qiv_spec/ink.hpp"
#include "qiv_spec/wire.hpp"

namespace qiv_spec::codec {

inline char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = ascii_lower(c);
  return out;
}

inline bool contains_ci(std::string_view hay, std::string_view needle) {
  return lower(hay).find(lower(needle)) != std::string::npos;
}

inline std::string_view trim(std::string_view s) {
  const auto a = s.find_first_not_of(" \t\r\n\f");
  if (a == std::string_view::npos) return {};
  const auto b = s.find_last_not_of(" \t\r\n\f");
  return s.substr(a, b - a + 1);
}

// A number as the writers print it: at most six decimals, no trailing zeros.
inline std::string num(double v) {
  std::string out;
  push_wire_num(out, v);
  return out;
}

// A colour component as a byte: clamped to 0..1, times 255, rounded.
inline int byte_of(double c) {
  if (!(c > 0)) return 0;
  if (c >= 1) return 255;
  return static_cast<int>(std::lround(c * 255));
}

// Monospace font families by name.
inline bool is_monospace_family(std::string_view name) {
  return contains_ci(name, "monospace") || contains_ci(name, "courier") || contains_ci(name, "menlo") ||
         contains_ci(name, "monaco") || contains_ci(name, "consolas");
}

// Inks that depend on the appearance are written as their colour in the palette in force.
inline qiv_geometry::Color ink_color(const Ink& ink) { return ink.resolve(); }

// Parses a decimal number with an optional sign and fraction; none when there is none.
std::optional<double> parse_decimal(std::string_view s, std::size_t* used = nullptr);

}  // namespace qiv_spec::codec
