// fuzz-deps: qiv_piece_map_canvas_codec
// PMTiles headers and directories on arbitrary bytes: an error or a value; a parsed directory
// serializes and parses back to the same entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "qiv_piece_map_canvas/pmtiles.hpp"

namespace pm = qiv_piece_map_canvas::pmtiles;
using qiv_piece_map_canvas::ok;
using qiv_piece_map_canvas::value_of;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  (void)pm::parse_header(bytes);
  auto dir = pm::Directory::parse(bytes);
  if (!ok(dir)) return 0;
  auto back = pm::Directory::parse(value_of(dir).serialize());
  if (!ok(back) || value_of(back).entries != value_of(dir).entries) std::abort();
  for (const auto& e : value_of(dir).entries) (void)value_of(dir).find(e.tile_id);
  return 0;
}
