// CanvasMapView on the mock: camera commits, motions, taps and tiles on the hand clock.
#include "qiv_piece_map_canvas/view.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "qiv_core/image/image.hpp"
#include "qiv_process/testing/log_lines.hpp"
#include "qiv_piece_map_canvas/mvt.hpp"
#include "qiv_piece_map_canvas/world.hpp"
#include "render/render.hpp"
#include "support/canvas_fixture.hpp"

namespace qiv_piece_map_canvas {
namespace {

using testing_support::CanvasFixture;

// A source whose tiles fail a given number of times, counting fetches.
class FlakySource final : public TileSource {
 public:
  int failures = 0;
  int fetches = 0;
  std::uint8_t min = 0, max = 4;
  qiv_async::Task<Result<Bytes>> fetch(TileId) override {
    ++fetches;
    return answer(failures-- > 0);
  }
  static qiv_async::Task<Result<Bytes>> answer(bool fail_now) {
    if (fail_now) co_return fail(Error::request_failed("offline"));
    co_return Bytes{};
  }
  std::optional<std::string> attribution() const override { return "Flaky"; }
  std::optional<Bounds> bounds() const override { return std::nullopt; }
  std::uint8_t min_zoom() const override { return min; }
  std::uint8_t max_zoom() const override { return max; }
};

StyleDocument flaky_style() {
  return StyleDocument::from_json(nlohmann::ordered_json::parse(
      R"({"version": 8, "sources": {"f": {"type": "vector"}},
          "layers": [{"id": "a", "type": "fill", "source": "f", "source-layer": "x"}]})"));
}

class ViewTest : public CanvasFixture {
 protected:
  CanvasMapView make(double lng, double lat, double zoom) {
    CanvasMapView v = in_scope([&] { return CanvasMapView(lng, lat, zoom); });
    v.set_frame_requester([this](std::function<void(double)> cb) {
      mock->post([this, cb = std::move(cb)] { frames.push_back(cb); });
    });
    v.set_viewport(800, 600);
    return v;
  }
  // Runs the frames asked for, at the mock's clock.
  void frame() {
    mock->run_posted();
    auto pending = std::move(frames);
    frames.clear();
    for (auto& f : pending) f(mock->now_ms() / 1000.0);
    qiv_reactive::flush_sync();
  }
  void frames_for(std::uint64_t ms) {
    for (std::uint64_t t = 0; t < ms; t += 16) {
      mock->advance(16);
      frame();
    }
  }
  std::vector<std::function<void(double)>> frames;
};

TEST_F(ViewTest, MomentumStartsAt60PointsPerSecondAndDecays) {
  CanvasMapView v = make(0, 0, 3);
  v.end_touch(59, 0);
  frames_for(100);
  EXPECT_EQ(v.map().center().get_untracked(), (LngLat{0, 0}));
  v.end_touch(2000, 0);
  frames_for(2000);
  double lng = v.map().center().get_untracked().lng;
  EXPECT_LT(lng, -1);  // content follows the fling: the centre moves west
  frames_for(3000);
  EXPECT_TRUE(frames.empty()) << "the motion ended";
}

TEST_F(ViewTest, PinchMomentumNeedsFourTenthsOfALevelPerSecond) {
  CanvasMapView v = make(0, 0, 3);
  v.zoomed_about(3, 400, 300);
  mock->advance(100);
  v.zoomed_about(3.039, 400, 300);  // 0.39 levels per second
  v.end_pinch();
  frame();
  double z = v.map().zoom().get_untracked();
  frames_for(500);
  EXPECT_EQ(v.map().zoom().get_untracked(), z);
}

TEST_F(ViewTest, TapsWithinThirtyPointsZoomInOnceAndFartherOnesAreTwoTaps) {
  CanvasMapView v = make(0, 0, 2.4);
  v.tap_at(100, 100);
  v.tap_at(131, 100);  // 31 points away: a new first tap
  mock->advance(300);
  frame();
  ASSERT_TRUE(v.map().tap().get_untracked());
  EXPECT_EQ(v.map().tap().get_untracked()->x, 131);
  v.map().tap().set(std::nullopt);
  v.tap_at(400, 300);
  mock->advance(100);
  v.tap_at(429, 300);
  frames_for(400);
  EXPECT_EQ(v.map().zoom().get_untracked(), 3);  // round(2.4 + 1)
  EXPECT_FALSE(v.map().tap().get_untracked());
}

TEST_F(ViewTest, AFlightEndsExactlyOnItsTargetAndRequestsApplyOnceBySerial) {
  CanvasMapView v = make(0, 0, 1);
  v.map().fly_to(139.69, 35.68, 5);
  v.apply_request(*v.map().request().get_untracked());
  frames_for(400);
  EXPECT_NE(v.map().center().get_untracked().lng, 139.69);  // still under way
  frames_for(800);
  EXPECT_NEAR(v.map().center().get_untracked().lng, 139.69, 1e-9);
  EXPECT_EQ(v.map().zoom().get_untracked(), 5);
  v.map().zoom().set(2);
  v.apply_request(*v.map().request().get_untracked());  // the same serial again
  frames_for(100);
  EXPECT_EQ(v.map().zoom().get_untracked(), 2);
}

TEST_F(ViewTest, AFitBeforeTheViewportIsKnownIsMadeAgainAtTheFirstSize) {
  CanvasMapView v = in_scope([] { return CanvasMapView(0, 0, 1); });
  v.set_frame_requester([this](std::function<void(double)> cb) { frames.push_back(std::move(cb)); });
  v.map().fit_bounds({-10, -10}, {10, 10}, 0);
  v.apply_request(*v.map().request().get_untracked());
  frame();
  EXPECT_TRUE(std::isfinite(v.map().zoom().get_untracked()));
  v.set_viewport(800, 600);
  frame();
  EXPECT_GT(v.map().zoom().get_untracked(), 4);
}

TEST_F(ViewTest, AFailedTileIsRetriedAfterOneSecondDoublingNotEveryFrame) {
  auto& log = qiv_process::testing::capture_log();
  auto source = std::make_shared<FlakySource>();
  source->failures = 2;
  CanvasMapView v = make(0, 0, 0);
  v.load(flaky_style(), {{"f", source}});
  frame();
  EXPECT_EQ(source->fetches, 1);
  frames_for(900);
  EXPECT_EQ(source->fetches, 1);  // waiting out the first second
  frames_for(200);
  EXPECT_EQ(source->fetches, 2);  // failed again: now two seconds
  frames_for(1500);
  EXPECT_EQ(source->fetches, 2);
  frames_for(600);
  EXPECT_EQ(source->fetches, 3);
  EXPECT_EQ(v.tile_count(), 1u);
  EXPECT_EQ(log.lines_with("qiv-piece-map: tile f 0/0/0: request failed: offline").size(), 2u);
}

TEST_F(ViewTest, RastersReplaceVectorsOneAtATimeDropToOneXWhenSlowAndAreReleased) {
  auto& log = qiv_process::testing::capture_log();
  // Rendered bitmaps are held back here and handed over when the test says.
  std::vector<qiv_spec::Event> rendered;
  mock->set_event_sink([&](qiv_spec::NodeId n, qiv_spec::Event e) {
    if (e.get<qiv_spec::ev::BitmapRendered>()) rendered.push_back(std::move(e));
    else qiv_core::enqueue_event(n, std::move(e));
  });
  auto hand_over = [&](std::uint64_t ms) {
    mock->advance(ms);
    auto now = std::move(rendered);
    rendered.clear();
    for (auto& e : now) qiv_core::enqueue_event(qiv_spec::NodeId::none(), std::move(e));
    qiv_reactive::flush_sync();
    frame();
  };
  {
    CanvasMapView v = make(10, 30, 3);  // North Africa and Europe: a dozen tiles with land
    std::vector<qiv_spec::DrawOp> last;
    v.set_presenter([&](std::vector<qiv_spec::DrawOp> ops) { last = std::move(ops); });
    v.load(world::style(false), {{world::kSourceName, world::source()}});
    frame();
    frame();
    EXPECT_EQ(v.statistics().get_untracked().bitmaps, 0u);  // vectors until a raster comes back
    ASSERT_EQ(rendered.size(), 1u);                         // one raster painted at a time
    // Each raster takes 160 ms: after six the scale drops and the 2x rasters are let go.
    for (int i = 0; i < 5; ++i) {
      hand_over(160);
      EXPECT_EQ(rendered.size(), 1u);
      EXPECT_EQ(v.statistics().get_untracked().bitmaps, static_cast<std::uint64_t>(i + 1));
    }
    EXPECT_EQ(v.raster_bytes(), 5u * 1024 * 1024 * 4);
    hand_over(160);
    EXPECT_EQ(v.raster_scale(), 1);
    qiv_core::image::flush_deferred_releases();
    EXPECT_EQ(v.raster_bytes(), 0u);
    EXPECT_EQ(log.lines_with("qiv-piece-map: rasters average 160 ms to paint at 2x; switching to 1x").size(), 1u);
    // At 1x, quickly painted, every visible tile with land comes back and is blitted in place
    // of its vectors.
    for (int i = 0; i < 40; ++i) hand_over(16);
    std::uint64_t blits = v.statistics().get_untracked().bitmaps;
    EXPECT_GT(blits, 4u);
    std::uint64_t images = 0;
    for (const auto& op : last) images += std::holds_alternative<qiv_spec::DrawOp::Image>(op.op);
    EXPECT_EQ(images, blits);
    EXPECT_EQ(mock->held_bitmaps(), blits);  // the 2x ones were released
    EXPECT_EQ(v.raster_bytes(), blits * 512 * 512 * 4);
    EXPECT_EQ(v.raster_scale(), 1);  // for the rest of the view's life
    frames.clear();
  }
  // Rasters go with their view.
  qiv_core::image::flush_deferred_releases();
  EXPECT_EQ(mock->held_bitmaps(), 0u);
}

TEST_F(ViewTest, RasterPixelsStayWithin128MiBTheLeastRecentlyDrawnGoingFirst) {
  CanvasMapView v = in_scope([] { return CanvasMapView(20, 52, 6); });  // eastwards over Europe and Siberia
  v.set_frame_requester([this](std::function<void(double)> cb) { mock->post([this, cb = std::move(cb)] { frames.push_back(cb); }); });
  v.set_viewport(1920, 1080);
  v.load(world::style(false), {{world::kSourceName, world::source()}});
  const std::size_t raster = 1024u * 1024 * 4;  // 512 points at 2x
  for (int step = 0; step < 8; ++step) {
    for (int i = 0; i < 3; ++i) frame();
    qiv_core::image::flush_deferred_releases();
    EXPECT_LE(v.raster_bytes(), 128u << 20);
    EXPECT_EQ(mock->held_bitmaps() * raster, v.raster_bytes());  // dropped rasters are released
    v.pan_by(-960, 0);
  }
  EXPECT_EQ(v.raster_bytes(), 128u << 20);  // the budget was reached
  for (int i = 0; i < 3; ++i) frame();
  // What is on screen was drawn last, so it is what the budget kept: blitted, and nothing of
  // it painted again.
  mock->clear_log();
  frame();
  frame();
  EXPECT_GT(v.statistics().get_untracked().bitmaps, 8u);
  EXPECT_EQ(std::count_if(mock->log().begin(), mock->log().end(), [](const auto& op) { return op.name == "render_bitmap"; }), 0);
  frames.clear();
}

TEST_F(ViewTest, BelowItsMinimumZoomASourceDrawsAndFetchesNothing) {
  auto source = std::make_shared<FlakySource>();
  source->min = 5;
  source->max = 14;
  CanvasMapView v = make(0, 0, 2);
  v.load(flaky_style(), {{"f", source}});
  frame();
  EXPECT_EQ(source->fetches, 0);
  auto inverted = std::make_shared<FlakySource>();
  inverted->min = 9;
  inverted->max = 3;
  CanvasMapView w = make(0, 0, 2);
  w.load(flaky_style(), {{"f", inverted}});
  frame();  // no fatal tile_zoom error
  EXPECT_EQ(inverted->fetches, 0);
}

TEST_F(ViewTest, FontsFollowTheirNames) {
  struct Case {
    const char* name;
    std::optional<std::uint8_t> weight;
    std::uint8_t style;
  } cases[] = {{"Open Sans Semibold", 5, 0}, {"Noto Sans Bold Italic", 6, 1}, {"Roboto Black", 8, 0},
               {"Open Sans Regular", std::nullopt, 0}, {"Some Light Oblique", 2, 1}};
  for (const auto& c : cases) {
    auto f = render::font_for({c.name});
    EXPECT_EQ(f.weight, c.weight) << c.name;
    EXPECT_EQ(f.style, c.style) << c.name;
    EXPECT_FALSE(f.family) << c.name;
  }
}

}  // namespace
}  // namespace qiv_piece_map_canvas
