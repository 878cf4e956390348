// Shapes: geometry, the hit-test table (transforms and insets included), recording, and the
// shape piece's tap and drag actions through the recogniser.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "qiv_pieces/shapes.hpp"
#include "support/piece_fixture.hpp"

namespace qiv_pieces::shapes {
namespace {

using namespace testing_support;
using qiv_geometry::Color;
using qiv_geometry::Size;

// Pins the numbers behind shapes: how a corner or kind resolves against a frame, which points
// count as hits, what is recorded for drawing, and how the built piece turns pointer events into
// actions. The first three tests call the functions directly, while the last goes through the
// mock's events and clock. NaN input is covered along the way and is expected to end in a neutral
// value or a miss.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Shapes, CornersAndGeometry) {
  EXPECT_EQ(Corner::of_fraction(2).points(100, 40), 20);  // a fraction is capped at 1
  // A fraction is taken of half the shorter side: 0.5 of 40 / 2 gives 10. Radii in points are held
  // to the same limit, so 30 becomes 20, while NaN and negative values become 0.
  EXPECT_EQ(Corner::of_fraction(0.5).points(100, 40), 10);
  EXPECT_EQ(Corner::of_points(30).points(100, 40), 20);
  EXPECT_EQ(Corner::of_points(kNaN).points(100, 40), 0);
  EXPECT_EQ(Corner::of_points(-4).points(100, 40), 0);

