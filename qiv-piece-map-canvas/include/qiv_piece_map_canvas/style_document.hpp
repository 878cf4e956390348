#pragma once
// A style document as loaded (JSON kept as given, so that it can be localized afresh), as a
// light handle that does not need the JSON library in the including file.

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string_view>

#include "qiv_piece_map_canvas/error.hpp"

namespace qiv_piece_map_canvas {

class StyleDocument {
 public:
  StyleDocument() = default;
  explicit StyleDocument(std::shared_ptr<const nlohmann::ordered_json> json) : json_(std::move(json)) {}
  static StyleDocument from_json(const nlohmann::ordered_json& json);
  // "style JSON: {}" for text that is not JSON.
  static Result<StyleDocument> parse(std::string_view text);

  bool empty() const { return !json_; }
  const nlohmann::ordered_json& json() const { return *json_; }

 private:
  std::shared_ptr<const nlohmann::ordered_json> json_;
};

}  // namespace qiv_piece_map_canvas
