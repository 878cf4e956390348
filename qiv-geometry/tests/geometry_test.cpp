/*
 * Checks the debug text, transform composition and inversion, and rectangle containment using
 * small values that can be worked out by hand.
 */
#include <gtest/gtest.h>

#include <numbers>

#include "qiv_geometry/insets.hpp"
#include "qiv_geometry/rect.hpp"
#include "qiv_geometry/size.hpp"
#include "qiv_geometry/transform.hpp"

namespace qiv_geometry {
namespace {

TEST(Geometry, DebugFormsNameTheFields) {
  EXPECT_EQ(to_debug_string(Size{10.5, 20}), "Size { width: 10.5, height: 20 }");
  EXPECT_EQ(to_debug_string(Point{1, -2}), "Point { x: 1, y: -2 }");
  EXPECT_EQ(to_debug_string(Insets{1, 2, 3, 4}), "Insets { top: 1, left: 2, bottom: 3, right: 4 }");
  EXPECT_EQ(to_debug_string(Rect::from_xywh(0, 1, 2, 3)), "Rect { x: 0, y: 1, width: 2, height: 3 }");
}

TEST(Geometry, TransformComposesAndInverts) {
  // The receiver of then() applies first: (1, 1) scales to (2, 3), then moves to (12, 23). The
  // opposite order would give (22, 63).
  Transform t = Transform::scaling(2, 3).then(Transform::translation(10, 20));
  EXPECT_EQ(t.apply({1, 1}), (Point{12, 23}));
  Transform r = Transform::rotation(std::numbers::pi / 2);
  Point p = r.apply({1, 0});
  EXPECT_NEAR(p.x, 0, 1e-12);
  EXPECT_NEAR(p.y, 1, 1e-12);
  Transform both = r.then(t);
  auto inv = both.inverted();
  // Fatal on failure, because the optional is dereferenced below.
  ASSERT_TRUE(inv);
  Point back = inv->apply(both.apply({3, -7}));
  EXPECT_NEAR(back.x, 3, 1e-12);
  EXPECT_NEAR(back.y, -7, 1e-12);
  // A zero scale makes the determinant 0, so there is no inverse.
  EXPECT_FALSE(Transform::scaling(0, 5).inverted());
  EXPECT_TRUE(Transform::identity().is_identity());
}

TEST(Geometry, RectContainmentIsHalfOpen) {
  Rect r = Rect::from_xywh(0, 0, 10, 10);
  EXPECT_TRUE(r.contains({0, 0}));
  // x = 10 lies on the right edge, which belongs to the neighbouring rectangle.
  EXPECT_FALSE(r.contains({10, 5}));
  EXPECT_EQ(r.center(), (Point{5, 5}));
}

}  // namespace
}  // namespace qiv_geometry
