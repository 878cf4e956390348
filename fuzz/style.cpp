// fuzz-deps: qiv_piece_map_canvas_codec
// Style documents on arbitrary text: an error or a style; every property of every layer
// evaluates (with its default on failure) at a few zooms without a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "qiv_piece_map_canvas/style.hpp"

using namespace qiv_piece_map_canvas;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto style = Style::parse_str(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!ok(style)) return 0;
  for (const auto& layer : value_of(style).layers)
    for (double zoom : {0.0, 7.5, 22.0})
      for (const auto& [name, prop] : layer.properties) (void)prop.value(EvalContext{zoom});
  return 0;
}
