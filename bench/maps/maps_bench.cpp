// scripts/bench maps, the native side. Writes the shared inputs (tiles, features) to a
// directory, then times, printing one JSON line per case:
//   decode   the world's tiles at zooms 0–6 and large synthetic tiles: every feature's geometry
//            and properties read
//   style    the filters and paint properties of bench/maps/style.json over 100 000 seeded
//            features at zooms 3, 8 and 14 (results written for the peer to compare)
//   frame    1920 × 1080 world frames at zooms 0, 2, 4, 6: draw_frame (tiles to drawing
//            operations) and the list painted by the GTK backend's cairo painter, from vectors
//            and with every tile blitted from its raster
//   held     decoded tile and raster bytes after two sweeps round the world at zoom 6
//   bench_maps DIR STYLE
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>

#include "qiv_async/block_on.hpp"
#include "qiv_piece_map_canvas/gzip.hpp"
#include "qiv_piece_map_canvas/mvt.hpp"
#include "qiv_piece_map_canvas/style.hpp"
#include "qiv_piece_map_canvas/view.hpp"
#include "qiv_piece_map_canvas/world.hpp"
#include "qiv_core/image/image.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_reactive/scope.hpp"
#include "qiv_toolkit_mock/tree.hpp"
#if QIV_BENCH_PAINT
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "paint.hpp"
#endif

using namespace qiv_piece_map_canvas;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

