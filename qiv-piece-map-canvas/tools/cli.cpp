/*
 * Implements two command line tools as functions that take their arguments and streams from the
 * caller and return the exit code. Each reads its whole input into memory, hands it to the library
 * and prints one line of output. Code 0 means a result on out, 1 means the data or the lookup
 * failed, with a JSON error also on out, and 2 means unusable arguments or input, with plain text
 * on err. Asynchronous source calls are run to their end with block_on.
 */
#include "cli.hpp"

#include <charconv>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "json_parse.hpp"
#include "qiv_async/block_on.hpp"
#include "qiv_piece_map_canvas/eval_request.hpp"
#include "qiv_piece_map_canvas/expression.hpp"
#include "qiv_piece_map_canvas/gzip.hpp"
#include "qiv_piece_map_canvas/mvt.hpp"
#include "qiv_piece_map_canvas/source.hpp"

namespace qiv_piece_map_canvas::cli {

namespace {

using Json = nlohmann::ordered_json;

// Gives nullopt only if the file cannot be opened; an empty file gives an empty vector. The path
// "-" reads the given stream instead.
std::optional<std::vector<std::uint8_t>> read_all(const std::string& path, std::istream& in) {
  if (path == "-") return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), {});
}

// The error goes to out rather than err, so whoever reads that stream gets JSON for failures too.
int failure(std::ostream& out, const std::string& text, const std::optional<std::string>& key = std::nullopt) {
  Json j{{"error", text}};
  if (key) j["key"] = *key;
  out << dump_js(j) << "\n";
  return 1;
}

int unusable(std::ostream& err, const std::string& text) {
  err << text << "\n";
  return 2;
}

// Json is the ordered variant, so keys are printed in the order they are inserted here.
Json tile_json(const mvt::Tile& tile) {
  Json layers = Json::object();
  for (const auto& l : tile.layers) {
    Json features = Json::array();
    for (const auto& f : l.features) {
      Json properties = Json::object();
      // A tag holds two indices, into the keys and values its layer shares among its features. If
      // a feature repeats a key, the last value wins.
      for (const auto& t : l.tags_of(f)) properties[l.keys[t.key]] = value_to_json(l.values[t.value]);
      Json geometry = Json::array();
      for (const auto& part : l.parts_of(f)) {
        Json points = Json::array();
        // Points are printed as decoded, in tile units, to be read against the extent printed with
        // the layer.
        for (const auto& p : l.points_of(part)) points.push_back(Json::array({p.x, p.y}));
        geometry.push_back(std::move(points));
      }
      features.push_back(Json{{"id", f.id ? Json(*f.id) : Json(nullptr)},
                              {"type", static_cast<int>(f.type)},
                              {"properties", std::move(properties)},
                              {"geometry", std::move(geometry)}});
    }
    layers[l.name] = Json{{"version", l.version}, {"extent", l.extent}, {"features", std::move(features)}};
  }
  return Json{{"layers", std::move(layers)}};
}

int print_tile(std::span<const std::uint8_t> bytes, std::ostream& out) {
  // This is declared outside the branch because bytes is a span that gets pointed at it, so the
  // buffer must live until decoding is done.
  std::vector<std::uint8_t> inflated;
  if (has_gzip_signature(bytes)) {
    auto r = gunzip(bytes);
    if (!ok(r)) return failure(out, error_of(r).to_string());
    inflated = std::move(value_of(r));
    bytes = inflated;
  }
  auto tile = mvt::decode(bytes);
  if (!ok(tile)) return failure(out, error_of(tile).to_string());
  out << dump_js(tile_json(value_of(tile))) << "\n";
  return 0;
}

const char* compression_name(pmtiles::Compression c) {
  switch (c) {
    case pmtiles::Compression::None: return "none";
    case pmtiles::Compression::Gzip: return "gzip";
    case pmtiles::Compression::Brotli: return "brotli";
    case pmtiles::Compression::Zstd: return "zstd";
    default: return "unknown";
  }
}

