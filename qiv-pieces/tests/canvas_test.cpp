// The canvas piece (what it sends and when), the recorder's operations and path building.
#include <gtest/gtest.h>

#include <cmath>

#include "qiv_core/ambient/ambient.hpp"
#include "qiv_pieces/canvas.hpp"
#include "qiv_pieces/containers.hpp"
#include "support/piece_fixture.hpp"

namespace qiv_pieces {
namespace {

using namespace testing_support;
using qiv_geometry::Color;
using qiv_geometry::Point;
using qiv_geometry::Rect;

class CanvasTest : public PieceFixture {
 protected:
  // The canvas node at or under a built piece's node.
  RNode canvas_in(RNode n) {
    // A node may have no view, so that is tested before its kind.
    if (view(n) && view(n)->kind == "qiv.canvas") return n;
    for (RNode c : children(n))
      if (RNode found = canvas_in(c); view(found) && view(found)->kind == "qiv.canvas") return found;
    return n;
  }
};

TEST_F(CanvasTest, SendsADrawingOnlyWhenItDiffers) {
  auto [used, unrelated] = scope.enter([] { return std::pair(qiv_reactive::Signal<double>(10), qiv_reactive::Signal<int>(0)); });
  // Counts runs of the drawing function, so the test can tell drawing again from sending again.
  int runs = 0;
  RNode node = build(canvas([used = used, unrelated = unrelated, &runs](Draw& d, qiv_geometry::Size size) {
                       ++runs;
                       unrelated.get();  // read, but the drawing does not depend on it
                       d.fill(Shape::rect(0, 0, used.get(), size.height), Color::rgb(1, 0, 0));
                     }).frame(100.0, 40.0));
  layout();
  RNode canvas_node = canvas_in(node);
  // The baseline is taken after layout, when the canvas has its size; later checks compare with
  // it, so the number of initial sends does not matter.
  const std::size_t sent = mock->count("replay");
  ASSERT_GE(sent, 1u);
  // The height of 40 comes from the frame through the size argument, the width of 10 from the
  // signal.
  EXPECT_EQ(std::get<DrawOp::Fill>(view(canvas_node)->drawing.at(0).op).shape.bounds(), Rect::from_xywh(0, 0, 10, 40));

  unrelated.set(1);
  qiv_reactive::flush_sync();
  // The function did run again, so the unchanged count below comes from comparing the recorded
  // lists and not from a missed dependency. The exact number of runs is left open.
  EXPECT_GT(runs, 1);
  EXPECT_EQ(mock->count("replay"), sent);  // the same list is not sent again

  used.set(20);
  qiv_reactive::flush_sync();
  // Exactly one more replay for the new width, which the backend's drawing then shows.
  EXPECT_EQ(mock->count("replay"), sent + 1);
  EXPECT_EQ(std::get<DrawOp::Fill>(view(canvas_node)->drawing.at(0).op).shape.bounds(), Rect::from_xywh(0, 0, 20, 40));
}

TEST_F(CanvasTest, AnAppearanceChangeRedrawsOnlyCanvasesWithDynamicInks) {
  // The mock logs replays of all nodes together; this counts those of one node, with each
  // comparison adding 0 or 1.
  auto count_for = [&](RNode n) {
    std::size_t c = 0;
    for (const auto& op : mock->ops("replay")) c += op.node == qiv_core::to_node_id(n);
    return c;
  };
  // Two canvases that differ in their ink: a fixed RGB colour and a palette role, whose colour
  // depends on the appearance.
  RNode fixed = build(canvas([](Draw& d, qiv_geometry::Size) { d.fill(Shape::rect(0, 0, 5, 5), Color::rgb(0, 1, 0)); }));
  RNode dynamic = build(canvas([](Draw& d, qiv_geometry::Size) {
    d.stroke(Shape::rect(0, 0, 5, 5), Ink::role(qiv_spec::PaletteRole::Label), 1);
  }));
  // Counts from before the switch, so just the redraws caused by it are measured.
  const std::size_t f0 = count_for(fixed), d0 = count_for(dynamic);
  set_dark(true);
  EXPECT_EQ(count_for(fixed), f0);
  EXPECT_EQ(count_for(dynamic), d0 + 1);
  const auto& stroke = std::get<DrawOp::Stroke>(view(dynamic)->drawing.at(0).op);
  // The backend receives a resolved paint, not the role. The palette is read here while dark is
  // still set, so a drawing kept from the light appearance would not match.
  EXPECT_EQ(stroke.paint, Paint(qiv_core::palette().role(static_cast<std::uint8_t>(qiv_spec::PaletteRole::Label))));
  // Back to light, so the dark setting does not outlast this test.
  set_dark(false);
}

// Compares the recorded list position by position; no canvas or backend is involved.
TEST(Draw, EachMethodRecordsItsOperations) {
  const Shape box = Shape::rect(1, 2, 3, 4);
  const qiv_spec::BitmapId bmp{7};
  Draw d;
  d.stroke(box, Color::black(), 2)
      .clipped(Shape::ellipse(Rect::from_xywh(0, 0, 9, 9)), [&](Draw& in) { in.fill(box, Color::white()); })
      .stamp(box, {{1, 1}, {2, 2}}, Color::black())
      .image(bmp, Rect::from_xywh(0, 0, 8, 8))
      .image_region_with_opacity(bmp, Rect::from_xywh(1, 1, 2, 2), Rect::from_xywh(0, 0, 4, 4), 0.5)
      .text(std::string_view("a\xff" "b", 3), std::nullopt, {5, 6}, 12, Color::black())
      .blend(BlendMode::Multiply)
      .concat(qiv_geometry::Transform::translation(3, 4));
  const auto& ops = d.ops();
  // Eight calls give eleven operations, because clipped() alone records four: save, clip, the
  // inner fill and restore. ASSERT, as the indexes below depend on it.
  ASSERT_EQ(ops.size(), 11u);
  // A bare width of 2 is recorded as a complete stroke style with butt caps and miter joins.
  EXPECT_EQ(ops[0], DrawOp::stroke(box, StrokeStyle{{}, 2, 10, 0, qiv_spec::LineCap::Butt, qiv_spec::LineJoin::Miter},
                                   Color::black()));
  EXPECT_EQ(ops[1], DrawOp::save());
  EXPECT_EQ(ops[2], DrawOp::clip(Shape::ellipse(Rect::from_xywh(0, 0, 9, 9))));
  EXPECT_EQ(ops[3], DrawOp::fill(box, Color::white()));
  EXPECT_EQ(ops[4], DrawOp::restore());
  // Stamping with just a colour leaves the optional stroke empty.
  EXPECT_FALSE(std::get<DrawOp::Stamp>(ops[5].op).stroke.has_value());
  // Without a region the source rectangle is empty and the opacity is 1; the next image sets its
  // own 0.5.
  EXPECT_EQ(std::get<DrawOp::Image>(ops[6].op), (DrawOp::Image{std::nullopt, Rect::from_xywh(0, 0, 8, 8), bmp, 1}));
  EXPECT_EQ(std::get<DrawOp::Image>(ops[7].op).opacity, 0.5);
  // One invalid byte becomes the three bytes of the replacement character. The input literal is
  // split after \xff because b is a hex digit and would be read as part of the escape.
  EXPECT_EQ(std::get<DrawOp::Text>(ops[8].op).text, "a\xEF\xBF\xBD" "b");  // not UTF-8: U+FFFD
}

TEST(PathBuilder, Cases) {
  using S = PathSeg;
  // A smooth polyline of two points: one cubic with its controls on the segment at t/6.
  auto two = PathBuilder().smooth_polyline({{0, 0}, {60, 0}}, 1).segs();
  // The segment is 60 long and t is 1, so each control sits 60 / 6 = 10 from its end: x = 10 and x
  // = 50.
  EXPECT_EQ(two, (std::vector<S>{S::move_to(0, 0), S::cubic_to(10, 0, 50, 0, 60, 0)}));
  // No points give no segments, not even a move; a single point gives the move alone.
  EXPECT_TRUE(PathBuilder().smooth_polyline({}).segs().empty());
  EXPECT_EQ(PathBuilder().smooth_polyline({{3, 4}}).segs(), std::vector<S>{S::move_to(3, 4)});
  // A circle: a move, four cubics through the quarter points, a close.
  auto circle = PathBuilder().circle(10, 10, 5).segs();
  ASSERT_EQ(circle.size(), 6u);
  // The start is the rightmost point, 10 + 5 = 15; the first quarter then runs to y = 15.
  EXPECT_EQ(circle[0], S::move_to(15, 10));
  EXPECT_EQ(std::get<S::CubicTo>(circle[1].seg).y, 15);
  // About 12.7614. The tolerance is tighter than the rounding of this ten-digit factor, so the
  // builder has to use the same digits.
  EXPECT_NEAR(std::get<S::CubicTo>(circle[1].seg).c1y, 10 + 0.5522847498 * 5, 1e-12);
  EXPECT_EQ(circle[5], S::close());
  // An arc joins what is open with a line, and starts a closed or empty path with a move.
  auto fresh = PathBuilder().arc_to(0, 0, 10, 0, 90).segs();
  EXPECT_EQ(fresh[0], S::move_to(10, 0));
  auto joined = PathBuilder().move_to(50, 50).arc_to(0, 0, 10, 90, 90).segs();
  // Compares the kind of segment alone; the coordinates of this line_to do not count. The arc
  // starts at 90 degrees on radius 10, so the joining line ends at y = 10.
  EXPECT_EQ(joined[1].seg.index(), S(S::line_to(0, 0)).seg.index());
  EXPECT_NEAR(std::get<S::LineTo>(joined[1].seg).y, 10, 1e-12);
  auto after_close = PathBuilder().move_to(1, 1).close().arc_to(0, 0, 10, 0, 45).segs();
  // Index 2, after the move and the close: a closed path has no open end to join, so the arc
  // begins with its own move.
  EXPECT_TRUE(std::holds_alternative<S::MoveTo>(after_close[2].seg));
  // The builder must give the same segments as the spec's shared function, so both describe one
  // outline.
  EXPECT_EQ(PathBuilder().rounded_rect(Rect::from_xywh(0, 0, 10, 10), qiv_spec::CornerRadii::all(2)).segs(),
            qiv_spec::rounded_rect_segs(Rect::from_xywh(0, 0, 10, 10), qiv_spec::CornerRadii::all(2)));
}

}  // namespace
}  // namespace qiv_pieces
