/*
 * Builds the "Type { name: value, ... }" text behind the debug strings; an empty item list gives
 * "Type { }".
 */
#pragma once

#include <charconv>
#include <string>

namespace qiv_geometry::detail {

// Shortest round-trip decimal form; locale independent.
inline void append_number(std::string& out, double v) {
  // The longest shortest-form double takes 24 characters, as in -1.7976931348623157e+308.
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  // On failure the range is empty, so nothing is appended.
  out.append(buf, ec == std::errc{} ? end : buf);
}

inline std::string fields(std::string_view type, std::initializer_list<std::pair<const char*, double>> items) {
  std::string out(type);
  out += " {";
  bool first = true;
  for (auto& [name, value] : items) {
    out += first ? " " : ", ";
    first = false;
    out += name;
    out += ": ";
    append_number(out, value);
  }
  out += " }";
  return out;
}

}  // namespace qiv_geometry::detail
