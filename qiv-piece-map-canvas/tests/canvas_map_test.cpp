#include "qiv_piece_map_canvas/canvas_map.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "qiv_piece_map_canvas/world.hpp"
#include "support/canvas_fixture.hpp"

namespace qiv_piece_map_canvas {
namespace {

using testing_support::CanvasFixture;

class CanvasMapTest : public CanvasFixture {
 protected:
  void layout(qiv_core::RNode n, double w, double h) {
    mock->set_intrinsic(qiv_core::to_node_id(n), {w, h});
    qiv_core::with_tree([&](qiv_core::TreeOps& t) {
      t.mark_needs_measure(n);
      t.set_root_size(root, 1000, 800);
      t.layout_if_needed();
    });
    qiv_reactive::flush_sync();
    mock->run_posted();
  }
  std::vector<qiv_spec::DrawOp>& drawing(qiv_core::RNode n) { return mock->view(qiv_core::to_node_id(n))->drawing; }
  template <class T>
  std::size_t count(const std::vector<qiv_spec::DrawOp>& ops) {
    return static_cast<std::size_t>(std::count_if(ops.begin(), ops.end(), [](const auto& o) { return std::holds_alternative<T>(o.op); }));
  }
};

TEST_F(CanvasMapTest, TheWorldMapDrawsAndAMarkerTappedByItsPointReportsItsId) {
  CanvasMapView view = in_scope([] { return CanvasMapView(15, 22, 1); });
  auto tokyo = view.map().add_marker(qiv_piece_map::Marker::at({139.69, 35.68}).titled("Tokyo").tagged("1"));
  view.map().add_marker(qiv_piece_map::Marker::at({2.35, 48.86}).titled("Paris").tagged("0"));
  view.load(world::style(false), {{world::kSourceName, world::source()}});
  auto node = build(CanvasMap(view));
  layout(node, 800, 500);  // the layout pass reports the canvas's size (Resized)
  settle();

  auto& ops = drawing(node);
  // Once painted, every tile is blitted from its raster: no coast or boundary paths are left,
  // only the two pin outlines.
  EXPECT_EQ(count<qiv_spec::DrawOp::Image>(ops), view.statistics().get_untracked().bitmaps);
  EXPECT_GE(count<qiv_spec::DrawOp::Image>(ops), 4u);
  EXPECT_EQ(count<qiv_spec::DrawOp::Stroke>(ops), 2u);
  EXPECT_EQ(count<qiv_spec::DrawOp::Text>(ops), 2u);  // the two titles; no "Loading"
  // Each title is centred on the plate drawn just before it, whatever its script's direction.
  for (std::size_t i = 1; i < ops.size(); ++i)
    if (const auto* t = std::get_if<qiv_spec::DrawOp::Text>(&ops[i].op)) {
      const auto* plate = std::get_if<qiv_spec::DrawOp::Fill>(&ops[i - 1].op);
      ASSERT_TRUE(plate) << t->text;
      auto box = plate->shape.bounds();
      EXPECT_EQ(t->anchor.horizontal, 1) << t->text;
      EXPECT_NEAR(t->x, box.x() + box.width() / 2, 0.01) << t->text;
    }
  EXPECT_TRUE(view.map().status().get_untracked().is_ready());

  auto found = canvas_map_view(node);  // as automation finds it from the canvas
  ASSERT_TRUE(found);
  auto point = found->marker_point(tokyo);
  ASSERT_TRUE(point);
  emit(node, qiv_spec::ev::Tap{{point->head_x, point->head_y}});
  EXPECT_FALSE(view.map().tap().get_untracked());  // a single tap waits for a possible second
  mock->advance(300);
  qiv_reactive::flush_sync();
  auto tap = view.map().tap().get_untracked();
  ASSERT_TRUE(tap);
  EXPECT_EQ(tap->marker, tokyo);
  EXPECT_TRUE(view.feature_hits().get_untracked().empty());

  auto png = mock->snapshot(*mock->view(qiv_core::to_node_id(node)));
  ASSERT_TRUE(png.has_value());
  if (const char* dir = std::getenv("QIV_MAP_SNAPSHOT_DIR")) {
    std::ofstream out(std::string(dir) + "/world_map.png", std::ios::binary);
    out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  }

  // A tap on land names the country under it.
  auto sahara = Camera(view.map().center().get_untracked(), 800, 500, view.map().zoom().get_untracked()).project({10, 23});
  emit(node, qiv_spec::ev::Tap{{sahara.x, sahara.y}});
  mock->advance(300);
  qiv_reactive::flush_sync();
  EXPECT_FALSE(view.map().tap().get_untracked()->marker);
  bool country = false;
  for (const auto& hit : view.feature_hits().get_untracked())
    if (hit.layer == "countries") country = true;
  EXPECT_TRUE(country);
}

// A frame still pending when the page showing the map goes away (its scope, and with it the
// model's signals, disposed before the canvas is released) draws nothing and does not fail.
TEST_F(CanvasMapTest, AFramePendingWhenItsPageGoesAwayDrawsNothing) {
  auto page = in_scope([] { return qiv_reactive::Scope::child(); });
  CanvasMapView view = page.enter([] { return CanvasMapView(15, 22, 1); });
  view.load(world::style(false), {{world::kSourceName, world::source()}});
  qiv_core::RNode node = page.enter([&] {
    qiv_core::BuildCx cx(root);
    return cx.build(CanvasMap(view));
  });
  layout(node, 400, 300);
  settle();
  const std::size_t drawn = drawing(node).size();
  view.map().zoom_by(1);
  qiv_reactive::flush_sync();
  ASSERT_GT(mock->pending_frames(), 0u);
  page.dispose();
  EXPECT_NO_THROW(mock->tick(mock->now_ms() / 1000.0 + 0.016));
  EXPECT_EQ(drawing(node).size(), drawn);
}

// A view shown again by a new canvas (a page built anew) draws there, even when a frame was
// asked of the old canvas after it went away.
TEST_F(CanvasMapTest, AViewShownByANewCanvasDrawsThere) {
  CanvasMapView view = in_scope([] { return CanvasMapView(15, 22, 1); });
  view.load(world::style(false), {{world::kSourceName, world::source()}});
  auto first = in_scope([] { return qiv_reactive::Scope::child(); });
  qiv_core::RNode old_node = first.enter([&] {
    qiv_core::BuildCx cx(root);
    return cx.build(CanvasMap(view));
  });
  layout(old_node, 400, 300);
  settle();
  first.dispose();
  qiv_core::with_tree([&](qiv_core::TreeOps& t) { t.remove_subtree(old_node); });
  view.load(world::style(true), {{world::kSourceName, world::source()}});  // asks the gone canvas for a frame
  settle();
  auto node = build(CanvasMap(view));
  layout(node, 400, 300);
  settle();
  EXPECT_FALSE(drawing(node).empty());
}

}  // namespace
}  // namespace qiv_piece_map_canvas
