#pragma once
// A strict reader of SVG path data, used to check the built-in symbol outlines.

#include <optional>
#include <string_view>
#include <vector>

#include "qiv_geometry/point.hpp"

namespace qiv_spec::detail {

struct PathSegment {
  char command;                            // upper case: every segment made absolute
  std::vector<qiv_geometry::Point> points; // control and end points (arcs: the end point only)
};

// None on any syntax error: an unknown command, a wrong number of arguments, a bad arc flag,
// or data that does not begin with a move.
std::optional<std::vector<PathSegment>> parse_svg_path(std::string_view d);

}  // namespace qiv_spec::detail