  const Rect f = Rect::from_xywh(10, 20, 200, 100);
  // The circle takes the shorter side as its diameter and is centred along the longer one: x is 10
  // + (200 - 100) / 2 = 60.
  EXPECT_EQ(ShapeKind::circle().geometry(f), Shape::ellipse(Rect::from_xywh(60, 20, 100, 100)));
  EXPECT_EQ(ShapeKind::capsule().geometry(f), Shape::rounded(f, 50));
  EXPECT_EQ(ShapeKind::rounded(Corner::of_fraction(2)).geometry(Rect::from_xywh(0, 0, 100, 40)),
            Shape::rounded(Rect::from_xywh(0, 0, 100, 40), 20));
  // Line and polygon points are fractions of the frame: (1, 0.5) becomes (10 + 200, 20 + 50) =
  // (210, 70).
  EXPECT_EQ(ShapeKind::line({0, 0}, {1, 0.5}).geometry(f), Shape::line({10, 20}, {210, 70}));
  EXPECT_EQ(ShapeKind::polygon({{0, 0}, {1, 0}, {0.5, 1}}).geometry(f), Shape::polygon({{10, 20}, {210, 20}, {110, 120}}));
  EXPECT_EQ(ShapeKind::arc(90, 180).geometry(f), Shape::arc(f, 90, 180));
}

TEST(Shapes, HitTestTable) {
  auto styled = [](ShapeKind kind) {
    ShapeStyle s;
    s.kind = std::move(kind);
    s.fill = Paint(Color::black());
    return s;
  };
  auto rotated = styled(ShapeKind::rectangle());
  rotated.unit_frame = Rect::from_xywh(0, 0.45, 1, 0.1);  // a 200 × 10 bar across the middle
  // Turning about (100, 50) leaves the bar covering x from 95 to 105, which is why (100, 5) hits
  // and (20, 50) no longer does.
  rotated.rotation = 90;                                  // stood upright about its centre
  auto inset = styled(ShapeKind::rectangle());
  inset.inset = 10;
  auto singular = styled(ShapeKind::rectangle());
  // A scale of 0 collapses the shape and has no inverse; the table expects a miss even at the
  // centre.
  singular.scale = 0;
  auto nan_rotation = styled(ShapeKind::rectangle());
  nan_rotation.rotation = kNaN;
  auto offset = styled(ShapeKind::ellipse());
  // Moves the ellipse's centre to (200, 50). With a half-width of 100 it then covers (280, 50),
  // although that point lies outside the 200-wide frame.
  offset.dx = 100;

  struct Case {
    const char* name;
    ShapeStyle style;
    Point p;
    bool hit;
  };
  const Case cases[] = {
      {"ellipse: inside", styled(ShapeKind::ellipse()), {100, 50}, true},
      {"ellipse: its box's corner", styled(ShapeKind::ellipse()), {5, 5}, false},
      {"ellipse: edge of the box, off the curve", styled(ShapeKind::ellipse()), {200, 0}, false},
      {"circle: the circle it draws", styled(ShapeKind::circle()), {100, 50}, true},
      {"circle: inside the frame's ellipse, outside the circle", styled(ShapeKind::circle()), {40, 50}, false},
      {"capsule: tests its rectangle", styled(ShapeKind::capsule()), {1, 1}, true},
      {"rounded: tests its rectangle, edges included", styled(ShapeKind::rounded(Corner::of_points(20))), {200, 100}, true},
      {"rectangle: outside", styled(ShapeKind::rectangle()), {201, 50}, false},
      {"polygon: inside the triangle", styled(ShapeKind::polygon({{0, 0}, {1, 0}, {0.5, 1}})), {100, 30}, true},
      {"polygon: outside the triangle", styled(ShapeKind::polygon({{0, 0}, {1, 0}, {0.5, 1}})), {10, 90}, false},
      {"polygon of two points contains nothing", styled(ShapeKind::polygon({{0, 0}, {1, 1}})), {100, 50}, false},
      {"line: its frame", styled(ShapeKind::line({0, 0}, {1, 1})), {150, 20}, true},
      {"rotated bar: a point it now covers", rotated, {100, 5}, true},
      {"rotated bar: a point it covered before turning", rotated, {20, 50}, false},
      {"inset: the margin misses", inset, {5, 50}, false},
      {"inset: inside hits", inset, {15, 50}, true},
      {"singular transform contains nothing", singular, {100, 50}, false},
      {"a NaN rotation counts as none", nan_rotation, {1, 1}, true},
      {"offset moves the ellipse", offset, {280, 50}, true},
      {"a NaN point never hits", styled(ShapeKind::rectangle()), {kNaN, 50}, false},
  };
  // The whole table uses a 200 × 100 size, so the circle has radius 50. The point (40, 50) is 60
  // from its centre and misses, though the frame's ellipse, with half-width 100, would contain it.
  for (const auto& c : cases) EXPECT_EQ(hits(c.style, Size{200, 100}, c.p), c.hit) << c.name;
}

TEST(Shapes, TransformAndRecording) {
  const Rect f = Rect::from_xywh(0, 0, 100, 50);
  // Scale and turn are about the frame's centre (50, 25), and the offset comes last, so doubling
  // the size does not turn the offset of 5 into 10.
  auto t = shape_transform(f, 90, 2, 5, 0);
  Point centre = t.apply({50, 25});
  EXPECT_NEAR(centre.x, 55, 1e-9);  // the centre stays, then moves by the offset
  EXPECT_NEAR(centre.y, 25, 1e-9);
  EXPECT_NEAR(t.apply({60, 25}).y, 45, 1e-9);  // ten points right of it: twenty below, after the turn
  EXPECT_EQ(shape_transform(f, kNaN, kNaN, kNaN, kNaN), qiv_geometry::Transform{});

  ShapeStyle s;
  s.kind = ShapeKind::ellipse();
  s.fill = Paint(Color::white());
  s.stroke = Paint(Color::black());
  s.stroke_style = StrokeStyle::plain(3);
  Draw plain;
  record_shape(plain, s, {100, 50});
  // Without a transform there is no save or restore, and the order matters: the stroke is drawn
  // over the fill.
  EXPECT_EQ(plain.ops(), (std::vector<DrawOp>{DrawOp::fill(Shape::ellipse(f), Color::white()),
                                              DrawOp::stroke(Shape::ellipse(f), StrokeStyle::plain(3), Color::black())}));
  s.rotation = 45;
  s.stroke.reset();
  Draw turned;
  record_shape(turned, s, {100, 50});
  // The turn puts save, concat and restore around the single fill, four ops in all. The restore
  // keeps the rotation from leaking into whatever is drawn next.
  ASSERT_EQ(turned.ops().size(), 4u);
  EXPECT_EQ(turned.ops()[0], DrawOp::save());
  EXPECT_EQ(turned.ops()[1], DrawOp::concat(shape_transform(f, 45, 1, 0, 0)));
  EXPECT_EQ(turned.ops()[3], DrawOp::restore());
}

class ShapePieces : public PieceFixture {};

TEST_F(ShapePieces, TapsInsideRunTheActionAndDragsCarryTheVelocity) {
  int taps = 0;
  std::vector<Drag> drags;
  RNode node = build(shape(ShapeKind::ellipse())
                         .fill(Color::rgb(0, 0, 1))
                         .on_tap([&] { ++taps; })
                         .on_drag([&](const Drag& d) { drags.push_back(d); })
                         .frame(200.0, 100.0));
  layout();
  // Takes the last child, or the node itself when it has none, as the frame modifier may wrap the
  // canvas. The kind check below stops the test if this picked another view.
  RNode canvas = node;
  for (RNode c : children(node)) canvas = c;
  ASSERT_EQ(view(canvas)->kind, "qiv.canvas");
  auto id = qiv_core::to_node_id(canvas);
  mock->emit(id, qiv_spec::ev::Tap{{100, 50}});
  mock->emit(id, qiv_spec::ev::Tap{{5, 5}});  // inside the box, outside the ellipse
  // For (5, 5) the ellipse sum is 0.95² + 0.9² = 1.71, above 1, so just the tap at the centre
  // counts.
  EXPECT_EQ(taps, 1);
  ASSERT_EQ(view(canvas)->drawing.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<DrawOp::Fill>(view(canvas)->drawing[0].op));

  using qiv_spec::GesturePhase;
  mock->emit(id, qiv_spec::ev::Drag{{10, 10}, {0, 0}, GesturePhase::Began});
  // The velocity depends on this step of the mock's clock: 20 points in 50 ms is 400 points per
  // second. The drag begins at (10, 10), outside the ellipse, and both of its events are still
  // reported.
  mock->advance(50);
  mock->emit(id, qiv_spec::ev::Drag{{30, 10}, {20, 0}, GesturePhase::Ended});
  ASSERT_EQ(drags.size(), 2u);
  EXPECT_NEAR(drags[1].velocity.x, 400, 1e-9);
  EXPECT_NEAR(drags[1].speed(), 400, 1e-9);
  EXPECT_EQ(drags[1].phase, GesturePhase::Ended);
}

}  // namespace
}  // namespace qiv_pieces::shapes
