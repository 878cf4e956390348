#pragma once
// Tile sources: where a style source's tiles come from. `fetch` answers decompressed MVT
// bytes, or an empty vector for a tile the source does not have.

#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "qiv_async/task.hpp"
#include "qiv_piece_map_canvas/error.hpp"
#include "qiv_piece_map_canvas/pmtiles.hpp"
#include "qiv_piece_map_canvas/tile_id.hpp"

namespace qiv_piece_map_canvas {

using Bytes = std::vector<std::uint8_t>;

// West, south, east, north in degrees.
using Bounds = std::array<double, 4>;

class TileSource {
 public:
  virtual ~TileSource() = default;
  virtual qiv_async::Task<Result<Bytes>> fetch(TileId tile) = 0;
  virtual std::optional<std::string> attribution() const = 0;
  virtual std::optional<Bounds> bounds() const = 0;
  virtual std::uint8_t min_zoom() const = 0;
  virtual std::uint8_t max_zoom() const = 0;
};

// Byte ranges of an archive: over HTTP range requests, or from memory.
class RangeReader {
 public:
  virtual ~RangeReader() = default;
  // Up to `length` bytes at `offset`; fewer only at the end of the archive.
  virtual qiv_async::Task<Result<Bytes>> read(std::uint64_t offset, std::uint64_t length) = 0;
  // How errors name the archive (a URL without its secrets).
  virtual std::string name() const = 0;
};

// An archive held in memory (the bytes must outlive the reader).
class MemoryRangeReader final : public RangeReader {
 public:
  MemoryRangeReader(std::span<const std::uint8_t> bytes, std::string name) : bytes_(bytes), name_(std::move(name)) {}
  qiv_async::Task<Result<Bytes>> read(std::uint64_t offset, std::uint64_t length) override;
  std::string name() const override { return name_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::string name_;
};

class PmtilesSource final : public TileSource, public std::enable_shared_from_this<PmtilesSource> {
 public:
  static constexpr std::size_t kLeafCacheSize = 64;
  static constexpr int kMaxLeafDepth = 4;

  // Reads the header, the root directory and the metadata.
  static qiv_async::Task<Result<std::shared_ptr<PmtilesSource>>> open(std::shared_ptr<RangeReader> reader);

  qiv_async::Task<Result<Bytes>> fetch(TileId tile) override;
  std::optional<std::string> attribution() const override { return attribution_; }
  std::optional<Bounds> bounds() const override;
  std::uint8_t min_zoom() const override { return header_.min_zoom; }
  std::uint8_t max_zoom() const override { return header_.max_zoom; }

  const pmtiles::Header& header() const { return header_; }
  const std::string& metadata() const { return metadata_; }
  std::size_t cached_leaves() const { return leaf_order_.size(); }

  explicit PmtilesSource(std::shared_ptr<RangeReader> reader) : reader_(std::move(reader)) {}

 private:
  using SharedDirectory = std::shared_ptr<const pmtiles::Directory>;
  static qiv_async::Task<Result<std::shared_ptr<PmtilesSource>>> load(std::shared_ptr<PmtilesSource> self);
  static qiv_async::Task<Result<Bytes>> find_tile(std::shared_ptr<PmtilesSource> self, TileId tile);
  static qiv_async::Task<Result<SharedDirectory>> leaf(std::shared_ptr<PmtilesSource> self, std::uint64_t offset,
                                                      std::uint32_t length);
  static qiv_async::Task<Result<Bytes>> read_section(std::shared_ptr<RangeReader> reader, std::uint64_t base,
                                                     std::uint64_t section_length, std::uint64_t offset,
                                                     std::uint64_t length, const char* what);

  std::shared_ptr<RangeReader> reader_;
  pmtiles::Header header_;
  SharedDirectory root_;
  std::string metadata_;
  std::optional<std::string> attribution_;
  std::map<std::uint64_t, std::shared_ptr<const pmtiles::Directory>> leaves_;
  std::list<std::uint64_t> leaf_order_;  // most recently used first
};

}  // namespace qiv_piece_map_canvas
