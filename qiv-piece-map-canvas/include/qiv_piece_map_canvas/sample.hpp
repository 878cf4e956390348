#pragma once
// The sample source: a hand-drawn island served by the network simulation, so a map with a
// full style (fills, lines, dashed minor roads, labels along roads and at towns) works with no
// network. Names carry French forms ("name:fr") for the label language rewrite.

#include <cstdint>
#include <string>
#include <vector>

#include "qiv_part_http/simulation.hpp"

namespace qiv_piece_map_canvas::sample {

// A reserved name that no real network resolves.
inline constexpr const char* kHost = "https://tiles.sample.invalid";
inline constexpr int kMaxZoom = 14;

struct UnitPoint {
  double x = 0, y = 0;
};
// Web Mercator onto the unit square (y southward).
UnitPoint project(double lng, double lat);
// The MVT bytes of a tile of the island (extent 4096).
std::vector<std::uint8_t> tile(int z, std::uint32_t x, std::uint32_t y);
// The style document ("Sample island") as JSON text.
std::string style_json();
// The style's sprite: "{host}/sprite@2x.json" and "{host}/sprite@2x.png" (one icon, "capital").
std::string sprite_index_json();
std::vector<std::uint8_t> sprite_sheet_png();
std::string style_url();  // kHost + "/style.json"
// Answers kHost's "/style.json" and "/{z}/{x}/{y}.pbf" (application/x-protobuf).
void routes(const qiv_part_http::simulation::Simulation& simulation);

}  // namespace qiv_piece_map_canvas::sample
