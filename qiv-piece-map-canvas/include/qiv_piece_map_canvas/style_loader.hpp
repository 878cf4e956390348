#pragma once
// Loading a style over HTTP into a view: the document, its sources and its sprite index.

#include <map>
#include <optional>
#include <string>

#include "qiv_part_http/client.hpp"
#include "qiv_piece_map_canvas/sprite.hpp"
#include "qiv_piece_map_canvas/view.hpp"

namespace qiv_piece_map_canvas {

// A sprite index: entries need numeric "x" and "height" (others are skipped); "y", "width"
// and "pixelRatio" are optional. "sprite index is not an object" otherwise.
Result<std::map<std::string, SpriteImage>> parse_sprite_index(std::span<const std::uint8_t> bytes);
// "{base}{suffix}" with the suffix before the base's query ("…/sprite?key=1" → "…/sprite@2x.json?key=1").
std::string sprite_url(std::string_view base, std::string_view suffix);

// The sprite's index ("{base}@2x.json") and sheet ("{base}@2x.png", decoded by the backend)
// into the view; failures are logged ("qiv-piece-map: sprite: {}", "qiv-piece-map: sprite
// sheet: {}") and the map draws without icons.
qiv_async::Task<void> load_sprite(CanvasMapView view, qiv_part_http::Client client, std::string base);

// Fetches the style, opens its sources (a source that fails contributes no tiles) and loads
// it into the view; a style that fails fails the map ("style JSON: {}" and the like).
qiv_async::Task<void> load_style(CanvasMapView view, qiv_part_http::Client client, std::string url);

}  // namespace qiv_piece_map_canvas
