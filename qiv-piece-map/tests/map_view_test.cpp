/*
 * Checks the coordinate arithmetic and the MapView operations without building a native piece. The
 * signals are therefore changed only by the calls made here, and a request stays in its signal
 * instead of moving the camera. Signals are read untracked because the tests run outside an
 * effect.
 */
#include "qiv_piece_map/map_view.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "support/map_fixture.hpp"

namespace qiv_piece_map {
namespace {

using testing_support::MapFixture;

TEST(Coordinates, WrapClampAndWorldRoundTrip) {
  struct Case {
    LngLat in;
    LngLat wrapped;
  } cases[] = {
      {{190, 89}, {-170, kMaxLatitude}},
      {{180, 0}, {-180, 0}},
      {{-540, -90}, {-180, -kMaxLatitude}},
      {{NAN, INFINITY}, {0, 0}},
      {{359.5, 10}, {-0.5, 10}},
  };
  // The rows cover both edges of the longitude range: 180 becomes -180, and -540 gives fmod(-360,
  // 360) = 0, which is -180 too. Non-finite input falls back to 0.
  for (const auto& c : cases) {
    LngLat w = c.in.wrapped();
    EXPECT_NEAR(w.lng, c.wrapped.lng, 1e-9) << c.in.lng;
    EXPECT_NEAR(w.lat, c.wrapped.lat, 1e-9) << c.in.lat;
  }
  // Longitude 0 lies halfway across the world, so 256 also fixes the world size at 512.
  WorldPoint origin = LngLat{0, 0}.to_world();
  EXPECT_NEAR(origin.x, 256, 1e-9);
  EXPECT_NEAR(origin.y, 256, 1e-9);
  EXPECT_NEAR((LngLat{0, kMaxLatitude}.to_world().y), 0, 1e-3);
  WorldPoint tokyo = LngLat{139.69, 35.68}.to_world();
  LngLat back = LngLat::from_world(tokyo.x, tokyo.y);
  EXPECT_NEAR(back.lng, 139.69, 1e-9);
  EXPECT_NEAR(back.lat, 35.68, 1e-9);
  EXPECT_EQ(clamp_zoom(30), 22);
  EXPECT_EQ(clamp_zoom(-1), 0);
  EXPECT_EQ(clamp_zoom(NAN), 0);
  EXPECT_EQ(normalize_bearing(270), -90);
  EXPECT_EQ(normalize_bearing(180), -180);
}

class MapViewTest : public MapFixture {};

TEST_F(MapViewTest, NewSanitizesAndOperationsKeepTheirRules) {
  MapView map = in_scope([] { return MapView(190, 89, 30); });
  EXPECT_EQ(map.center().get_untracked(), (LngLat{-170, kMaxLatitude}));
  EXPECT_EQ(map.zoom().get_untracked(), 22);

  map.zoom().set(3);
  // 3 - 5 = -2, which the clamp raises to 0.
  map.zoom_by(-5);
  EXPECT_EQ(map.zoom().get_untracked(), 0);

  MarkerId a = map.add_marker(Marker::at({1, 2}).titled("A"));
  MarkerId b = map.add_marker(Marker::at({3, 4}).titled("B"));
  EXPECT_EQ(a, 1u);
  EXPECT_EQ(b, 2u);
  map.update_marker(b, Marker::at({5, 6}).titled("B2"));
  // An update with an unknown id must not add a marker; the lookup of 99 below and the list size
  // after the removal confirm it.
  map.update_marker(99, Marker::at({0, 0}));
  EXPECT_EQ(map.marker(b)->title, "B2");
  EXPECT_FALSE(map.marker(99));
  map.remove_marker(a);
  ASSERT_EQ(map.markers().get_untracked().size(), 1u);
  EXPECT_EQ(map.add_marker(Marker::at({0, 0})), 3u);  // ids are never reused
  map.clear_markers();
  EXPECT_TRUE(map.markers().get_untracked().empty());
}

TEST_F(MapViewTest, RequestsCarryIncreasingSerialsAndTheirDurations) {
  MapView map = in_scope([] { return MapView(0, 0, 2); });
  // Longitude 200 wraps to -160 and zoom 40 is cut to 22 before the request is stored; fly_to
  // leaves the bearing unset.
  map.fly_to(200, 0, 40);
  auto r1 = *map.request().get_untracked();
  EXPECT_EQ(r1.serial, 1u);
  EXPECT_EQ(r1.duration, 1.0);
  auto v = std::get<CameraRequest::View>(r1.target);
  EXPECT_EQ(v.center, (LngLat{-160, 0}));
  EXPECT_EQ(v.zoom, 22);
  EXPECT_FALSE(v.bearing);

  map.jump_to(1, 1, 1);
  EXPECT_EQ(map.request().get_untracked()->serial, 2u);
  EXPECT_EQ(map.request().get_untracked()->duration, 0);
  // The serial continues across different commands, and 270 is normalized to -90 as in the
  // constructor-independent helper.
  map.rotate_to(270);
  auto r3 = *map.request().get_untracked();
  EXPECT_EQ(r3.serial, 3u);
  EXPECT_EQ(r3.duration, 0.5);
  EXPECT_EQ(std::get<CameraRequest::View>(r3.target).bearing, -90);
  // Bounds take their serial from the same sequence as views.
  map.fit_bounds({-130, -40}, {155, 65}, 24);
  auto r4 = *map.request().get_untracked();
  EXPECT_EQ(r4.serial, 4u);
  EXPECT_EQ(std::get<CameraRequest::Bounds>(r4.target).padding, 24);
}

}  // namespace
}  // namespace qiv_piece_map
