#pragma once
// The style properties this renderer knows, as the style specification describes them: value
// type, default, enumeration values, and whether they may depend on zoom and on feature data.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qiv_piece_map_canvas::style {

enum class LayerKind : std::uint8_t { Background, Fill, Line, Circle, Symbol, Other };

struct PropertySpec {
  std::string_view name;
  LayerKind layer;
  bool layout;            // a layout property (else paint)
  std::string_view type;  // "number", "color", "string", "enum", "boolean", "array", "formatted", "resolvedImage", "padding"
  std::string_view item;  // array item type ("number", "string")
  std::optional<std::size_t> length;
  std::string_view default_json;  // JSON text; empty: none
  std::vector<std::string_view> values;  // enum
  bool zoom = true;       // may depend on zoom
  bool feature = false;   // may depend on feature data
  bool interpolated = false;
  bool tokens = false;    // accepts "{field}" token strings
};

// Every property of the background, fill, line, circle and symbol layers.
const std::vector<PropertySpec>& spec();
const PropertySpec* find_spec(std::string_view name);
// The style format's default as JSON (null when it has none).
nlohmann::ordered_json default_of(const PropertySpec& spec);

}  // namespace qiv_piece_map_canvas::style
