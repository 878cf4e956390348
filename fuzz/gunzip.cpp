// fuzz-deps: qiv_piece_map_canvas_codec
// gzip members on arbitrary bytes: an error or at most the limit of inflated bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "qiv_piece_map_canvas/gzip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  constexpr std::size_t limit = 1 << 20;
  auto out = qiv_piece_map_canvas::gunzip(bytes, limit);
  if (qiv_piece_map_canvas::ok(out) && qiv_piece_map_canvas::value_of(out).size() > limit) std::abort();
  return 0;
}
