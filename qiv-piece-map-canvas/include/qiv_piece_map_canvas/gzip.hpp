#pragma once
// gzip members (RFC 1952) on zlib. Inflating stops at a limit so that a small hostile input
// cannot claim unbounded memory.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "qiv_piece_map_canvas/error.hpp"

namespace qiv_piece_map_canvas {

inline constexpr std::size_t kInflateLimit = 16u << 20;  // 16 MiB

bool has_gzip_signature(std::span<const std::uint8_t> bytes);
// "gzip: not a gzip member", "gzip: compression method is not deflate", "gzip: unterminated
// header string", "gzip: inflate failed: {}", "gzip: inflated data exceeds 16 MiB".
Result<std::vector<std::uint8_t>> gunzip(std::span<const std::uint8_t> bytes, std::size_t limit = kInflateLimit);
// One gzip member at the best compression (for writers of archives and tests).
std::vector<std::uint8_t> gzip(std::span<const std::uint8_t> bytes);

}  // namespace qiv_piece_map_canvas
