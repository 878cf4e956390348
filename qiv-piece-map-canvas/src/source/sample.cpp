// The sample island: shapes in degrees, projected into each tile and encoded.
#include "qiv_piece_map_canvas/sample.hpp"

#include <zlib.h>

#include <cmath>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

#include "qiv_piece_map_canvas/mvt.hpp"

namespace qiv_piece_map_canvas::sample {

namespace {

using Ring = std::vector<std::pair<double, double>>;  // lng, lat

// One feature of the island: its target layer, its geometry in degrees and its properties.
struct Shape {
  const char* layer;
  mvt::GeomType type;
  // Holds a single ring, line or point. Polygon rings repeat their first point at the end.
  Ring points;
  std::vector<std::pair<std::string, Value>> properties;
};

// The table is built on the first call and then shared. Its order matters, since tile creates
// layers in the order in which their first shape appears. The layer names and "class" values must
// match those used in style_json, or the shapes will not be drawn.
const std::vector<Shape>& shapes() {
  static const std::vector<Shape> all = {
      {"land", mvt::GeomType::Polygon,
       {{10.00, 50.10}, {10.12, 49.98}, {10.35, 49.95}, {10.55, 50.02}, {10.62, 50.18}, {10.50, 50.33}, {10.25, 50.38},
        {10.06, 50.28}, {10.00, 50.10}},
       {}},
      {"water", mvt::GeomType::Polygon,
       {{10.36, 50.16}, {10.42, 50.14}, {10.47, 50.17}, {10.45, 50.22}, {10.38, 50.22}, {10.36, 50.16}},
       {{"name", "Mirror Lake"}, {"name:fr", "Lac Miroir"}}},
      {"landuse", mvt::GeomType::Polygon,
       {{10.08, 50.08}, {10.15, 50.05}, {10.19, 50.09}, {10.14, 50.13}, {10.08, 50.08}},
       {{"class", "park"}, {"name", "Harbour Park"}, {"name:fr", "Parc du Port"}}},
      {"waterway", mvt::GeomType::LineString,
       {{10.42, 50.14}, {10.40, 50.08}, {10.33, 50.03}, {10.27, 49.96}},
       {{"class", "river"}, {"name", "Long River"}, {"name:fr", "Longue Rivière"}}},
      {"transportation", mvt::GeomType::LineString,
       {{10.05, 50.12}, {10.14, 50.01}, {10.34, 49.98}, {10.52, 50.04}, {10.58, 50.18}},
       {{"class", "primary"}, {"name", "Coast Road"}, {"name:fr", "Route de la Côte"}}},
      {"transportation", mvt::GeomType::LineString,
       {{10.22, 50.10}, {10.24, 50.22}, {10.26, 50.34}},
       {{"class", "minor"}, {"name", "North Street"}, {"name:fr", "Rue du Nord"}}},
      {"transportation", mvt::GeomType::LineString,
       {{10.24, 50.22}, {10.33, 50.25}, {10.38, 50.22}},
       {{"class", "minor"}, {"name", "Mill Lane"}, {"name:fr", "Chemin du Moulin"}}},
      {"transportation", mvt::GeomType::LineString,
       {{10.40, 50.02}, {10.44, 50.10}, {10.42, 50.14}},
       {{"class", "minor"}, {"name", "Lake Road"}, {"name:fr", "Route du Lac"}}},
      {"place", mvt::GeomType::Point, {{10.12, 50.06}},
       {{"name", "Port Meridian"}, {"name:fr", "Port-Méridien"}, {"rank", 1.0}}},
      {"place", mvt::GeomType::Point, {{10.53, 50.08}}, {{"name", "Eastbridge"}, {"name:fr", "Pont-de-l’Est"}, {"rank", 2.0}}},
      {"place", mvt::GeomType::Point, {{10.26, 50.33}}, {{"name", "North Point"}, {"name:fr", "Pointe Nord"}, {"rank", 3.0}}},
      {"place", mvt::GeomType::Point, {{10.33, 50.25}}, {{"name", "Millbrook"}, {"name:fr", "Ruisseau-du-Moulin"}, {"rank", 4.0}}},
      {"place", mvt::GeomType::Point, {{10.44, 50.13}}, {{"name", "Lakeside"}, {"name:fr", "Bord-du-Lac"}, {"rank", 5.0}}},
  };
  return all;
}

}  // namespace

// Web Mercator onto a unit square, with y growing southwards: longitude 0, latitude 0 lands on
// (0.5, 0.5). The latitude is clamped because the projection runs to infinity at the poles; at the
// limit y reaches 0 or 1.
UnitPoint project(double lng, double lat) {
  double phi = std::clamp(lat, -85.051129, 85.051129) * std::numbers::pi / 180;
  return {(lng + 180) / 360, (1 - std::log(std::tan(phi) + 1 / std::cos(phi)) / std::numbers::pi) / 2};
}

std::vector<std::uint8_t> tile(int z, std::uint32_t x, std::uint32_t y) {
  // The number of tiles along one side of the world at this zoom.
  double n = std::exp2(z);
  mvt::Tile out;
  for (const auto& s : shapes()) {
    std::vector<mvt::TilePoint> pts;
    // Starts inverted, so the first point sets all four limits.
    double x0 = 1e18, x1 = -1e18, y0 = 1e18, y1 = -1e18;
    for (auto [lng, lat] : s.points) {
      UnitPoint u = project(lng, lat);
      // Scales to tile units, 4096 to a side, relative to this tile's corner. At zoom 1 in column
      // 1, longitude 90 gives 0.75 * 2 - 1 = 0.5, so x is 2048. Points outside the tile are kept
      // and give values below 0 or above 4096.
      mvt::TilePoint p{std::round((u.x * n - x) * 4096), std::round((u.y * n - y) * 4096)};
      x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
      pts.push_back(p);
    }
    // Only shapes that reach the tile (with a small buffer).
    if (x1 < -64 || y1 < -64 || x0 > 4160 || y0 > 4160) continue;
    // Looked up anew for each shape, because adding a layer can move the vector's contents and
    // leave an older pointer dangling.
    mvt::Layer* layer = nullptr;
    for (auto& l : out.layers)
      if (l.name == s.layer) layer = &l;
    if (!layer) {
      out.layers.push_back(mvt::Layer{s.layer});
      layer = &out.layers.back();
    }
    // The shape goes in whole, without clipping at the tile's edge.
    layer->add_feature(s.type, std::nullopt, {pts}, s.properties);
  }
  // A tile that no shape reaches is still encoded, from an empty list of layers.
  return mvt::encode(out);
}

std::string style_url() { return std::string(kHost) + "/style.json"; }

namespace {

// Writes the highest byte first, the order PNG requires: 24 becomes 0, 0, 0, 24.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Appends one PNG chunk: length, type, data and checksum. The type must have at least four
// characters.
void chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  // Taken after the length has been written, because the checksum covers the type and the data but
  // not the length, which itself counts the data alone.
  std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put_u32(out, static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

}  // namespace

// The size must match the sheet drawn by sprite_sheet_png, and the name must match the icon in
// style_json. With a pixel ratio of 2, the 24 pixels are shown at 12 units.
std::string sprite_index_json() { return R"({"capital": {"x": 0, "y": 0, "width": 24, "height": 24, "pixelRatio": 2}})"; }

// The sheet at 2x: one 24-pixel icon, a red disc in a white ring, as an RGBA PNG.
std::vector<std::uint8_t> sprite_sheet_png() {
  const int side = 24;
  std::vector<std::uint8_t> rows;
  for (int y = 0; y < side; ++y) {
    // Each row starts with this byte, so a row takes 1 + 24 * 4 = 97 bytes and the image 2328.
    rows.push_back(0);  // no filter
    for (int x = 0; x < side; ++x) {
      // Measures from the middle of the pixel to the middle of the icon. Pixel (11, 11) is about
      // 0.7 away and red; (1, 12) is about 10.5 away and falls in the ring; (0, 12) is about 11.51
      // away and transparent.
      double d = std::hypot(x + 0.5 - side / 2.0, y + 0.5 - side / 2.0);
      std::uint8_t a = d < 11.5 ? 255 : 0;
      // This has no outer limit, so the transparent corners also carry white as their colour.
      bool ring = d >= 8.5;
      rows.insert(rows.end(), {static_cast<std::uint8_t>(ring ? 255 : 200), static_cast<std::uint8_t>(ring ? 255 : 40),
                               static_cast<std::uint8_t>(ring ? 255 : 40), a});
    }
  }
  // compressBound gives the worst-case size, so the packed data cannot outgrow the buffer.
  std::vector<std::uint8_t> packed(compressBound(static_cast<uLong>(rows.size())));
  // Passes the capacity in and receives the packed size back, to which the buffer is then trimmed.
  uLongf length = static_cast<uLongf>(packed.size());
  compress(packed.data(), &length, rows.data(), static_cast<uLong>(rows.size()));
  packed.resize(length);
  std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header;
  // Width, then height. With the five bytes below, the header has the 13 bytes that PNG
  // prescribes.
  put_u32(header, side);
  put_u32(header, side);
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA
  // PNG needs the header first and the end chunk last.
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", {});
  return png;
}

std::string style_json() {
  // The pattern must agree with the path that routes parses, and the layers below must name layers
  // and properties that shapes provides.
  std::string tiles = std::string(kHost) + "/{z}/{x}/{y}.pbf";
  // Layers are drawn in the order listed. The casing comes before the road so that it shows as an
  // edge: at zoom 14 it is 12 wide under 9, leaving 1.5 on each side. Only places of rank 1 or
  // less get the "capital" icon, which here means one town. The host is spliced in between raw
  // strings, so a closing parenthesis followed by a quote would end the text early.
  return R"({"version": 8, "name": "Sample island", "sprite": ")" + std::string(kHost) + R"(/sprite",
  "sources": {"island": {"type": "vector", "tiles": [")" + tiles + R"("], "maxzoom": 14,
                         "attribution": "Sample data, drawn by hand"}},
  "layers": [
    {"id": "sea", "type": "background", "paint": {"background-color": "#b9d7ea"}},
    {"id": "land", "type": "fill", "source": "island", "source-layer": "land", "paint": {"fill-color": "#f1ede3"}},
    {"id": "park", "type": "fill", "source": "island", "source-layer": "landuse", "filter": ["==", ["get", "class"], "park"],
     "paint": {"fill-color": "#cfe3b8"}},
    {"id": "lake", "type": "fill", "source": "island", "source-layer": "water", "paint": {"fill-color": "#9cc5e4"}},
    {"id": "river", "type": "line", "source": "island", "source-layer": "waterway",
     "paint": {"line-color": "#9cc5e4", "line-width": ["interpolate", ["linear"], ["zoom"], 8, 1, 14, 6]}},
    {"id": "road-casing", "type": "line", "source": "island", "source-layer": "transportation",
     "filter": ["==", ["get", "class"], "primary"], "layout": {"line-cap": "round", "line-join": "round"},
     "paint": {"line-color": "#d9a45b", "line-width": ["interpolate", ["linear"], ["zoom"], 8, 3, 14, 12]}},
    {"id": "road", "type": "line", "source": "island", "source-layer": "transportation",
     "filter": ["==", ["get", "class"], "primary"], "layout": {"line-cap": "round", "line-join": "round"},
     "paint": {"line-color": "#ffd38a", "line-width": ["interpolate", ["linear"], ["zoom"], 8, 1.5, 14, 9]}},
    {"id": "road-minor", "type": "line", "source": "island", "source-layer": "transportation", "minzoom": 8,
     "filter": ["==", ["get", "class"], "minor"],
     "paint": {"line-color": "#ffffff", "line-width": 2, "line-dasharray": [2, 1]}},
    {"id": "road-name", "type": "symbol", "source": "island", "source-layer": "transportation", "minzoom": 9,
     "layout": {"symbol-placement": "line", "text-field": ["get", "name"], "text-size": 11},
     "paint": {"text-color": "#6b5233"}},
    {"id": "town-dot", "type": "circle", "source": "island", "source-layer": "place",
     "paint": {"circle-radius": 4, "circle-color": "#5a5a5a", "circle-stroke-width": 1.5, "circle-stroke-color": "#ffffff"}},
    {"id": "town-name", "type": "symbol", "source": "island", "source-layer": "place",
     "layout": {"text-field": "{name}", "text-size": 13, "text-anchor": "left", "text-offset": [0.6, 0],
                "text-font": ["Noto Sans Bold"], "symbol-sort-key": ["get", "rank"],
                "icon-image": ["case", ["<=", ["get", "rank"], 1], "capital", ""], "icon-anchor": "bottom",
                "icon-offset": [0, -5], "icon-optional": true},
     "paint": {"text-color": "#333333"}}
  ]})";
}

