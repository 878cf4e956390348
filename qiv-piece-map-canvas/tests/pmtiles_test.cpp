#include "qiv_piece_map_canvas/pmtiles.hpp"

#include <gtest/gtest.h>

#include "qiv_async/block_on.hpp"
#include "qiv_piece_map_canvas/gzip.hpp"
#include "qiv_piece_map_canvas/mvt.hpp"
#include "qiv_piece_map_canvas/source.hpp"
#include "qiv_piece_map_canvas/world.hpp"

namespace qiv_piece_map_canvas {
namespace {

std::shared_ptr<PmtilesSource> open_bytes(const std::vector<std::uint8_t>& bytes) {
  auto opened = qiv_async::block_on(PmtilesSource::open(std::make_shared<MemoryRangeReader>(bytes, "test.pmtiles")));
  EXPECT_TRUE(ok(opened)) << (ok(opened) ? "" : error_of(opened).to_string());
  return ok(opened) ? value_of(opened) : nullptr;
}

Result<Bytes> fetch(PmtilesSource& s, TileId t) { return qiv_async::block_on(s.fetch(t)); }

std::vector<std::uint8_t> one_tile(int n) {
  mvt::Tile tile;
  mvt::Layer l{"l"};
  l.add_feature(mvt::GeomType::Point, std::nullopt, {{{static_cast<double>(n), 0}}}, {});
  tile.layers.push_back(l);
  return gzip(mvt::encode(tile));
}

TEST(Pmtiles, TileIdsFollowTheHilbertCurve) {
  EXPECT_EQ(pmtiles::tile_id({0, 0, 0}), 0u);
  EXPECT_EQ(pmtiles::tile_id({1, 0, 0}), 1u);
  EXPECT_EQ(pmtiles::tile_id({1, 0, 1}), 2u);
  EXPECT_EQ(pmtiles::tile_id({1, 1, 1}), 3u);
  EXPECT_EQ(pmtiles::tile_id({1, 1, 0}), 4u);
  EXPECT_EQ(pmtiles::tile_id({2, 0, 0}), 5u);
  EXPECT_FALSE(pmtiles::tile_id({1, 2, 0}));
  EXPECT_FALSE(pmtiles::tile_id({32, 0, 0}));
}

TEST(Pmtiles, AnArchiveReadsBackThroughLeafDirectories) {
  std::vector<std::pair<TileId, std::vector<std::uint8_t>>> tiles;
  for (std::uint32_t x = 0; x < 8; ++x)
    for (std::uint32_t y = 0; y < 8; ++y) tiles.push_back({{3, x, y}, one_tile(static_cast<int>(x % 2))});
  pmtiles::WriteOptions options;
  options.min_zoom = 3;
  options.max_zoom = 3;
  options.leaf_size = 5;
  auto archive = pmtiles::write(tiles, R"({"attribution":"Test data"})", options);
  auto source = open_bytes(archive);
  ASSERT_TRUE(source);
  EXPECT_EQ(source->attribution(), "Test data");
  EXPECT_EQ(source->header().tile_contents, 2u);  // identical tiles stored once
  auto t = fetch(*source, {3, 5, 2});
  ASSERT_TRUE(ok(t));
  auto decoded = mvt::decode(value_of(t));
  ASSERT_TRUE(ok(decoded));
  EXPECT_EQ(value_of(decoded).layers[0].points[0].x, 1);
  EXPECT_TRUE(value_of(fetch(*source, {2, 0, 0})).empty());  // outside the zoom range: no tile
  EXPECT_GT(source->cached_leaves(), 0u);
}

TEST(Pmtiles, HostileArchivesFailWithoutReadingPastTheirSections) {
  auto archive = pmtiles::write({{{0, 0, 0}, one_tile(0)}}, "{}", {});
  auto header = value_of(pmtiles::parse_header(archive));

  auto with_header = [&](pmtiles::Header h) {
    auto out = archive;
    auto bytes = pmtiles::serialize_header(h);
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return out;
  };
  auto open_error = [](const std::vector<std::uint8_t>& bytes) {
    auto r = qiv_async::block_on(PmtilesSource::open(std::make_shared<MemoryRangeReader>(bytes, "a")));
    return ok(r) ? std::string() : error_of(r).to_string();
  };
  auto brotli = header;
  brotli.tile_compression = pmtiles::Compression::Brotli;
  auto s = open_bytes(with_header(brotli));
  ASSERT_TRUE(s);
  EXPECT_EQ(error_of(fetch(*s, {0, 0, 0})).to_string(), "unsupported: PMTiles brotli compression");

  auto png = header;
  png.tile_type = pmtiles::TileType::Png;
  EXPECT_EQ(open_error(with_header(png)), "unsupported: PMTiles tile type 2 (only MVT archives draw)");
  auto huge = header;
  huge.metadata_length = 1ull << 40;
  EXPECT_EQ(open_error(with_header(huge)), "invalid: PMTiles metadata: PMTiles: metadata out of range");
  auto wrap = header;
  wrap.data_offset = UINT64_MAX - 2;
  auto w = open_bytes(with_header(wrap));
  ASSERT_TRUE(w);
  EXPECT_EQ(error_of(fetch(*w, {0, 0, 0})).to_string(), "invalid: PMTiles: tile out of range");
  std::vector<std::uint8_t> v2 = archive;
  v2[7] = 2;
  EXPECT_EQ(open_error(v2), "invalid: PMTiles version 2");
  EXPECT_EQ(open_error({'P', 'M'}), "invalid: PMTiles: header shorter than 127 bytes");
  auto magic = archive;
  magic[0] = 'X';
  EXPECT_EQ(open_error(magic), "invalid: PMTiles: bad magic");
}

TEST(Pmtiles, ALeafThatPointsAtItselfStopsAfterFourLevels) {
  // Root: one leaf entry at offset 0; the leaf: one leaf entry pointing at itself.
  pmtiles::Directory leaf{{{0, 0, 0, 0}}};
  auto leaf_bytes = leaf.serialize();
  pmtiles::Directory root{{{0, 0, static_cast<std::uint32_t>(leaf_bytes.size()), 0}}};
  leaf.entries[0].length = static_cast<std::uint32_t>(leaf_bytes.size());
  leaf_bytes = leaf.serialize();
  root.entries[0].length = static_cast<std::uint32_t>(leaf_bytes.size());
  auto root_bytes = root.serialize();
  pmtiles::Header h;
  h.internal_compression = pmtiles::Compression::None;
  h.root_offset = 127;
  h.root_length = root_bytes.size();
  h.leaf_offset = h.root_offset + root_bytes.size();
  h.leaf_length = leaf_bytes.size();
  h.data_offset = h.leaf_offset + h.leaf_length;
  h.max_zoom = 2;
  auto bytes = pmtiles::serialize_header(h);
  bytes.insert(bytes.end(), root_bytes.begin(), root_bytes.end());
  bytes.insert(bytes.end(), leaf_bytes.begin(), leaf_bytes.end());
  auto s = open_bytes(bytes);
  ASSERT_TRUE(s);
  EXPECT_EQ(error_of(fetch(*s, {0, 0, 0})).to_string(), "invalid: PMTiles: leaf directories nested too deep");
}

TEST(Pmtiles, DirectoryErrors) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string message;
  } cases[] = {
      {{200, 1}, "invalid: PMTiles: entry count does not fit the directory"},
      {{1, 0, 1, 0, 1}, "invalid: PMTiles: entry length 0"},
      {{1, 0, 1, 5, 0}, "invalid: PMTiles: offset 0 for the first entry"},
      {{1, 0, 1, 5, 0x80}, "invalid: PMTiles: truncated"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(pmtiles::Directory::parse(c.bytes)).to_string(), c.message);
  // An offset whose sum with its length wraps around is written out, not taken to follow.
  pmtiles::Directory wraps{{{0, UINT64_MAX - 1, 3, 1}, {1, 1, 5, 1}}};
  auto back = pmtiles::Directory::parse(wraps.serialize());
  ASSERT_TRUE(ok(back));
  EXPECT_EQ(value_of(back).entries, wraps.entries);
}

TEST(World, TheArchiveReadsBackWithItsLayersAtEveryZoom) {
  auto source = world::source();
  EXPECT_EQ(source->max_zoom(), 6);
  EXPECT_EQ(source->attribution(), "Natural Earth");
  // Zoom 0, and the tile holding Paris at zoom 6.
  for (TileId t : {TileId{0, 0, 0}, TileId{6, 32, 22}}) {
    auto bytes = qiv_async::block_on(source->fetch(t));
    ASSERT_TRUE(ok(bytes));
    auto tile = mvt::decode(value_of(bytes));
    ASSERT_TRUE(ok(tile));
    const auto& layers = value_of(tile);
    ASSERT_TRUE(layers.layer("land") && layers.layer("countries") && layers.layer("boundaries")) << t.to_string();
    bool france = false;
    const auto& countries = *layers.layer("countries");
    for (const auto& f : countries.features)
      if (const Value* name = countries.property(f, "name"); name && *name == Value("France")) france = true;
    EXPECT_TRUE(france) << t.to_string();
  }
  // Open ocean has no tile.
  EXPECT_TRUE(value_of(qiv_async::block_on(source->fetch({6, 10, 35}))).empty());
}

}  // namespace
}  // namespace qiv_piece_map_canvas
