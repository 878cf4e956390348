#include "qiv_piece_map_canvas/mvt.hpp"

#include <gtest/gtest.h>

#include "qiv_piece_map_canvas/gzip.hpp"

namespace qiv_piece_map_canvas::mvt {
namespace {

// A tiny protocol-buffer writer for hand-made (and hostile) tiles.
struct Pb {
  std::vector<std::uint8_t> b;
  Pb& varint(std::uint64_t v) {
    while (v >= 0x80) b.push_back(static_cast<std::uint8_t>(v | 0x80)), v >>= 7;
    b.push_back(static_cast<std::uint8_t>(v));
    return *this;
  }
  Pb& key(std::uint32_t field, std::uint32_t wire) { return varint((field << 3) | wire); }
  Pb& bytes(std::uint32_t field, const std::vector<std::uint8_t>& v) {
    key(field, 2).varint(v.size());
    b.insert(b.end(), v.begin(), v.end());
    return *this;
  }
  Pb& str(std::uint32_t field, std::string_view s) { return bytes(field, std::vector<std::uint8_t>(s.begin(), s.end())); }
  Pb& packed(std::uint32_t field, std::vector<std::uint32_t> v) {
    Pb inner;
    for (auto x : v) inner.varint(x);
    return bytes(field, inner.b);
  }
};

std::vector<std::uint8_t> tile_with_layer(const Pb& layer) { return Pb().bytes(3, layer.b).b; }
std::uint32_t cmd(std::uint32_t id, std::uint32_t count) { return (count << 3) | id; }
std::uint32_t zz(std::int32_t v) { return static_cast<std::uint32_t>((v << 1) ^ (v >> 31)); }

Pb feature_layer(std::vector<std::uint32_t> geometry, std::uint32_t type = 3) {
  Pb f;
  f.key(3, 0).varint(type).packed(4, std::move(geometry));
  Pb l;
  l.str(1, "l").bytes(2, f.b);
  return l;
}

TEST(Mvt, EncodeThenDecodeKeepsFeaturesPropertiesAndRings) {
  Tile tile;
  Layer layer{"places"};
  layer.extent = 512;
  layer.add_feature(GeomType::Point, 7, {{{10, 20}}, {{30, 40}}}, {{"name", "Oslo"}, {"rank", 2.0}, {"big", true}});
  layer.add_feature(GeomType::Polygon, std::nullopt, {{{0, 0}, {10, 0}, {10, 10}, {0, 0}}}, {{"rank", 2.0}, {"area", 0.25}});
  layer.add_feature(GeomType::LineString, 1ull << 60, {{{5, 5}, {-3, 9}}}, {{"neg", -4.0}});
  tile.layers.push_back(layer);
  tile.layers.push_back(Layer{"empty"});

  auto decoded = decode(encode(tile));
  ASSERT_TRUE(ok(decoded)) << error_of(decoded).to_string();
  const Tile& t = value_of(decoded);
  ASSERT_EQ(t.layers.size(), 2u);
  const Layer& l = *t.layer("places");
  EXPECT_EQ(l.extent, 512u);
  EXPECT_EQ(l.version, 2u);
  ASSERT_EQ(l.features.size(), 3u);
  EXPECT_EQ(l.features[0].id, 7u);
  EXPECT_EQ(l.features[2].id, 1ull << 60);
  EXPECT_EQ(l.parts_of(l.features[0]).size(), 2u);  // each point its own part
  EXPECT_EQ(*l.property(l.features[0], "name"), Value("Oslo"));
  EXPECT_EQ(*l.property(l.features[1], "area"), Value(0.25));
  EXPECT_EQ(*l.property(l.features[2], "neg"), Value(-4.0));
  EXPECT_EQ(l.values.size(), 5u);  // "rank" 2 is stored once
  auto ring = l.points_of(l.parts_of(l.features[1])[0]);
  ASSERT_EQ(ring.size(), 4u);  // closed by ClosePath, the first point once more
  EXPECT_EQ(ring.back(), (TilePoint{0, 0}));
  EXPECT_TRUE(t.layer("empty")->features.empty());
}

TEST(Mvt, ClosePathRepeatsTheFirstPointOnlyWhenTheLastDiffersAndOnceWhateverItsCount) {
  // A ring whose last point already equals the first.
  auto same = decode(tile_with_layer(feature_layer({cmd(1, 1), zz(0), zz(0), cmd(2, 3), zz(4), zz(0), zz(0), zz(4), zz(-4), zz(-4), cmd(7, 1)})));
  ASSERT_TRUE(ok(same));
  const Layer& a = value_of(same).layers[0];
  EXPECT_EQ(a.points_of(a.parts[0]).size(), 4u);
  auto counted = decode(tile_with_layer(feature_layer({cmd(1, 1), zz(0), zz(0), cmd(2, 2), zz(4), zz(0), zz(0), zz(4), cmd(7, 5)})));
  ASSERT_TRUE(ok(counted));
  const Layer& b = value_of(counted).layers[0];
  EXPECT_EQ(b.points_of(b.parts[0]).size(), 4u);
}

TEST(Mvt, BadTilesFailWithTheirMessages) {
  Pb no_name;
  no_name.key(5, 0).varint(4096);
  Pb zero_extent;
  zero_extent.str(1, "x").key(5, 0).varint(0);
  Pb bad_utf8;
  bad_utf8.bytes(1, {0xff, 0xfe});
  Pb odd_tags;
  {
    Pb f;
    f.packed(2, {0});
    odd_tags.str(1, "l").str(3, "k").bytes(2, f.b);
  }
  Pb key_range;
  {
    Pb f;
    f.packed(2, {3, 0});
    key_range.str(1, "l").bytes(2, f.b);
  }
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string message;
  } cases[] = {
      {tile_with_layer(no_name), "mvt: layer without a name"},
      {tile_with_layer(zero_extent), "mvt: layer extent 0"},
      {tile_with_layer(bad_utf8), "mvt: layer name is not UTF-8"},
      {tile_with_layer(odd_tags), "mvt: feature tags are not key/value pairs"},
      {tile_with_layer(key_range), "mvt: tag key index 3 out of range"},
      {tile_with_layer(feature_layer({cmd(2, 1), 0, 0})), "mvt: LineTo before any MoveTo"},
      {tile_with_layer(feature_layer({cmd(7, 1)})), "mvt: ClosePath before any MoveTo"},
      {tile_with_layer(feature_layer({cmd(1, 0)})), "mvt: geometry command with count 0"},
      {tile_with_layer(feature_layer({cmd(4, 1)})), "mvt: geometry command 4"},
      {tile_with_layer(feature_layer({cmd(1, 1), 0}, 2)), "mvt: geometry command overruns the stream"},
      {tile_with_layer(feature_layer({cmd(1, 1), 0, 0}, 9)), "mvt: geometry type 9"},
      {{0x1a, 0x05, 0x0a}, "mvt: truncated field"},
      {{0x1a}, "mvt: truncated varint"},
      {{0x08, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}, "mvt: varint longer than ten bytes"},
      {{0x0b}, "mvt: wire type 3"},
  };
  for (const auto& c : cases) {
    auto r = decode(c.bytes);
    ASSERT_FALSE(ok(r)) << c.message;
    EXPECT_EQ(error_of(r).to_string(), "invalid: " + c.message);
  }
  Pb twice;
  twice.str(1, "same");
  auto repeated = tile_with_layer(twice);
  auto both = repeated;
  both.insert(both.end(), repeated.begin(), repeated.end());
  EXPECT_FALSE(ok(decode(both)));
}

TEST(Mvt, AHugeDeclaredCountAllocatesNothingBeforeItIsChecked) {
  // MoveTo with a count of 2^29 − 1 and two bytes of parameters: refused before any growth.
  auto r = decode(tile_with_layer(feature_layer({cmd(1, (1u << 29) - 1), 0, 0})));
  ASSERT_FALSE(ok(r));
  EXPECT_EQ(error_of(r).message, "mvt: geometry command overruns the stream");
  // Deltas that would overflow 32 bits accumulate in 64.
  std::vector<std::uint32_t> geom{cmd(1, 1), 0xfffffffe, 0};
  for (int i = 0; i < 4; ++i) geom.insert(geom.end(), {cmd(2, 1), 0xfffffffe, 0});
  auto far = decode(tile_with_layer(feature_layer(geom, 2)));
  ASSERT_TRUE(ok(far));
  EXPECT_EQ(value_of(far).layers[0].points.back().x, 5.0 * 2147483647);
}

TEST(Gzip, RoundTripsAndStopsAtTheLimit) {
  std::vector<std::uint8_t> text(100000, 'a');
  auto packed = gzip(text);
  auto back = gunzip(packed);
  ASSERT_TRUE(ok(back));
  EXPECT_EQ(value_of(back), text);
  auto bomb = gunzip(packed, 1000);
  ASSERT_FALSE(ok(bomb));
  EXPECT_EQ(error_of(bomb).message, "gzip: inflated data exceeds 16 MiB");
  EXPECT_EQ(error_of(gunzip(std::vector<std::uint8_t>{1, 2, 3})).message, "gzip: not a gzip member");
  auto bad_method = packed;
  bad_method[2] = 7;
  EXPECT_EQ(error_of(gunzip(bad_method)).message, "gzip: compression method is not deflate");
  std::vector<std::uint8_t> unterminated{0x1f, 0x8b, 8, 8, 0, 0, 0, 0, 0, 3, 'n', 'a', 'm', 'e'};
  EXPECT_EQ(error_of(gunzip(unterminated)).message, "gzip: unterminated header string");
  auto cut = packed;
  cut.resize(cut.size() / 2);
  EXPECT_TRUE(error_of(gunzip(cut)).message.starts_with("gzip: inflate failed: "));
}

}  // namespace
}  // namespace qiv_piece_map_canvas::mvt
