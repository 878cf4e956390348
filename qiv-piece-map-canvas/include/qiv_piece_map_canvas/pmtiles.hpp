#pragma once
// PMTiles version 3 archives: header, directories, the Hilbert tile numbering, and a writer.
// Reading over byte ranges is PmtilesSource (source.hpp); this is the format itself.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qiv_piece_map_canvas/error.hpp"
#include "qiv_piece_map_canvas/tile_id.hpp"

namespace qiv_piece_map_canvas::pmtiles {

inline constexpr std::size_t kHeaderSize = 127;
inline constexpr std::size_t kFirstRead = 16384;
// Directories, metadata and tiles above this are refused before they are read.
inline constexpr std::uint64_t kSectionLimit = 16u << 20;

enum class Compression : std::uint8_t { Unknown = 0, None = 1, Gzip = 2, Brotli = 3, Zstd = 4 };
enum class TileType : std::uint8_t { Unknown = 0, Mvt = 1, Png = 2, Jpeg = 3, Webp = 4, Avif = 5 };

struct Header {
  std::uint64_t root_offset = 0, root_length = 0;
  std::uint64_t metadata_offset = 0, metadata_length = 0;
  std::uint64_t leaf_offset = 0, leaf_length = 0;
  std::uint64_t data_offset = 0, data_length = 0;
  std::uint64_t addressed_tiles = 0, tile_entries = 0, tile_contents = 0;
  bool clustered = false;
  Compression internal_compression = Compression::None;
  Compression tile_compression = Compression::None;
  TileType tile_type = TileType::Mvt;
  std::uint8_t min_zoom = 0, max_zoom = 0;
  double min_lon = -180, min_lat = -85, max_lon = 180, max_lat = 85;
  std::uint8_t center_zoom = 0;
  double center_lon = 0, center_lat = 0;

  bool operator==(const Header&) const = default;
};

// "PMTiles: header shorter than 127 bytes", "PMTiles: bad magic", "PMTiles version {}",
// "PMTiles: compression {}".
Result<Header> parse_header(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> serialize_header(const Header& header);

struct Entry {
  std::uint64_t tile_id = 0;
  std::uint64_t offset = 0;
  std::uint32_t length = 0;
  std::uint32_t run_length = 0;  // 0: a leaf directory
  bool operator==(const Entry&) const = default;
};

struct Directory {
  std::vector<Entry> entries;
  // The last entry whose tile id is not greater than `tile_id`, when it covers it: a leaf
  // (run length 0) or a run containing the id.
  const Entry* find(std::uint64_t tile_id) const;
  // Decompressed directory bytes; errors "PMTiles: {}".
  static Result<Directory> parse(std::span<const std::uint8_t> bytes);
  std::vector<std::uint8_t> serialize() const;
};

// The Hilbert-curve number of a tile; none above zoom 31 or outside the zoom's grid.
std::optional<std::uint64_t> tile_id(const TileId& tile);

// Inflates with the archive's rule: none as is, gzip inflated, unknown inflated when it has
// the gzip signature; brotli and zstd are unsupported ("PMTiles brotli compression").
Result<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> bytes, Compression compression);

struct WriteOptions {
  Compression internal_compression = Compression::Gzip;
  Compression tile_compression = Compression::Gzip;
  TileType tile_type = TileType::Mvt;
  std::uint8_t min_zoom = 0, max_zoom = 0;
  double min_lon = -180, min_lat = -85.051129, max_lon = 180, max_lat = 85.051129;
  std::uint8_t center_zoom = 0;
  double center_lon = 0, center_lat = 0;
  // Leaf directories when the root would not fit the first read (or always, for tests).
  std::size_t leaf_size = 0;  // 0: as needed
};

// A whole archive: tiles (already compressed as the options say) deduplicated by content and
// run-length encoded, directories compressed with the internal compression, metadata JSON.
std::vector<std::uint8_t> write(std::vector<std::pair<TileId, std::vector<std::uint8_t>>> tiles,
                                std::string_view metadata_json, const WriteOptions& options);

}  // namespace qiv_piece_map_canvas::pmtiles
