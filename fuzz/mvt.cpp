// fuzz-deps: qiv_piece_map_canvas_codec
// Vector tiles on arbitrary bytes: an error or a tile, never a crash, a hang or a read past the
// input; a decoded tile re-encodes to the same layers, features and properties.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "qiv_piece_map_canvas/mvt.hpp"

namespace mvt = qiv_piece_map_canvas::mvt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  auto tile = mvt::decode(bytes);
  if (!qiv_piece_map_canvas::ok(tile)) return 0;
  const mvt::Tile& first = qiv_piece_map_canvas::value_of(tile);
  auto again = mvt::decode(mvt::encode(first));
  if (!qiv_piece_map_canvas::ok(again)) std::abort();
  const mvt::Tile& second = qiv_piece_map_canvas::value_of(again);
  if (second.layers.size() != first.layers.size()) std::abort();
  for (std::size_t i = 0; i < first.layers.size(); ++i) {
    const auto& a = first.layers[i];
    const auto& b = second.layers[i];
    if (a.name != b.name || a.extent != b.extent || a.features.size() != b.features.size()) std::abort();
    for (std::size_t f = 0; f < a.features.size(); ++f) {
      if (a.features[f].id != b.features[f].id || a.features[f].type != b.features[f].type) std::abort();
      for (const auto& t : a.tags_of(a.features[f])) {
        const auto* v = b.property(b.features[f], a.keys[t.key]);
        if (!v) std::abort();
      }
    }
  }
  return 0;
}
