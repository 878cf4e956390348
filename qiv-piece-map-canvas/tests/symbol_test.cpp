/*
 * Checks label and icon placement, first through the geometry helpers alone and then through whole
 * frames of a CanvasMapView. The view tests load a style with an in-memory tile source, draw
 * frames at hand-given times and inspect the returned draw operations. Symbols are placed after a
 * frame has been drawn, so a label can be seen from the second frame on. The last test uses the
 * same view without a style, to check how overlays are drawn.
 */
#include "qiv_piece_map_canvas/symbol.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "qiv_async/block_on.hpp"
#include "qiv_piece_map_canvas/mvt.hpp"
#include "qiv_piece_map_canvas/sprite.hpp"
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

  // The offset leads from the anchor to the middle of the box, so a 40 by 10 box hung by its top
  // left corner moves by half its size, 20 right and 5 down.
  auto o = anchor_offset("top-left", 40, 10);
  EXPECT_EQ(o.x, 20);
  EXPECT_EQ(o.y, 5);
  EXPECT_EQ(anchor_offset("bottom-right", 40, 10).x, -20);
  EXPECT_EQ(anchor_offset("center", 40, 10).y, 0);

  std::vector<Point> straight{{0, 0}, {1000, 0}};
  auto anchors = line_anchors(straight, 100, 250, 0.8);
  // The first anchor lies half a spacing in, at 125, and the others follow 250 apart; the next
  // would be at 1125, past the end of the 1000 long line.
  ASSERT_EQ(anchors.size(), 4u);  // 125, 375, 625, 875
  EXPECT_EQ(anchors[0].x, 125);
  // A label of 2000 is longer than the line, so it gets no anchor at all.
  EXPECT_TRUE(line_anchors(straight, 2000, 250, 0.8).empty());
  std::vector<Point> zigzag{{0, 0}, {50, 0}, {50, 50}, {100, 50}, {100, 0}, {150, 0}};
  // The corners of the zigzag turn by 90 degrees, twice the 45 allowed; the limit is passed in
  // radians.
  EXPECT_FALSE(fits_angle(zigzag, 100, 60, 45 * M_PI / 180));
  EXPECT_TRUE(line_center_anchor(straight, 100, 0.1).has_value());

  auto measure = [](std::string_view s) { return 10.0 * static_cast<double>(s.size()); };
  // Each character measures 10, so "one two" takes 70 and fits in 90, while adding " three" would
  // make 130. "three four" would take 100, so it breaks as well.
  EXPECT_EQ(wrap("one two three four", 90, measure), (std::vector<std::string>{"one two", "three", "four"}));
  // A word wider than the limit stays whole, here 60 against 10, and the outer spaces go.
  EXPECT_EQ(wrap("  single  ", 10, measure), (std::vector<std::string>{"single"}));
}

// A source of one tile with two named places a few points apart.
class PlacesSource final : public TileSource {
 public:
  qiv_async::Task<Result<Bytes>> fetch(TileId) override { return answer(); }
  // The coroutine is static, so it holds no pointer to the source while it runs.
  static qiv_async::Task<Result<Bytes>> answer() {
    mvt::Tile tile;
    mvt::Layer l{"places"};
    l.add_feature(mvt::GeomType::Point, std::nullopt, {{{2048, 2048}}}, {{"name", "Alpha"}, {"rank", 2.0}});
    // A tile of 4096 units covers 512 points at zoom 0, so 2 units are a quarter of a point and
    // the two labels are bound to overlap.
    l.add_feature(mvt::GeomType::Point, std::nullopt, {{{2050, 2050}}}, {{"name", "Beta"}, {"rank", 1.0}});
    tile.layers.push_back(l);
    co_return mvt::encode(tile);
  }
  std::optional<std::string> attribution() const override { return std::nullopt; }
  std::optional<Bounds> bounds() const override { return std::nullopt; }
  std::uint8_t min_zoom() const override { return 0; }
  // With both limits at 0, tile 0/0/0 is the only one there is to fetch.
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
    // The operations of the first frame are dropped, since its labels are placed only once it is
    // drawn.
    auto ops = view.draw_frame(0.016);
    std::vector<std::string> texts;
    for (const auto& op : ops)
      if (const auto* t = std::get_if<qiv_spec::DrawOp::Text>(&op.op)) texts.push_back(t->text);
    EXPECT_EQ(texts, (std::vector<std::string>{"BETA"}));  // rank 1 first; Alpha collides
    EXPECT_EQ(view.statistics().get_untracked().labels, 1u);
    EXPECT_EQ(view.statistics().get_untracked().collided, 1u);
  });
  // The view is a local of the lambda, so it is gone before the scope it was made in is disposed.
  scope.dispose();
}

