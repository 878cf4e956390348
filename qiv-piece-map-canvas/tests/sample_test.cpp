#include "qiv_piece_map_canvas/sample.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "qiv_async/executor.hpp"
#include "qiv_piece_map_canvas/camera.hpp"
#include "qiv_piece_map_canvas/mvt.hpp"
#include "qiv_piece_map_canvas/style.hpp"
#include "qiv_piece_map_canvas/style_loader.hpp"
#include "support/canvas_fixture.hpp"

namespace qiv_piece_map_canvas {
namespace {

using testing_support::CanvasFixture;

TEST(Sample, TheIslandTileHasEveryLayerAndTheStyleParses) {
  auto style = Style::parse_str(sample::style_json());
  ASSERT_TRUE(ok(style)) << error_of(style).to_string();
  EXPECT_EQ(value_of(style).name, "Sample island");
  EXPECT_EQ(value_of(style).layers.size(), 11u);
  sample::UnitPoint u = sample::project(10.3, 50.15);
  TileId t{9, static_cast<std::uint32_t>(u.x * 512), static_cast<std::uint32_t>(u.y * 512)};
  auto tile = mvt::decode(sample::tile(t.z, t.x, t.y));
  ASSERT_TRUE(ok(tile));
  for (const char* layer : {"land", "water", "landuse", "waterway", "transportation", "place"})
    EXPECT_TRUE(value_of(tile).layer(layer)) << layer;
  EXPECT_TRUE(value_of(mvt::decode(sample::tile(9, 0, 0))).layers.empty());
}

class SampleMapTest : public CanvasFixture {};

TEST_F(SampleMapTest, TheSampleStyleLoadsOverTheSimulationAndLabelsFollowTheLanguage) {
  auto clock = qiv_part_http::ManualClock::make();
  auto simulation = qiv_part_http::simulation::Simulation::with_clock(clock);
  sample::routes(simulation);
  auto session = qiv_part_http::Session::make();
  session.set_simulation(simulation);
  auto client = qiv_part_http::Client::builder().session(session).build();

  CanvasMapView view = in_scope([] { return CanvasMapView(10.3, 50.15, 10); });
  std::vector<std::vector<qiv_spec::DrawOp>> frames;
  view.set_frame_requester([this](std::function<void(double)> cb) { mock->post([cb = std::move(cb)] { cb(0); }); });
  view.set_presenter([&](std::vector<qiv_spec::DrawOp> ops) { frames.push_back(std::move(ops)); });
  view.set_viewport(800, 600);
  auto loading = qiv_async::task(load_style(view, client, sample::style_url()));
  (void)loading;
  auto drive = [&] {
    for (int i = 0; i < 200; ++i) {
      clock->advance(std::chrono::milliseconds(5));
      mock->run_posted();
      qiv_reactive::flush_sync();
    }
  };
  drive();
  ASSERT_TRUE(view.map().status().get_untracked().is_ready());
  EXPECT_GT(view.tile_count(), 0u);
  ASSERT_FALSE(frames.empty());
  auto texts = [&] {
    std::vector<std::string> out;
    for (const auto& op : frames.back())
      if (const auto* t = std::get_if<qiv_spec::DrawOp::Text>(&op.op)) out.push_back(t->text);
    return out;
  };
  auto has = [](const std::vector<std::string>& v, const char* s) { return std::find(v.begin(), v.end(), s) != v.end(); };
  EXPECT_TRUE(has(texts(), "Port Meridian"));
  // The capital carries the sprite's icon, cut from the decoded sheet at its pixel ratio.
  const qiv_spec::DrawOp::Image* icon = nullptr;
  for (const auto& op : frames.back())
    if (const auto* im = std::get_if<qiv_spec::DrawOp::Image>(&op.op)) icon = im;
  ASSERT_TRUE(icon);
  EXPECT_EQ(*icon->source, qiv_geometry::Rect::from_xywh(0, 0, 24, 24));
  EXPECT_EQ(icon->dest.width(), 12);
  EXPECT_EQ(view.statistics().get_untracked().icons, 1u);
  if (const char* dir = std::getenv("QIV_MAP_SNAPSHOT_DIR")) {
    auto png = sample::sprite_sheet_png();
    std::ofstream(std::string(dir) + "/sample_sprite.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  }
  view.set_language("fr");
  drive();
  EXPECT_TRUE(has(texts(), "Port-Méridien"));
  EXPECT_FALSE(has(texts(), "{name}"));
  view.set_language(std::nullopt);
  drive();
  EXPECT_TRUE(has(texts(), "Port Meridian"));
  EXPECT_EQ(view.credits().get_untracked().front().text, "Sample data, drawn by hand");
}

}  // namespace
}  // namespace qiv_piece_map_canvas
