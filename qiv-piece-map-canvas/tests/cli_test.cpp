/*
 * Runs the command-line entry points in process, feeding string streams as standard input and
 * comparing the exit code and the exact text printed. The cases share one contract: 0 with a JSON
 * result, 1 with a JSON error on the output stream when the data or expression is bad, and 2 when
 * the arguments or input cannot be used at all. Tile fixtures are encoded with the library's own
 * writers, except one assembled by hand to leave out fields the encoder would write.
 */
#include "cli.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "qiv_piece_map_canvas/gzip.hpp"
#include "qiv_piece_map_canvas/mvt.hpp"
#include "qiv_piece_map_canvas/pmtiles.hpp"

namespace qiv_piece_map_canvas::cli {
namespace {

struct Outcome {
  int code;
  std::string out, err;
};

Outcome tiles_with(std::vector<std::string> args, const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream out, err;
  int code = tiles(args, in, out, err);
  return {code, out.str(), err.str()};
}

Outcome style_with(const std::string& input) {
  std::istringstream in(input);
  std::ostringstream out, err;
  int code = style({"eval"}, in, out, err);
  return {code, out.str(), err.str()};
}

// Built from iterators, not from a C string, so zero bytes in binary input survive.
std::string as_text(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

// A layer without a version field, a float value, a large id and an empty layer.
std::vector<std::uint8_t> fixture() {
  mvt::Tile tile;
  mvt::Layer l{"roads"};
  // The id is 2^63 + 1, too large for a signed 64-bit integer and not exact as a double, so any
  // detour through either type would change the printed digits.
  l.add_feature(mvt::GeomType::LineString, 9223372036854775809ull, {{{1, 2}, {3, 4}}}, {{"name", "A1"}, {"lanes", 2.0}});
  tile.layers.push_back(l);
  tile.layers.push_back(mvt::Layer{"nothing"});
  return mvt::encode(tile);
}

TEST(Cli, DecodePrintsLayersInFileOrderFromAFileOrStandardInput) {
  auto bytes = fixture();
  auto path = std::filesystem::temp_directory_path() / "qiv_cli_fixture.mvt.gz";
  {
    // The file is gzipped while the piped bytes below are raw; both must print the same text, so
    // decode has to cope with either form.
    auto packed = gzip(bytes);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(packed.data()), static_cast<std::streamsize>(packed.size()));
  }
  // "roads" before "nothing" and "name" before "lanes" is insertion order; a JSON object that
  // sorts its keys would swap both pairs. The double 2.0 prints as 2.
  std::string expected =
      R"({"layers":{"roads":{"version":2,"extent":4096,"features":[{"id":9223372036854775809,"type":2,"properties":{"name":"A1","lanes":2},"geometry":[[[1,2],[3,4]]]}]},"nothing":{"version":2,"extent":4096,"features":[]}}})"
      "\n";
  Outcome file = tiles_with({"decode", path.string()});
  EXPECT_EQ(file.code, 0) << file.err;
  EXPECT_EQ(file.out, expected);
  Outcome piped = tiles_with({"decode", "-"}, as_text(bytes));
  EXPECT_EQ(piped.out, expected);
  std::filesystem::remove(path);

  // Version 1 when absent; a float widened to double.
  std::vector<std::uint8_t> hand{0x1a, 0x00};
  std::vector<std::uint8_t> layer{0x0a, 0x01, 'x', 0x1a, 0x01, 'w', 0x12, 0x06, 0x12, 0x02, 0x00, 0x00, 0x18, 0x01, 0x22, 0x05, 0x15};
  float f = 0.1f;
  std::uint8_t raw[4];
  std::memcpy(raw, &f, 4);
  layer.insert(layer.end(), raw, raw + 4);
  // The length is known only once the float is appended. One byte is enough because 17 + 4 = 21 is
  // below 128, where a varint would need a second byte.
  hand[1] = static_cast<std::uint8_t>(layer.size());
  hand.insert(hand.end(), layer.begin(), layer.end());
  Outcome minimal = tiles_with({"decode", "-"}, as_text(hand));
  EXPECT_EQ(minimal.out,
            R"({"layers":{"x":{"version":1,"extent":4096,"features":[{"id":null,"type":1,"properties":{"w":0.10000000149011612},"geometry":[]}]}}})"
            "\n");
}

TEST(Cli, FailuresPrintAnErrorAndUnusableInputExitsTwo) {
  Outcome bad = tiles_with({"decode", "-"}, std::string("\x1a\x05\x0a", 3));
  EXPECT_EQ(bad.code, 1);
  EXPECT_EQ(bad.out, "{\"error\":\"invalid: mvt: truncated field\"}\n");
  EXPECT_EQ(tiles_with({"decode"}).code, 2);
  EXPECT_EQ(tiles_with({"decode", "/nonexistent/file"}).code, 2);
  // The piped "x" is no archive either, which alone would give 1 as below; the 2 shows that the
  // malformed tile coordinate decides the outcome.
  EXPECT_EQ(tiles_with({"pmtiles", "-", "x", "0", "0"}, "x").code, 2);
  Outcome archive = tiles_with({"pmtiles", "-"}, "not an archive");
  EXPECT_EQ(archive.code, 1);
  EXPECT_EQ(archive.out, "{\"error\":\"invalid: PMTiles: header shorter than 127 bytes\"}\n");
}

TEST(Cli, PmtilesPrintsTheHeaderOrOneTile) {
  auto archive = pmtiles::write({{{0, 0, 0}, gzip(fixture())}}, R"({"attribution":"T"})", {});
  Outcome head = tiles_with({"pmtiles", "-"}, as_text(archive));
  EXPECT_EQ(head.code, 0);
  EXPECT_NE(head.out.find("\"metadata\":{\"attribution\":\"T\"}"), std::string::npos);
  EXPECT_NE(head.out.find("\"tile_compression\":\"gzip\""), std::string::npos);
  // Three numbers after the path select a tile instead of the header. Its payload was stored
  // gzipped, yet it prints in the same JSON form as decode.
  Outcome tile = tiles_with({"pmtiles", "-", "0", "0", "0"}, as_text(archive));
  EXPECT_EQ(tile.code, 0);
  EXPECT_TRUE(tile.out.starts_with("{\"layers\":{\"roads\""));
}

TEST(Cli, StyleEvalPrintsValuesAndErrorsWithTheirKeys) {
  // Dividing by zero is no error: the infinite result has no JSON form and prints as null with
  // code 0. In the failing sum the key counts positions in the expression array with the operator
  // at 0, so "a" is [2].
  struct Case {
    const char* input;
    int code;
    const char* out;
  } cases[] = {
      {R"({"expression": ["to-color", "#ff0000"], "type": "color"})", 0, "[\"rgba\",255,0,0,1]\n"},
      {R"({"expression": ["format", "a", {"font-scale": 1.5}]})", 0, "[\"format\",\"a\",{\"font-scale\":1.5}]\n"},
      {R"({"expression": ["image", "pin"]})", 0, "[\"image\",\"pin\"]\n"},
      {R"({"expression": ["/", 1, 0]})", 0, "null\n"},
      {R"({"expression": 0.1})", 0, "0.1\n"},
      {R"({"expression": ["+", 1, "a"]})", 1, "{\"error\":\"Expected number but found string instead.\",\"key\":\"[2]\"}\n"},
      {R"({"expression": ["get", "k"], "feature": {"type": "Point", "properties": {"k": [1, 2]}}})", 0, "[1,2]\n"},
  };
  for (const auto& c : cases) {
    Outcome r = style_with(c.input);
    EXPECT_EQ(r.code, c.code) << c.input;
    EXPECT_EQ(r.out, c.out) << c.input;
  }
  // Broken JSON and a request without an expression both exit 2, unlike the ill-typed expression
  // above, which exits 1.
  EXPECT_EQ(style_with("{").code, 2);
  EXPECT_EQ(style_with("{\"zoom\": 1}").code, 2);
}

}  // namespace
}  // namespace qiv_piece_map_canvas::cli