// Answers requests to the sample host from the functions above, so the style, the sprite and the
// tiles need no real server. The handler captures nothing and builds each reply on demand.
void routes(const qiv_part_http::simulation::Simulation& simulation) {
  namespace sim = qiv_part_http::simulation;
  simulation.handle(sim::url_starts_with(kHost), [](const sim::SimulatedRequest& r) -> std::expected<sim::Reply, qiv_part_http::HttpError> {
    std::string_view path = std::string_view(r.url).substr(std::string_view(kHost).size());
    // The query and fragment are dropped, so a URL with parameters still finds its path.
    if (auto q = path.find_first_of("?#"); q != std::string_view::npos) path = path.substr(0, q);
    if (path == "/style.json")
      return sim::Reply::make(200, style_json()).header("Content-Type", "application/json");
    // Only the double-resolution sprite files are served, to which the style's sprite address is
    // the base; a request for the plain ones gets 404.
    if (path == "/sprite@2x.json")
      return sim::Reply::make(200, sprite_index_json()).header("Content-Type", "application/json");
    if (path == "/sprite@2x.png") {
      // Kept in a variable because both iterators must come from the same vector.
      auto png = sprite_sheet_png();
      return sim::Reply::make(200, qiv_part_http::Bytes(png.begin(), png.end())).header("Content-Type", "image/png");
    }
    // "/{z}/{x}/{y}.pbf"
    unsigned z = 0, x = 0, y = 0;
    // Reads a slash and a number, and requires the given character after it without consuming it.
    // From "/3/4/2.pbf" the three calls read 3, 4 and 2 and leave ".pbf". A sign, a missing digit
    // or a number too large for the type makes it fail.
    auto read = [&](std::string_view& s, unsigned& v, char end) {
      if (s.empty() || s.front() != '/') return false;
      s.remove_prefix(1);
      auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
      // The end is tested before p is dereferenced, since the view has no terminator to stop at.
      if (ec != std::errc{} || p == s.data() + s.size() || *p != end) return false;
      s.remove_prefix(static_cast<std::size_t>(p - s.data()));
      return true;
    };
    std::string_view rest = path;
    // The zoom limit is tested before the shifts, which would be undefined for a zoom as large as
    // the integer's width. At zoom 3, columns and rows must be below 8.
    if (read(rest, z, '/') && read(rest, x, '/') && read(rest, y, '.') && rest == ".pbf" && z <= kMaxZoom &&
        x < (1u << z) && y < (1u << z)) {
      auto bytes = tile(static_cast<int>(z), x, y);
      return sim::Reply::make(200, qiv_part_http::Bytes(bytes.begin(), bytes.end())).header("Content-Type", "application/x-protobuf");
    }
    // Also reached by tiles outside the grid or above kMaxZoom. http_get treats a 404 for a tile
    // as an empty one, so the map does not see an error.
    return sim::Reply::make(404, "");
  });
}

}  // namespace qiv_piece_map_canvas::sample
