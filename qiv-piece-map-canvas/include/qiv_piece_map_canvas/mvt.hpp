#pragma once
// Mapbox Vector Tiles (version 2): a protocol-buffer reader, decoding and encoding.
//
// A decoded layer keeps its geometry and properties in flat buffers: every point of every
// feature in `points`, parts as ranges of it, tags as (key, value) index pairs into the
// layer's tables. Decoding allocates per layer and per feature, never per point.
//
//   auto tile = mvt::decode(bytes);            // Result<Tile>
//   for (const auto& f : layer.features)
//     for (const auto& part : layer.parts_of(f)) for (auto p : layer.points_of(part)) ...

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qiv_piece_map_canvas/error.hpp"
#include "qiv_piece_map_canvas/value.hpp"

namespace qiv_piece_map_canvas::mvt {

enum class GeomType : std::uint8_t { Unknown = 0, Point = 1, LineString = 2, Polygon = 3 };

struct TilePoint {
  double x = 0;
  double y = 0;
  bool operator==(const TilePoint&) const = default;
};

struct Part {
  std::uint32_t begin = 0;  // into Layer::points
  std::uint32_t end = 0;
  bool operator==(const Part&) const = default;
};

struct Tag {
  std::uint32_t key = 0;  // into Layer::keys
  std::uint32_t value = 0;  // into Layer::values
  bool operator==(const Tag&) const = default;
};

struct Feature {
  std::optional<std::uint64_t> id;
  GeomType type = GeomType::Unknown;
  std::uint32_t part_begin = 0, part_end = 0;  // into Layer::parts
  std::uint32_t tag_begin = 0, tag_end = 0;    // into Layer::tags
  bool operator==(const Feature&) const = default;
};

struct Layer {
  std::string name;
  std::uint32_t extent = 4096;
  std::uint32_t version = 1;  // as stored; 1 when absent
  std::vector<std::string> keys;
  std::vector<Value> values;
  std::vector<Feature> features;
  std::vector<Part> parts;
  std::vector<TilePoint> points;
  std::vector<Tag> tags;

  std::span<const Part> parts_of(const Feature& f) const {
    return std::span<const Part>(parts).subspan(f.part_begin, f.part_end - f.part_begin);
  }
  std::span<const TilePoint> points_of(const Part& p) const {
    return std::span<const TilePoint>(points).subspan(p.begin, p.end - p.begin);
  }
  std::span<const Tag> tags_of(const Feature& f) const {
    return std::span<const Tag>(tags).subspan(f.tag_begin, f.tag_end - f.tag_begin);
  }
  // The feature's value for a key, or null.
  const Value* property(const Feature& f, std::string_view key) const;

  // Appends a feature (for writers): parts as lists of points, properties in order; keys and
  // values are added to the tables without duplicates.
  void add_feature(GeomType type, std::optional<std::uint64_t> id,
                   const std::vector<std::vector<TilePoint>>& geometry,
                   const std::vector<std::pair<std::string, Value>>& properties);
};

struct Tile {
  std::vector<Layer> layers;
  const Layer* layer(std::string_view name) const;
};

// Reads protocol-buffer fields from a byte span; failures raise DecodeError internally and
// come back from decode as "mvt: …" errors.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : p_(bytes.data()), end_(bytes.data() + bytes.size()) {}
  bool done() const { return p_ >= end_; }
  std::size_t left() const { return static_cast<std::size_t>(end_ - p_); }
  // Next key: field number and wire type.
  std::pair<std::uint32_t, std::uint32_t> key();
  std::uint64_t varint();
  std::uint32_t uint32();  // a varint that must fit 32 bits
  std::span<const std::uint8_t> bytes();  // length-delimited
  double fixed_double();
  float fixed_float();
  void skip(std::uint32_t wire_type);

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

Result<Tile> decode(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> encode(const Tile& tile);

}  // namespace qiv_piece_map_canvas::mvt
