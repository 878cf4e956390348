/*
 * Checks the camera's mapping between geographic, world and screen coordinates, mostly by taking a
 * point through one camera and requiring a known pixel from the next. Moves return a new Camera,
 * so the old one stays usable as the reference.
 */
#include "qiv_piece_map_canvas/camera.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "qiv_process/panic.hpp"

namespace qiv_piece_map_canvas {
namespace {

TEST(Camera, ProjectAndUnprojectAreInversesAtAnyBearing) {
  for (double bearing : {0.0, 30.0, -120.0}) {
    Camera c({10, 20}, 800, 600, 4.5, bearing);
    ScreenPoint p = c.project({12, 18});
    LngLat back = c.unproject(p.x, p.y);
    EXPECT_NEAR(back.lng, 12, 1e-9);
    EXPECT_NEAR(back.lat, 18, 1e-9);
    ScreenPoint centre = c.project({10, 20});
    EXPECT_NEAR(centre.x, 400, 1e-9);
    EXPECT_NEAR(centre.y, 300, 1e-9);
  }
}

TEST(Camera, PanZoomAndTurnKeepTheirAnchors) {
  Camera c({0, 0}, 800, 600, 3, 20);
  WorldPoint under = c.screen_to_world(100, 100);
  Camera z = c.zoomed_about(5, 100, 100);
  ScreenPoint still = z.world_to_screen(under.x, under.y);
  EXPECT_NEAR(still.x, 100, 1e-6);
  EXPECT_NEAR(still.y, 100, 1e-6);
  Camera t = c.turned_about(80, 700, 50);
  ScreenPoint kept = t.world_to_screen(c.screen_to_world(700, 50).x, c.screen_to_world(700, 50).y);
  EXPECT_NEAR(kept.x, 700, 1e-6);
  EXPECT_NEAR(kept.y, 50, 1e-6);
  // Content follows a drag.
  Camera p = c.panned(30, -10);
  // The old centre sat at 400, 300, so a drag of 30, -10 must put it at 430, 290.
  ScreenPoint moved = p.world_to_screen(c.center_world().x, c.center_world().y);
  EXPECT_NEAR(moved.x, 430, 1e-6);
  EXPECT_NEAR(moved.y, 290, 1e-6);
}

TEST(Camera, TileZoomAndCoveringTiles) {
  Camera c({0, 0}, 512, 512, 5.9995);
  // A zoom just short of 6 already counts as 6, so this is not a plain floor. Zoom 20 is held to
  // the upper limit 14, and a lower limit above the upper one panics.
  EXPECT_EQ(c.tile_zoom(0, 14), 6);
  EXPECT_EQ(c.at_zoom(20).tile_zoom(0, 14), 14);
  EXPECT_THROW(c.tile_zoom(6, 2), qiv_process::Panic);

  // At longitude 179 with about 60 degrees in view: wraps 0 and 1, x restarting at 0.
  Camera edge({179, 0}, 1365, 400, 4);
  // The view runs from about 149 to 209 degrees and a level 4 tile spans 22.5, so columns start
  // near 14 in wrap 0 and end near 1 in wrap 1.
  bool wrap0 = false, wrap1 = false;
  for (const auto& t : edge.covering_tiles(4)) {
    if (t.wrap == 0) {
      wrap0 = true;
      EXPECT_GE(t.tile.x, 13u);
    }
    if (t.wrap == 1) {
      wrap1 = true;
      EXPECT_LE(t.tile.x, 2u);
    }
  }
  // Without this check an empty tile list would pass the loop unnoticed.
  EXPECT_TRUE(wrap0 && wrap1);
  // Rows stop at the world's edges.
  for (const auto& t : Camera({0, 85}, 800, 800, 2).covering_tiles(2)) EXPECT_LT(t.tile.y, 4u);
}

TEST(Camera, FittingAcrossTheAntimeridianAndWithoutASize) {
  Camera same = Camera::fitting({5, 5}, {5, 5}, 800, 600, 0);
  // A box of no extent fits at any zoom, so the result has to stop at a ceiling, 22.
  EXPECT_EQ(same.zoom(), 22);
  Camera pacific = Camera::fitting({170, -20}, {-170, 10}, 800, 600, 20);
  EXPECT_NEAR(std::fabs(pacific.center().lng), 180, 1e-6);  // centred on the antimeridian, not on Greenwich
  EXPECT_GT(pacific.zoom(), 3);
  Camera world = Camera::fitting({-130, -40}, {155, 65}, 800, 320, 24);
  EXPECT_GT(world.zoom(), 0);
  Camera unsized = Camera::fitting({-10, -10}, {10, 10}, 0, 0, 24);
  EXPECT_TRUE(std::isfinite(unsized.zoom()));
}

}  // namespace
}  // namespace qiv_piece_map_canvas
