#pragma once
// The offline world: Natural Earth land, countries and boundaries at zooms 0–6, generated at
// build time into a PMTiles archive that ships inside the program. No network code.
//
//   view.load_style(world::style(dark), {{"world", world::source()}});

#include <cstdint>
#include <memory>
#include <span>

#include "qiv_piece_map_canvas/style_document.hpp"
#include "qiv_piece_map_canvas/source.hpp"

namespace qiv_piece_map_canvas::world {

inline constexpr std::uint8_t kMaxZoom = 6;
inline constexpr const char* kSourceName = "world";
inline constexpr const char* kCredit = "Natural Earth";

// The archive's bytes.
std::span<const std::uint8_t> archive();
// A source over the archive (opened once per thread, shared).
std::shared_ptr<TileSource> source();
// The style document of the world map in the light or dark appearance (source "world").
StyleDocument style(bool dark);

}  // namespace qiv_piece_map_canvas::world
