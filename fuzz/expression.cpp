// fuzz-deps: qiv_piece_map_canvas_codec
// Expressions on arbitrary JSON text: a parse error or an expression that evaluates to a
// value or a runtime error for a small feature, at any zoom.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "qiv_piece_map_canvas/eval_request.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The JSON library's own values recurse when destroyed: keep the nesting it sees bounded, as
  // the style reader does.
  int depth = 0;
  for (std::size_t i = 0; i < size; ++i) {
    depth += data[i] == '[' || data[i] == '{';
    if (depth > 512) return 0;
  }
  auto json = nlohmann::ordered_json::parse(std::string_view(reinterpret_cast<const char*>(data), size), nullptr, false);
  if (json.is_discarded()) return 0;
  nlohmann::ordered_json request{{"expression", json},
                                 {"zoom", 5.5},
                                 {"feature", {{"type", "Polygon"}, {"id", 7}, {"properties", {{"name", "Oslo"}, {"n", 3}}}}}};
  (void)qiv_piece_map_canvas::evaluate_request(request);
  return 0;
}
