#pragma once
// Tile addresses in the XYZ scheme (y grows southward).

#include <cstdint>
#include <functional>
#include <string>

namespace qiv_piece_map_canvas {

struct TileId {
  std::uint8_t z = 0;
  std::uint32_t x = 0;
  std::uint32_t y = 0;

  bool operator==(const TileId&) const = default;
  auto operator<=>(const TileId&) const = default;

  // "z/x/y".
  std::string to_string() const;
  // The tile one zoom level up that contains this one (z 0 is its own parent).
  TileId parent() const { return z == 0 ? *this : TileId{static_cast<std::uint8_t>(z - 1), x / 2, y / 2}; }
};

struct TileIdHash {
  std::size_t operator()(const TileId& t) const noexcept {
    return std::hash<std::uint64_t>()((static_cast<std::uint64_t>(t.z) << 58) ^ (static_cast<std::uint64_t>(t.x) << 29) ^ t.y);
  }
};

}  // namespace qiv_piece_map_canvas
