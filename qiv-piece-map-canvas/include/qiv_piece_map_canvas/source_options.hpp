#pragma once
// One entry of a style's "sources".

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qiv_piece_map_canvas {

struct SourceSpec {
  std::string type;  // only "vector" draws
  std::optional<std::string> url;
  std::vector<std::string> tiles;
  std::optional<double> min_zoom;
  std::optional<double> max_zoom;
  bool tms = false;  // "scheme": "tms"
  std::optional<std::array<double, 4>> bounds;
  std::optional<std::string> attribution;
  bool operator==(const SourceSpec&) const = default;
};

}  // namespace qiv_piece_map_canvas
