#pragma once
// JSON text to nlohmann values with a nesting limit, so hostile documents cannot recurse
// without bound (the parser's callback sees every depth).

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace qiv_piece_map_canvas {

inline constexpr int kMaxJsonDepth = 512;

// The value, or none with `error` set ("JSON nested deeper than 512 levels", or the parser's
// message).
std::optional<nlohmann::ordered_json> parse_json(std::string_view text, std::string& error);

}  // namespace qiv_piece_map_canvas

namespace qiv_piece_map_canvas {
// Compact JSON with numbers written as JavaScript writes them (JSON.stringify).
std::string dump_js(const nlohmann::ordered_json& json);
}  // namespace qiv_piece_map_canvas
