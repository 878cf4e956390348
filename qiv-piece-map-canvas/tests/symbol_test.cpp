#include "qiv_piece_map_canvas/symbol.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "qiv_async/block_on.hpp"
#include "qiv_piece_map_canvas/mvt.hpp"
#include "qiv_piece_map_canvas/view.hpp"
#include "qiv_reactive/scope.hpp"

namespace qiv_piece_map_canvas {
namespace {

using namespace symbol;

TEST(Symbol, CollisionsAnchorsAndWrapping) {
  CollisionIndex index;
  index.insert({0, 0, 100, 20});
  EXPECT_TRUE(index.collides({90, 10, 200, 30}));
  EXPECT_FALSE(index.collides({100, 0, 150, 20}));  // touching edges do not overlap
  EXPECT_FALSE(index.collides({500, 500, 510, 510}));

  auto o = anchor_offset("top-left", 40, 10);
  EXPECT_EQ(o.x, 20);
  EXPECT_EQ(o.y, 5);
  EXPECT_EQ(anchor_offset("bottom-right", 40, 10).x, -20);
  EXPECT_EQ(anchor_offset("center", 40, 10).y, 0);

  std::vector<Point> straight{{0, 0}, {1000, 0}};
  auto anchors = line_anchors(straight, 100, 250, 0.8);
  ASSERT_EQ(anchors.size(), 4u);  // 125, 375, 625, 875
  EXPECT_EQ(anchors[0].x, 125);
  EXPECT_TRUE(line_anchors(straight, 2000, 250, 0.8).empty());
  std::vector<Point> zigzag{{0, 0}, {50, 0}, {50, 50}, {100, 50}, {100, 0}, {150, 0}};
  EXPECT_FALSE(fits_angle(zigzag, 100, 60, 45 * M_PI / 180));
  EXPECT_TRUE(line_center_anchor(straight, 100, 0.1).has_value());

  auto measure = [](std::string_view s) { return 10.0 * static_cast<double>(s.size()); };
  EXPECT_EQ(wrap("one two three four", 90, measure), (std::vector<std::string>{"one two", "three", "four"}));
  EXPECT_EQ(wrap("  single  ", 10, measure), (std::vector<std::string>{"single"}));
}

// A source of one tile with two named places a few points apart.
class PlacesSource final : public TileSource {
 public:
  qiv_async::Task<Result<Bytes>> fetch(TileId) override { return answer(); }
  static qiv_async::Task<Result<Bytes>> answer() {
    mvt::Tile tile;
    mvt::Layer l{"places"};
    l.add_feature(mvt::GeomType::Point, std::nullopt, {{{2048, 2048}}}, {{"name", "Alpha"}, {"rank", 2.0}});
    l.add_feature(mvt::GeomType::Point, std::nullopt, {{{2050, 2050}}}, {{"name", "Beta"}, {"rank", 1.0}});
    tile.layers.push_back(l);
    co_return mvt::encode(tile);
  }
  std::optional<std::string> attribution() const override { return std::nullopt; }
  std::optional<Bounds> bounds() const override { return std::nullopt; }
  std::uint8_t min_zoom() const override { return 0; }
  std::uint8_t max_zoom() const override { return 0; }
};

TEST(Symbol, PointLabelsCollideInSortKeyOrder) {
  auto scope = qiv_reactive::Scope::child();
  scope.enter([&] {
    CanvasMapView view(0, 0, 0);
    view.set_viewport(512, 512);
    view.load(StyleDocument::from_json(nlohmann::ordered_json::parse(R"({"version": 8, "sources": {"p": {"type": "vector"}},
        "layers": [{"id": "names", "type": "symbol", "source": "p", "source-layer": "places",
                    "layout": {"text-field": "{name}", "symbol-sort-key": ["get", "rank"], "text-transform": "uppercase"}}]})")),
              {{"p", std::make_shared<PlacesSource>()}});
    (void)view.draw_frame(0);
    auto ops = view.draw_frame(0.016);
    std::vector<std::string> texts;
    for (const auto& op : ops)
      if (const auto* t = std::get_if<qiv_spec::DrawOp::Text>(&op.op)) texts.push_back(t->text);
    EXPECT_EQ(texts, (std::vector<std::string>{"BETA"}));  // rank 1 first; Alpha collides
    EXPECT_EQ(view.statistics().get_untracked().labels, 1u);
    EXPECT_EQ(view.statistics().get_untracked().collided, 1u);
  });
  scope.dispose();
}

}  // namespace
}  // namespace qiv_piece_map_canvas

namespace qiv_piece_map_canvas {
namespace {

TEST(Overlays, CirclesTakeTheirRadiusInMetresAndLinesAreStrokedOnly) {
  auto scope = qiv_reactive::Scope::child();
  scope.enter([&] {
    CanvasMapView view(0, 0, 10);
    view.set_viewport(800, 600);
    view.map().status().set(qiv_piece_map::MapStatus::ready());  // no "Loading" text
    using qiv_piece_map::Overlay;
    view.map().overlays().set({Overlay::circle({0, 0}, 1000).filled({1, 0, 0, 0.5}),
                               Overlay::polyline({{-0.01, 0}, {0.01, 0}}).filled({0, 1, 0, 1}).stroked({0, 0, 1, 1}, 3)});
    auto ops = view.draw_frame(0);
    ASSERT_EQ(ops.size(), 2u);
    const auto* fill = std::get_if<qiv_spec::DrawOp::Fill>(&ops[0].op);
    ASSERT_TRUE(fill);
    auto box = fill->shape.bounds();
    // 1 km at the equator and zoom 10: 512 × 2^10 points span 40 075 km.
    EXPECT_NEAR(box.width(), 2 * 1000 / (40075016.686 / (512 * 1024.0)), 1e-6);
    EXPECT_TRUE(std::holds_alternative<qiv_spec::DrawOp::Stroke>(ops[1].op));
  });
  scope.dispose();
}

}  // namespace
}  // namespace qiv_piece_map_canvas