// Two streets (one drawn east to west) and an inn with an icon.
class StreetsSource final : public TileSource {
 public:
  qiv_async::Task<Result<Bytes>> fetch(TileId) override { return answer(); }
  static qiv_async::Task<Result<Bytes>> answer() {
    mvt::Tile tile;
    mvt::Layer roads{"roads"};
    // Eight tile units make one point: the street runs flat at y 375 from x 25 to 250, then climbs
    // to y 275 at x 475.
    roads.add_feature(mvt::GeomType::LineString, std::nullopt, {{{200, 3000}, {2000, 3000}, {3800, 2200}}}, {{"name", "Grand Boulevard"}});
    roads.add_feature(mvt::GeomType::LineString, std::nullopt, {{{3800, 1000}, {200, 1000}}}, {{"name", "Quay"}});
    mvt::Layer pois{"pois"};
    pois.add_feature(mvt::GeomType::Point, std::nullopt, {{{2048, 3900}}}, {{"name", "Inn"}});
    tile.layers = {roads, pois};
    co_return mvt::encode(tile);
  }
  std::optional<std::string> attribution() const override { return std::nullopt; }
  std::optional<Bounds> bounds() const override { return std::nullopt; }
  std::uint8_t min_zoom() const override { return 0; }
  std::uint8_t max_zoom() const override { return 0; }
};