void write_file(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> synthetic_tile(int seed) {
  std::mt19937 rng(static_cast<unsigned>(seed));
  std::uniform_real_distribution<double> coord(0, 4096);
  mvt::Tile tile;
  mvt::Layer lines{"roads"}, polys{"areas"}, points{"places"};
  const char* classes[] = {"primary", "secondary", "minor", "path"};
  for (int f = 0; f < 4000; ++f) {
    std::vector<mvt::TilePoint> pts;
    for (int i = 0; i < 40; ++i) pts.push_back({std::round(coord(rng)), std::round(coord(rng))});
    lines.add_feature(mvt::GeomType::LineString, static_cast<std::uint64_t>(f), {pts},
                      {{"class", classes[f % 4]}, {"lanes", static_cast<double>(f % 5)}, {"name", "Road " + std::to_string(f % 200)}});
  }
  for (int f = 0; f < 1500; ++f) {
    double cx = coord(rng), cy = coord(rng);
    std::vector<mvt::TilePoint> ring;
    for (int i = 0; i < 24; ++i)
      ring.push_back({std::round(cx + 40 * std::cos(i * 0.2618)), std::round(cy + 40 * std::sin(i * 0.2618))});
    ring.push_back(ring.front());
    polys.add_feature(mvt::GeomType::Polygon, std::nullopt, {ring}, {{"class", f % 2 ? "water" : "park"}, {"area", static_cast<double>(f % 50)}});
  }
  for (int f = 0; f < 2000; ++f)
    points.add_feature(mvt::GeomType::Point, std::nullopt, {{{std::round(coord(rng)), std::round(coord(rng))}}},
                       {{"name", "Place " + std::to_string(f)}, {"rank", static_cast<double>(f % 12)}, {"pop", f * 1.5}});
  tile.layers = {lines, polys, points};
  return mvt::encode(tile);
}

// Touches what a renderer reads: every point and every property.
double read_tile(const mvt::Tile& tile, std::size_t& features) {
  double sum = 0;
  for (const auto& l : tile.layers)
    for (const auto& f : l.features) {
      ++features;
      for (const auto& part : l.parts_of(f))
        for (const auto& p : l.points_of(part)) sum += p.x + p.y;
      for (const auto& t : l.tags_of(f)) sum += l.values[t.value].is_number() ? l.values[t.value].as_number() : 1;
    }
  return sum;
}

class JsonFeature final : public FeatureView {
 public:
  JsonFeature(ValueObject props, mvt::GeomType type) : props_(std::move(props)), type_(type) {}
  const Value* property(std::string_view key) const override { return object_member(props_, key); }
  ValueObject properties() const override { return props_; }
  std::optional<Value> id() const override { return std::nullopt; }
  mvt::GeomType geometry_type() const override { return type_; }

 private:
  ValueObject props_;
  mvt::GeomType type_;
};

// The mock installed as the tree, answering bitmap renders at once into the image services,
// for as long as it lives.
struct MockBackend {
  std::shared_ptr<qiv_toolkit_mock::Mock> mock = std::make_shared<qiv_toolkit_mock::Mock>();
  MockBackend() {
    mock->set_images_at_once(true);
    mock->set_event_sink([](qiv_spec::NodeId, qiv_spec::Event e) { (void)qiv_core::image::deliver(e); });
    qiv_core::install_tree(std::make_unique<qiv_toolkit_mock::MockTree>(mock));
  }
  ~MockBackend() { qiv_core::uninstall_tree(); }
};

#if QIV_BENCH_PAINT
// Paints drawing lists onto an image surface with the GTK backend's painter; the bitmaps that
// Image operations name are opaque stand-ins of a raster's size (the mock keeps no pixels).
struct PaintBench {
  cairo_surface_t* surface;
  std::map<std::uint64_t, GdkPixbuf*> pixbufs;
  PaintBench(int w, int h) : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h)) {}
  ~PaintBench() {
    for (auto& [id, p] : pixbufs) g_object_unref(p);
    cairo_surface_destroy(surface);
  }
  double time(const std::vector<qiv_spec::DrawOp>& ops, int reps) {
    qiv_toolkit_gtk::PaintResources res;
    for (const auto& op : ops)
      if (const auto* im = std::get_if<qiv_spec::DrawOp::Image>(&op.op)) {
        auto& p = pixbufs[im->bitmap.raw];
        if (!p) {
          p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 1024, 1024);
          gdk_pixbuf_fill(p, 0xd8d0c0ff);
        }
        res.bitmaps[im->bitmap.raw] = p;
      }
    auto start = Clock::now();
    for (int r = 0; r < reps; ++r) {
      cairo_t* cr = cairo_create(surface);
      qiv_toolkit_gtk::paint_ops(cr, ops, res);
      cairo_destroy(cr);
      cairo_surface_flush(surface);
    }
    return ms_since(start) / reps;
  }
};
#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: bench_maps DIR STYLE\n";
    return 2;
  }
  fs::path dir = argv[1];
  fs::create_directories(dir / "tiles");

  // ---- inputs: the world's tiles (decompressed) and synthetic ones
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> world, synthetic;
  auto source = world::source();
  for (int z = 0; z <= 6; ++z)
    for (std::uint32_t x = 0; x < (1u << z); ++x)
      for (std::uint32_t y = 0; y < (1u << z); ++y) {
        auto bytes = qiv_async::block_on(source->fetch({static_cast<std::uint8_t>(z), x, y}));
        if (ok(bytes) && !value_of(bytes).empty())
          world.emplace_back(std::to_string(z) + "-" + std::to_string(x) + "-" + std::to_string(y), std::move(value_of(bytes)));
      }
  for (int i = 0; i < 8; ++i) synthetic.emplace_back("synthetic-" + std::to_string(i), synthetic_tile(i));
  for (auto* set : {&world, &synthetic})
    for (const auto& [name, bytes] : *set) write_file(dir / "tiles" / (name + ".mvt"), bytes);

  // ---- decode
  for (auto [label, set] : {std::pair{"decode world z0-6", &world}, std::pair{"decode synthetic", &synthetic}}) {
    int reps = 5;
    std::size_t features = 0, bytes = 0;
    double sum = 0;
    auto t = Clock::now();
    for (int r = 0; r < reps; ++r)
      for (const auto& [name, b] : *set) {
        auto tile = mvt::decode(b);
        if (!ok(tile)) return 1;
        features = r == 0 ? features : features;
        std::size_t count = 0;
        sum += read_tile(value_of(tile), count);
        if (r == 0) features += count, bytes += b.size();
      }
    double ms = ms_since(t) / reps;
    std::cout << nlohmann::json{{"case", label}, {"ms", ms}, {"features", features}, {"bytes", bytes}, {"tiles", set->size()}, {"check", sum > 0}}.dump() << "\n";
  }

  // ---- style
  std::ifstream style_file(argv[2]);
  std::string style_text((std::istreambuf_iterator<char>(style_file)), {});
  auto style = Style::parse_str(style_text);
  if (!ok(style)) {
    std::cerr << error_of(style).to_string() << "\n";
    return 1;
  }
  std::mt19937 rng(42);
  const char* classes[] = {"water", "park", "forest", "primary", "secondary", "minor", "path"};
  const char* kinds[] = {"lake", "river", "sea"};
  nlohmann::json features = nlohmann::json::array();
  std::vector<JsonFeature> views;
  for (int i = 0; i < 100000; ++i) {
    nlohmann::json p{{"class", classes[rng() % 7]}, {"kind", kinds[rng() % 3]}, {"area", static_cast<int>(rng() % 40)},
                     {"rank", static_cast<int>(rng() % 12)}};
    if (rng() % 3 == 0) p["lanes"] = static_cast<int>(rng() % 4 + 1);
    if (rng() % 2 == 0) p["name"] = "N" + std::to_string(i);
    if (rng() % 10 == 0) p["closed"] = true;
    int type = p["class"] == "primary" || p["class"] == "secondary" || p["class"] == "minor" ? 2 : (p.contains("name") && rng() % 2) ? 1 : 3;
    features.push_back({{"type", type}, {"properties", p}});
    views.emplace_back(value_from_json(nlohmann::ordered_json::parse(p.dump())).as_object(), static_cast<mvt::GeomType>(type));
  }
  write_file(dir / "features.json", [&] { auto s = features.dump(); return std::vector<std::uint8_t>(s.begin(), s.end()); }());
  const double zooms[] = {3, 8, 14};
  // Evaluated first (timed), written out after.
  struct Row {
    bool pass = false;
    std::vector<Value> values;
  };
  std::vector<std::vector<Row>> rows;
  std::size_t evaluated = 0;
  auto t = Clock::now();
  for (double zoom : zooms) {
    for (const auto& layer : value_of(style).layers) {
      std::vector<Row> out(views.size());
      for (std::size_t i = 0; i < views.size(); ++i) {
        EvalContext c{zoom, &views[i]};
        if (layer.filter) {
          auto r = layer.filter->try_evaluate(c);
          if (!ok(r) || !value_of(r).is_bool() || !value_of(r).as_bool()) continue;
        }
        out[i].pass = true;
        out[i].values.reserve(layer.properties.size());
        for (const auto& [name, prop] : layer.properties) {
          out[i].values.push_back(prop.value(c));
          ++evaluated;
        }
      }
      rows.push_back(std::move(out));
    }
  }
  double style_ms = ms_since(t);
  std::cout << nlohmann::json{{"case", "style 100k features x 3 zooms"}, {"ms", style_ms}, {"evaluated", evaluated}}.dump() << "\n";
  nlohmann::json results = nlohmann::json::array();
  std::size_t k = 0;
  for (double zoom : zooms)
    for (const auto& layer : value_of(style).layers) {
      nlohmann::json out = nlohmann::json::array();
      for (const auto& row : rows[k]) {
        if (!row.pass) {
          out.push_back(nullptr);
          continue;
        }
        nlohmann::json values = nlohmann::json::array();
        for (const auto& v : row.values) {
          if (v.is_color()) values.push_back({v.as_color().r, v.as_color().g, v.as_color().b, v.as_color().a});
          else if (v.is_number()) values.push_back(v.as_number());
          else values.push_back(nullptr);
        }
        out.push_back(values);
      }
      std::vector<std::string> names;
      for (const auto& [name, prop] : layer.properties) names.push_back(name);
      results.push_back({{"layer", layer.id}, {"zoom", zoom}, {"properties", names}, {"values", out}});
      ++k;
    }
  write_file(dir / "style-results.json", [&] { auto s = results.dump(); return std::vector<std::uint8_t>(s.begin(), s.end()); }());

  // ---- frames
  // Vector frames on no backend (no rasters), then the same frames on the mock, whose bitmap
  // renders answer at once, so every tile is blitted from its raster.
  qiv_reactive::Scope scope = qiv_reactive::Scope::child();
  auto frames = [&](bool rasters) {
    for (double zoom : {0.0, 2.0, 4.0, 6.0}) {
      CanvasMapView view(10, 45, zoom);
      view.load(world::style(false), {{world::kSourceName, world::source()}});
      view.set_viewport(1920, 1080);
      view.map().add_marker(qiv_piece_map::Marker::at({2.35, 48.86}).titled("Paris"));
      (void)view.draw_frame(0);  // fetches (the archive answers at once)
      (void)view.draw_frame(0.016);
      (void)view.draw_frame(0.024);  // rasters painted (the mock answers at once)
      int reps = 30;
      std::vector<qiv_spec::DrawOp> ops;
      auto start = Clock::now();
      for (int r = 0; r < reps; ++r) ops = view.draw_frame(0.032 + r * 0.016);
      double ms = ms_since(start) / reps;
      std::string name = std::string("frame 1920x1080 zoom ") + std::to_string(static_cast<int>(zoom)) + (rasters ? " rasters" : "");
      nlohmann::json row{{"case", name}, {"ms", ms}, {"ops", ops.size()}, {"tiles", view.tile_count()},
                         {"blits", view.statistics().get_untracked().bitmaps}};
#if QIV_BENCH_PAINT
      // The same list painted as the GTK canvas paints it, on a 1920 × 1080 image at 1x.
      PaintBench painter(1920, 1080);
      double painted = painter.time(ops, reps / 3);
      row["painted_ms"] = painted;
#endif
      std::cout << row.dump() << "\n";
    }
  };
  scope.enter([&] { frames(false); });
  {
    MockBackend backend;
    scope.enter([&] { frames(true); });
    // Two sweeps round the world at zoom 6 along two latitudes: what is held stays bounded
    // (256 decoded tiles, 128 MiB of raster pixels) and the second sweep adds nothing.
    scope.enter([&] {
      CanvasMapView view(-180, 50, 6);
      view.load(world::style(false), {{world::kSourceName, world::source()}});
      view.set_viewport(1920, 1080);
      double t = 0;
      auto sweep = [&] {
        for (double lat : {50.0, 10.0}) {
          view.move_to(Camera(LngLat{-180, lat}, 1920, 1080, 6));
          for (int step = 0; step < 18; ++step) {
            for (int f = 0; f < 3; ++f) (void)view.draw_frame(t += 0.016);
            view.pan_by(-1920, 0);
          }
        }
      };
      nlohmann::json row{{"case", "held after two sweeps at zoom 6"}};
      sweep();
      row["first"] = {{"tiles", view.tile_count()}, {"tile_bytes", view.tile_bytes()}, {"raster_bytes", view.raster_bytes()}};
      sweep();
      row["second"] = {{"tiles", view.tile_count()}, {"tile_bytes", view.tile_bytes()}, {"raster_bytes", view.raster_bytes()}};
      std::cout << row.dump() << "\n";
    });
  }
  scope.dispose();
  return 0;
}
