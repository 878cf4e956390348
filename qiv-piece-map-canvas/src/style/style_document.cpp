/*
 * Builds StyleDocument values, each around a shared, read-only JSON tree: from_json copies an
 * existing tree, while parse reads text and moves the result in.
 */
#include "qiv_piece_map_canvas/style_document.hpp"

#include <nlohmann/json.hpp>

#include "json_parse.hpp"

namespace qiv_piece_map_canvas {

StyleDocument StyleDocument::from_json(const nlohmann::ordered_json& json) {
  return StyleDocument(std::make_shared<const nlohmann::ordered_json>(json));
}

// Checks JSON syntax only; version and layers are left to Style::parse.
Result<StyleDocument> StyleDocument::parse(std::string_view text) {
  std::string error;
  auto json = parse_json(text, error);
  if (!json) return fail(Error::invalid("style JSON: " + error));
  return StyleDocument(std::make_shared<const nlohmann::ordered_json>(std::move(*json)));
}

}  // namespace qiv_piece_map_canvas