TEST(Symbol, LabelsArePlacedAfterTheFrameBentAlongLinesWithHalosAndIconsFromTheSheet) {
  auto scope = qiv_reactive::Scope::child();
  scope.enter([&] {
    using qiv_spec::DrawOp;
    CanvasMapView view(0, 0, 0);
    view.set_viewport(512, 512);
    view.map().status().set(qiv_piece_map::MapStatus::ready());
    view.load(StyleDocument::from_json(nlohmann::ordered_json::parse(R"({"version": 8, "sources": {"s": {"type": "vector"}},
        "layers": [{"id": "streets", "type": "symbol", "source": "s", "source-layer": "roads",
                    "layout": {"text-field": "{name}", "symbol-placement": "line", "text-size": 16},
                    "paint": {"text-halo-width": 1, "text-halo-color": "#ffffff", "text-color": "#000000"}},
                   {"id": "inns", "type": "symbol", "source": "s", "source-layer": "pois",
                    "layout": {"icon-image": "bed", "text-field": "{name}", "text-offset": [0, 1.5]}}]})")),
              {{"s", std::make_shared<StreetsSource>()}});
    auto sprite = std::make_shared<Sprite>();
    sprite->icons["bed"] = SpriteImage{40, 10, 24, 20, 2};
    sprite->sheet = qiv_core::image::bitmap_from(qiv_spec::BitmapId{77}, qiv_spec::BitmapInfo{{64, 64}, 2, std::nullopt, true});
    // The sprite is set before the first frame, so the placement after that frame can already find
    // "bed".
    view.set_sprite(sprite);

    // The result points into the given operations, so that vector must outlive it and stay
    // unchanged.
    auto texts = [](const std::vector<DrawOp>& ops, Color color) {
      std::vector<const DrawOp::Text*> out;
      for (const auto& op : ops)
        if (const auto* t = std::get_if<DrawOp::Text>(&op.op); t && t->color == color) out.push_back(t);
      return out;
    };
    auto first = view.draw_frame(0);
    EXPECT_TRUE(texts(first, Color::black()).empty());  // placed after this frame
    auto ops = view.draw_frame(0.016);

    // Each street glyph sits in its own turned frame; the halo passes come first.
    std::vector<std::pair<std::string, qiv_geometry::Transform>> glyphs, halos;
    // The bound is written as i + 1 because size() - 1 would wrap around on an empty list. Text
    // without a Concat right before it, such as the inn's upright label, is skipped.
    for (std::size_t i = 0; i + 1 < ops.size(); ++i) {
      const auto* c = std::get_if<DrawOp::Concat>(&ops[i].op);
      const auto* t = std::get_if<DrawOp::Text>(&ops[i + 1].op);
      if (!c || !t) continue;
      // The list grows along with the walk, so the count made at a black glyph sees only halo
      // copies drawn earlier.
      if (t->color == Color::white()) halos.emplace_back(t->text, c->transform);
      if (t->color != Color::black()) continue;
      glyphs.emplace_back(t->text, c->transform);
      // Four halo copies of this glyph, in the same frame, were drawn before it.
      EXPECT_EQ(std::count(halos.begin(), halos.end(), glyphs.back()), 4) << t->text;
    }
    std::string boulevard, quay;
    std::vector<double> boulevard_angles;
    std::vector<double> quay_x;
    for (const auto& [g, t] : glyphs) {
      double angle = std::atan2(t.b, t.a);
      // Quay lies at y 125 (1000 / 8) and the label of the boulevard near 375, so 300 tells them
      // apart.
      if (t.ty > 300) {
        boulevard += g;
        boulevard_angles.push_back(angle);
      } else {
        quay += g;
        quay_x.push_back(t.tx);
        EXPECT_NEAR(angle, 0, 1e-9);  // read left to right although drawn east to west
      }
    }
    EXPECT_EQ(boulevard, "GrandBoulevard");  // the space is not drawn
    EXPECT_EQ(quay, "Quay");
    EXPECT_TRUE(std::is_sorted(quay_x.begin(), quay_x.end()));
    // This has to stop the test, because front() and back() may not be called on an empty vector.
    ASSERT_FALSE(boulevard_angles.empty());
    EXPECT_NEAR(boulevard_angles.front(), 0, 1e-9);  // the label spans the bend: flat, then climbing
    // Since y grows downwards, climbing gives a negative angle: the slope is 100 up over 225
    // across, about -0.42 radians.
    EXPECT_LT(boulevard_angles.back(), -0.3);
    EXPECT_EQ(texts(ops, Color::white()).size(), 4 * (std::string("GrandBoulevard").size() + 4));

    // The icon is cut from the sheet at its pixel ratio, centred on the point; its text below.
    const DrawOp::Image* icon = nullptr;
    for (const auto& op : ops)
      if (const auto* im = std::get_if<DrawOp::Image>(&op.op)) icon = im;
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->bitmap.raw, 77u);
    EXPECT_EQ(*icon->source, qiv_geometry::Rect::from_xywh(40, 10, 24, 20));
    // The point is at 2048 / 8 = 256 and 3900 / 8 = 487.5. The 24 by 20 pixels at ratio 2 make 12
    // by 10 points, and half of that is subtracted to centre them.
    EXPECT_EQ(icon->dest, qiv_geometry::Rect::from_xywh(256 - 6, 487.5 - 5, 12, 10));
    auto inn = std::find_if(ops.begin(), ops.end(), [](const DrawOp& op) {
      const auto* t = std::get_if<DrawOp::Text>(&op.op);
      return t && t->text == "Inn";
    });
    ASSERT_NE(inn, ops.end());
    // The offset is counted in text sizes: 1.5 times the default of 16, as this layer sets no
    // size, puts the text 24 points lower.
    EXPECT_NEAR(std::get<DrawOp::Text>(inn->op).y, 487.5 + 1.5 * 16, 1e-9);
    Stats stats = view.statistics().get_untracked();
    EXPECT_EQ(stats.icons, 1u);
    // A label along a line counts once, not per glyph: the two streets and the inn make three.
    EXPECT_EQ(stats.labels, 3u);

    // Until the next placement, labels follow their anchors.
    view.pan_by(40, 0);
    auto moved = view.draw_frame(0.032);
    auto inn_moved = std::find_if(moved.begin(), moved.end(), [](const DrawOp& op) {
      const auto* t = std::get_if<DrawOp::Text>(&op.op);
      return t && t->text == "Inn";
    });
    ASSERT_NE(inn_moved, moved.end());
    EXPECT_NEAR(std::get<DrawOp::Text>(inn_moved->op).x, 256 + 40, 1e-9);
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
    // The polyline is given a fill on purpose: exactly two operations may come out, the circle's
    // fill and the line's stroke.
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
