/*
 * Checks the geometry, font, anchor and paint values used for drawing, mostly by exact comparison.
 * Corner radii are fitted to their rectangle before rounded_rect_segs turns them into lines and
 * cubic arcs, and those segments are what a rounded Shape holds. Paints are resolved against a
 * palette, which replaces theme-dependent inks with fixed colours. Many cases feed NaN, infinite,
 * negative or out-of-range numbers, which must end in a defined fallback.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "qiv_spec/canvas_font.hpp"
#include "qiv_spec/paint.hpp"
#include "qiv_spec/shape.hpp"

using namespace qiv_spec;
using qiv_geometry::Rect;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(Shape, FittedRadii) {
  struct Case {
    CornerRadii radii;
    double w, h;
    CornerRadii want;
  };
  // Two radii of 15 need 30 along a side of 20, so they shrink by 20/30 to 10 each. A lone radius
  // of 10 may use the whole width of 5. NaN, infinite and negative radii become 0 without
  // disturbing the valid one, and a negative or NaN side zeroes them all.
  const std::vector<Case> cases = {
      {CornerRadii::all(15), 100, 20, CornerRadii::all(10)},
      {CornerRadii::all(5), 100, 20, CornerRadii::all(5)},
      {{std::nan(""), -3, kInf, 4}, 100, 100, {0, 0, 0, 4}},
      {{0, 0, 10, 0}, 5, 100, {0, 0, 5, 0}},
      {CornerRadii::all(4), -10, 50, CornerRadii::all(0)},
      {CornerRadii::all(4), std::nan(""), 50, CornerRadii::all(0)},
      {CornerRadii::all(0), 0, 0, CornerRadii::all(0)},
  };
  for (const auto& c : cases) {
    const CornerRadii got = c.radii.fitted(c.w, c.h);
    EXPECT_DOUBLE_EQ(got.top_left, c.want.top_left);
    EXPECT_DOUBLE_EQ(got.top_right, c.want.top_right);
    EXPECT_DOUBLE_EQ(got.bottom_right, c.want.bottom_right);
    EXPECT_DOUBLE_EQ(got.bottom_left, c.want.bottom_left);
  }
  // A negative radius counts as no radius.
  EXPECT_TRUE((CornerRadii{0, -1, 0, 0}).is_zero());
  EXPECT_FALSE((CornerRadii{0, 0, 0.1, 0}).is_zero());
}

// std::get throws if the segment is of another kind, so a wrong segment type fails the calling
// test.
PathSeg::CubicTo cubic(const PathSeg& s) { return std::get<PathSeg::CubicTo>(s.seg); }

TEST(Shape, ArcCubics) {
  // One cubic covers at most 90 degrees: 360 needs four, 100 needs two, and a negative sweep
  // counts by its size.
  EXPECT_EQ(arc_cubics(0, 0, 1, 0, 360).size(), 4u);
  EXPECT_EQ(arc_cubics(0, 0, 1, 0, 100).size(), 2u);
  EXPECT_EQ(arc_cubics(0, 0, 1, 0, -90).size(), 1u);
  for (double sweep : {0.0, std::nan(""), kInf}) EXPECT_TRUE(arc_cubics(0, 0, 1, 0, sweep).empty());
  for (double r : {0.0, -1.0, std::nan(""), kInf}) EXPECT_TRUE(arc_cubics(0, 0, r, 0, 90).empty());

  // Control point distance for a quarter circle of radius 1, about 0.5523; it scales with the
  // radius.
  const double k = 4.0 / 3.0 * std::tan(M_PI / 8);
  // Around centre (10, 20) with radius 2 the arc starts at (12, 20) and ends at (10, 22), so a
  // positive sweep turns from +x towards +y.
  const auto q = cubic(arc_cubics(10, 20, 2, 0, 90).at(0));
  EXPECT_NEAR(q.c1x, 12, 1e-12);
  EXPECT_NEAR(q.c1y, 20 + 2 * k, 1e-12);
  EXPECT_NEAR(q.c2x, 10 + 2 * k, 1e-12);
  EXPECT_NEAR(q.c2y, 22, 1e-12);
  EXPECT_NEAR(q.x, 10, 1e-12);
  EXPECT_NEAR(q.y, 22, 1e-12);
  // The negative sweep mirrors this, ending at (0, -1) with its first control point on the
  // negative side too.
  const auto back = cubic(arc_cubics(0, 0, 1, 0, -90).at(0));
  EXPECT_NEAR(back.x, 0, 1e-12);
  EXPECT_NEAR(back.y, -1, 1e-12);
  EXPECT_NEAR(back.c1y, -k, 1e-12);
}

TEST(Shape, RoundedRectSegments) {
  const auto segs = rounded_rect_segs(Rect::from_xywh(0, 0, 100, 50), CornerRadii::all(10));
  // One move, four arcs, three lines and a close. The left side needs no line: the last arc ends
  // at (0, 40) and closing runs back to (0, 10).
  ASSERT_EQ(segs.size(), 9u);
  EXPECT_EQ(segs[0], PathSeg::move_to(0, 10));
  // Sine and cosine leave tiny residues where 0 is meant, so end points are rounded to nine
  // decimals before the exact comparison.
  const auto end_of = [](const PathSeg& s) {
    const auto c = cubic(s);
    return Point{std::round(c.x * 1e9) / 1e9, std::round(c.y * 1e9) / 1e9};
  };
  EXPECT_EQ(end_of(segs[1]), (Point{10, 0}));
  EXPECT_EQ(segs[2], PathSeg::line_to(90, 0));
  EXPECT_EQ(end_of(segs[3]), (Point{100, 10}));
  EXPECT_EQ(segs[4], PathSeg::line_to(100, 40));
  EXPECT_EQ(end_of(segs[5]), (Point{90, 50}));
  EXPECT_EQ(segs[6], PathSeg::line_to(10, 50));
  EXPECT_EQ(end_of(segs[7]), (Point{0, 40}));
  EXPECT_EQ(segs[8], PathSeg::close());

  // Square corners get no arcs, and oversized radii are fitted first.
  EXPECT_EQ(rounded_rect_segs(Rect::from_xywh(1, 2, 3, 4), CornerRadii{}),
            (std::vector<PathSeg>{PathSeg::move_to(1, 2), PathSeg::line_to(4, 2), PathSeg::line_to(4, 6),
                                  PathSeg::line_to(1, 6), PathSeg::close()}));
  // The radius of 15 is cut to 10 on a height of 20, hence the start at (0, 10).
  const auto fitted = rounded_rect_segs(Rect::from_xywh(0, 0, 100, 20), CornerRadii::all(15));
  EXPECT_EQ(fitted[0], PathSeg::move_to(0, 10));
  EXPECT_EQ(Shape::rounded_rect(Rect::from_xywh(0, 0, 100, 20), CornerRadii::all(15)), Shape::path(Path{fitted, false}));
}

TEST(Shape, BoundsAndTranslation) {
  // Bounds take in the control points, not just the curve: (-2, 5) and (3, 9) push the box to x
  // -2..4 and y 0..9.
  const Shape path = Shape::path(Path{{PathSeg::move_to(1, 1), PathSeg::cubic_to(-2, 5, 3, 9, 4, 0), PathSeg::close()}, false});
  EXPECT_EQ(path.bounds(), Rect::from_xywh(-2, 0, 6, 9));
  EXPECT_EQ(path.translated(1, -1).bounds(), Rect::from_xywh(-1, -1, 6, 9));
  // The end points may come in either order; the box still has a positive size.
  EXPECT_EQ(Shape::line({5, 6}, {1, 2}).bounds(), Rect::from_xywh(1, 2, 4, 4));
  EXPECT_EQ(Shape::polygon({}).bounds(), Rect{});
  // Moving an arc shifts its rectangle and leaves the angles alone.
  EXPECT_EQ(Shape::arc(Rect::from_xywh(1, 2, 3, 4), 0, 90).translated(1, 1),
            Shape::arc(Rect::from_xywh(2, 3, 3, 4), 0, 90));
  EXPECT_EQ(Shape::polygon({{0, 0}, {1, 1}}).translated(2, 3), Shape::polygon({{2, 3}, {3, 4}}));
  EXPECT_EQ(Shape::line({0, 0}, {1, 1}).translated(2, 3), Shape::line({2, 3}, {3, 4}));
  const Shape q = Shape::path(Path{{PathSeg::quad_to(1, 2, 3, 4)}, true});
  EXPECT_EQ(q.translated(1, 1), Shape::path(Path{{PathSeg::quad_to(2, 3, 4, 5)}, true}));
}

TEST(Shape, FontsAndAnchors) {
  using font_weight::from_css;
  // Weights go to the nearest hundred with halves rounding up, so 149 is Thin and 150 ExtraLight.
  // Values outside the scale take its nearest end, and NaN falls back to Regular.
  EXPECT_EQ(from_css(100), FontWeight::Thin);
  EXPECT_EQ(from_css(149), FontWeight::Thin);
  EXPECT_EQ(from_css(150), FontWeight::ExtraLight);
  EXPECT_EQ(from_css(450), FontWeight::Medium);
  EXPECT_EQ(from_css(0), FontWeight::Thin);
  EXPECT_EQ(from_css(5000), FontWeight::Black);
  EXPECT_EQ(from_css(std::nan("")), FontWeight::Regular);
  CanvasFont f;
  // A default font reports 0, meaning no weight was chosen, while a stored 6 stands for 700.
  EXPECT_EQ(f.css_weight(), 0u);
  EXPECT_FALSE(f.has_style());
  f.weight = 6;
  EXPECT_EQ(f.css_weight(), 700u);
  EXPECT_EQ(CanvasFont::families({"A B", "C"}).family_names(), (std::vector<std::string>{"A B", "C"}));
  // Either separator byte, 0x1e or 0x1f, splits the family string.
  EXPECT_EQ((CanvasFont{std::string("X\x1eY\x1fZ"), {}, 0}).family_names(), (std::vector<std::string>{"X", "Y", "Z"}));

  // The packed number is first * 4 + second: 6 is 1 * 4 + 2 and 9 is 2 * 4 + 1. Unpacking rounds
  // 5.6 to 6, limits the value to 0..11 and treats NaN as 0.
  EXPECT_EQ(TextAnchor::unpack(6), (TextAnchor{1, 2}));
  EXPECT_EQ(TextAnchor::unpack(5.6), (TextAnchor{1, 2}));
  EXPECT_EQ(TextAnchor::unpack(-3), (TextAnchor{0, 0}));
  EXPECT_EQ(TextAnchor::unpack(99), (TextAnchor{2, 3}));
  EXPECT_EQ(TextAnchor::unpack(std::nan("")), (TextAnchor{0, 0}));
  EXPECT_EQ((TextAnchor{2, 1}).pack(), 9);
}

TEST(Shape, PaintsResolveAndSample) {
  const Color red{1, 0, 0, 1}, blue{0, 0, 1, 1};
  const Palette light = Palette::light();
  Palette dark = Palette::dark_default();
  EXPECT_FALSE(Paint(red).is_dynamic());
  EXPECT_TRUE(Paint(Ink::adaptive(red, blue)).is_dynamic());
  LinearGradient g = LinearGradient::horizontal(red, blue);
  EXPECT_FALSE(Paint(g).is_dynamic());
  // A single palette-based stop makes the whole gradient dynamic.
  g.stops[1].ink = Ink::role(PaletteRole::Link, 0.25);
  EXPECT_TRUE(Paint(g).is_dynamic());
  const Paint resolved = Paint(g).resolve(dark);
  EXPECT_FALSE(resolved.is_dynamic());
  // The role's opacity is applied while resolving, so the result no longer needs the palette.
  EXPECT_EQ(std::get<LinearGradient>(resolved.value).stops[1].ink,
            Ink(dark.role(static_cast<std::uint8_t>(PaletteRole::Link)).with_alpha(0.25)));
  EXPECT_EQ(Paint(Ink::adaptive(red, blue)).resolve(dark), Paint(blue));
  EXPECT_EQ(Paint(Ink::adaptive(red, blue)).resolve(light), Paint(red));
  // An unknown role number falls back to the label colour.
  EXPECT_EQ(Ink(Ink::Role{200, std::nullopt}).resolve(light), light.role(static_cast<std::uint8_t>(PaletteRole::Label)));

  // Stops are spread evenly from 0 to 1; a lone colour sits at 0.
  EXPECT_EQ(ink_stops({red}).at(0).offset, 0);
  EXPECT_EQ(ink_stops({red, blue, red}).at(1).offset, 0.5);
  // The sweep starts at 90 degrees, so 270 is half a turn on and gives an even mix. -90 is the
  // same direction as 270.
  const ConicGradient conic{ink_stops({red, blue}), {0.5, 0.5}, 90};
  EXPECT_EQ(conic.color_at(90, light), red);
  EXPECT_EQ(conic.color_at(270, light), (Color{0.5, 0, 0.5, 1}));
  EXPECT_EQ(conic.color_at(-90, light), (Color{0.5, 0, 0.5, 1}));
  EXPECT_EQ(conic.color_at(std::nan(""), light), red);
  EXPECT_EQ(ConicGradient{}.color_at(10, light), Color::clear());
  // Offsets may not go backwards: 0.2 is raised to the 0.6 before it, NaN takes that value too,
  // and 7 is cut to 1.
  EXPECT_EQ(normalized_offsets({{0.6, red}, {0.2, red}, {std::nan(""), red}, {7, red}}),
            (std::vector<double>{0.6, 0.6, 0.6, 1}));
}

}  // namespace