template <class T>
std::optional<T> number(const std::string& s) {
  T v{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole string must be used up: "12a" stops at the "a" and is refused. An empty string, a
  // sign or a value too large for T is refused too.
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

int tiles(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err) {
  const char* usage = "usage: qiv-tiles decode FILE | qiv-tiles pmtiles FILE [Z X Y]";
  // This check must come first, since args[1] is read before the command name is looked at.
  if (args.size() < 2) return unusable(err, usage);
  auto bytes = read_all(args[1], in);
  if (!bytes) return unusable(err, "qiv-tiles: cannot read " + args[1]);
  if (args[0] == "decode" && args.size() == 2) return print_tile(*bytes, out);
  if (args[0] != "pmtiles" || (args.size() != 2 && args.size() != 5)) return unusable(err, usage);
  std::optional<TileId> wanted;
  if (args.size() == 5) {
    auto z = number<unsigned>(args[2]);
    auto x = number<std::uint32_t>(args[3]), y = number<std::uint32_t>(args[4]);
    // The zoom is checked while still a full unsigned, so 256 is refused instead of becoming 0
    // when narrowed to eight bits.
    if (!z || !x || !y || *z > 31) return unusable(err, "qiv-tiles: Z X Y must be tile numbers");
    wanted = TileId{static_cast<std::uint8_t>(*z), *x, *y};
  }
  // The reader serves the bytes already in memory, so an archive can come from standard input as
  // well.
  auto opened = qiv_async::block_on(PmtilesSource::open(std::make_shared<MemoryRangeReader>(*bytes, args[1])));
  if (!ok(opened)) return failure(out, error_of(opened).to_string());
  auto& source = *value_of(opened);
  if (wanted) {
    auto tile = qiv_async::block_on(source.fetch(*wanted));
    if (!ok(tile)) return failure(out, error_of(tile).to_string());
    // An empty answer means there is no such tile, which is reported as a failure and not decoded.
    if (value_of(tile).empty()) return failure(out, "no tile " + wanted->to_string());
    return print_tile(value_of(tile), out);
  }
  const auto& h = source.header();
  std::string error;
  // Empty metadata is read as an empty object. Metadata that does not parse is printed as null,
  // and the header still comes out.
  auto metadata = parse_json(source.metadata().empty() ? "{}" : source.metadata(), error);
  Json j{{"header",
          {{"version", 3},
           {"tile_type", h.tile_type == pmtiles::TileType::Mvt ? "mvt" : "other"},
           {"tile_compression", compression_name(h.tile_compression)},
           {"internal_compression", compression_name(h.internal_compression)},
           {"min_zoom", h.min_zoom},
           {"max_zoom", h.max_zoom},
           {"bounds", Json::array({h.min_lon, h.min_lat, h.max_lon, h.max_lat})},
           {"center", Json::array({h.center_lon, h.center_lat, h.center_zoom})},
           {"addressed_tiles", h.addressed_tiles},
           {"tile_entries", h.tile_entries},
           {"tile_contents", h.tile_contents},
           {"clustered", h.clustered}}},
         {"metadata", metadata ? *metadata : Json(nullptr)}};
  out << dump_js(j) << "\n";
  return 0;
}

int style(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err) {
  if (args.empty() || args[0] != "eval" || args.size() > 2) return unusable(err, "usage: qiv-style eval [FILE]");
  auto bytes = read_all(args.size() == 2 ? args[1] : "-", in);
  // args[1] exists here: without a file name "-" is read, and that always gives a value.
  if (!bytes) return unusable(err, "qiv-style: cannot read " + args[1]);
  std::string error;
  // The view refers to the buffer in bytes, which must stay in place while it is parsed.
  auto request = parse_json(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), error);
  if (!request) return unusable(err, "qiv-style: " + error);
  EvalOutcome outcome = evaluate_request(*request);
  switch (outcome.kind) {
    case EvalOutcome::Kind::Value: out << outcome.value_json << "\n"; return 0;
    case EvalOutcome::Kind::Error: return failure(out, outcome.error, outcome.key);
    default: return unusable(err, "qiv-style: " + outcome.error);
  }
}

}  // namespace qiv_piece_map_canvas::cli
