#pragma once
// One evaluation asked as JSON, as `qiv-style eval` reads it:
//   {"expression": E, "zoom": Z, "feature": {"type": "Point", "id": 1, "properties": {…}},
//    "type": "color" | "array<number, 2>" | "value" | "filter", "property": "fill-color",
//    "globalState": {…}}

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace qiv_piece_map_canvas {

struct EvalOutcome {
  enum class Kind { Value, Error, Unusable };
  Kind kind = Kind::Value;
  std::string value_json;                        // the printed value
  std::string error;
  std::optional<std::string> key;                // a parse error's path
};

EvalOutcome evaluate_request(const nlohmann::ordered_json& request);

}  // namespace qiv_piece_map_canvas
