/*
 * Checks how lists of drawing operations become flat wire data: records of nine numbers, an opcode
 * and eight arguments, with a side list of strings. Hand-written expected records are compared
 * with two encodings of the same operations, one with outlines as text and one with them in a
 * geometry list. Inks turn into colours during encoding, so the fixture fixes the current palette
 * before a test and restores it afterwards. The remaining tests call the number, opcode, colour,
 * key and path helpers directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "qiv_spec/wire.hpp"

using namespace qiv_spec;
using qiv_geometry::Rect;

namespace {

using Nums = std::vector<double>;
using Strs = std::vector<std::string>;

// Appends one expected record: the opcode, the given arguments, then zeros up to eight arguments.
// An empty list gives the code and eight zeros; more than eight arguments would break the record
// length.
void rec(Nums& out, OpCode code, std::initializer_list<double> args) {
  out.push_back(static_cast<double>(code));
  out.insert(out.end(), args.begin(), args.end());
  for (std::size_t i = args.size(); i < 8; ++i) out.push_back(0);
}

// Packed as 0xAARRGGBB. Wire numbers are doubles, which hold any 32-bit integer exactly, so these
// can be compared with equality.
constexpr double kRed = 0xFFFF0000u, kBlue = 0xFF0000FFu, kGreen = 0xFF00FF00u, kWhite = 0xFFFFFFFFu;

class Wire : public ::testing::Test {
protected:
  // Sets the light palette with a pure blue accent, so that adaptive and role inks encode to known
  // colours whatever palette was current before.
  void SetUp() override {
    saved_ = Palette::current();
    Palette p = Palette::light();
    p.colors[static_cast<std::size_t>(PaletteRole::Accent)] = {0, 0, 1, 1};
    Palette::set_current(p);
  }
  void TearDown() override { Palette::set_current(saved_); }
  Palette saved_;
};

// Uses the five segment kinds once each, and the even-odd rule, which path records carry as a 1.
// Flattened it is 3 + 3 + 5 + 7 + 1 = 19 numbers: a tag per segment, then its coordinates.
Path sample_path() {
  return Path{{PathSeg::move_to(0, 0), PathSeg::line_to(1, 2), PathSeg::quad_to(1, 2, 3, 4),
               PathSeg::cubic_to(1, 2, 3, 4, 5, 6.25), PathSeg::close()},
              true};
}

struct GoldenCase {
  const char* name;
  std::vector<DrawOp> ops;
  Nums numbers;
  Strs strings;
  // With a geometry list: the strings and geometry that differ (numbers are checked by hand).
  std::optional<Strs> geometry_strings;
  Nums geometry;
};

TEST_F(Wire, GoldenRecords) {
  const Shape poly = Shape::polygon({{0, 0}, {10, 0}, {5, 7.5}});
  const Shape path = Shape::path(sample_path());
  const Color red{1, 0, 0, 1}, blue{0, 0, 1, 1}, green{0, 1, 0, 1};
  CanvasFont font = CanvasFont::families({"Noto Sans", "Sans"});
  // The weight is stored as an enumerator in eight bits, which could not hold 700; the Font record
  // expected below carries the 700.
  font.weight = static_cast<std::uint8_t>(FontWeight::Bold);
  font.style = 1;
  StrokeStyle round_cap = StrokeStyle::plain(1);
  round_cap.cap = LineCap::Round;
  StrokeStyle dashed = StrokeStyle::dashed({2, 1.5}, 1);
  dashed.dash_phase = 0.5;
  dashed.join = LineJoin::Bevel;
  dashed.miter_limit = 4;

  std::vector<GoldenCase> cases;
  cases.push_back({"empty", {}, {}, {}, std::nullopt, {}});
  {
    GoldenCase c{"fill rect", {DrawOp::fill(Shape::rect(1, 2, 3, 4), red)}, {}, {}, std::nullopt, {}};
    rec(c.numbers, OpCode::RectFill, {1, 2, 3, 4, 0, 0, 0, kRed});
    cases.push_back(c);
  }
  {
    GoldenCase c{"stroke rect with the default style", {DrawOp::stroke(Shape::rect(1, 2, 3, 4), StrokeStyle::plain(2), blue)},
                 {}, {}, std::nullopt, {}};
    // A plain style needs no StrokeStyle record: the width travels as the seventh argument of the
    // shape's own record.
    rec(c.numbers, OpCode::RectStroke, {1, 2, 3, 4, 0, 0, 2, kBlue});
    cases.push_back(c);
  }
  {
    GoldenCase c{"rounded rect fill and stroke",
                 {DrawOp::fill(Shape::rounded(Rect::from_xywh(0, 0, 10, 20), 3), green),
                  DrawOp::stroke(Shape::rounded(Rect::from_xywh(0, 0, 10, 20), 3), StrokeStyle::plain(1.5), green)},
                 {}, {}, std::nullopt, {}};
    rec(c.numbers, OpCode::RoundedRectFill, {0, 0, 10, 20, 3, 0, 0, kGreen});
    rec(c.numbers, OpCode::RoundedRectStroke, {0, 0, 10, 20, 3, 0, 1.5, kGreen});
    cases.push_back(c);
  }
  {
    GoldenCase c{"dashed ellipse", {DrawOp::stroke(Shape::ellipse(Rect::from_xywh(0, 0, 5, 6)), dashed, red)},
                 {}, {"2 1.5"}, std::nullopt, {}};
    // The style goes out before the stroke that uses it: cap, join, miter limit, dash phase and
    // dash count. The dash lengths themselves are in the strings.
    rec(c.numbers, OpCode::StrokeStyle, {0, 2, 4, 0.5, 2});
    rec(c.numbers, OpCode::EllipseStroke, {0, 0, 5, 6, 0, 0, 1, kRed});
    cases.push_back(c);
  }
  {
    GoldenCase c{"round caps without dashes, filled ellipse",
                 {DrawOp::stroke(Shape::rect(0, 0, 1, 1), round_cap, red),
                  DrawOp::fill(Shape::ellipse(Rect::from_xywh(1, 1, 2, 2)), red)},
                 {}, {""}, std::nullopt, {}};
    rec(c.numbers, OpCode::StrokeStyle, {1, 0, 10, 0, 0});
    rec(c.numbers, OpCode::RectStroke, {0, 0, 1, 1, 0, 0, 1, kRed});
    rec(c.numbers, OpCode::EllipseFill, {1, 1, 2, 2, 0, 0, 0, kRed});
    cases.push_back(c);
  }
  {
    GoldenCase c{"arc and line share fill and stroke codes",
                 {DrawOp::fill(Shape::arc(Rect::from_xywh(0, 0, 8, 8), 90, -45), red),
                  DrawOp::stroke(Shape::arc(Rect::from_xywh(0, 0, 8, 8), 90, -45), StrokeStyle::plain(2), red),
                  DrawOp::fill(Shape::line({1, 2}, {3, 4}), red),
                  DrawOp::stroke(Shape::line({1, 2}, {3, 4}), StrokeStyle::plain(3), red)},
                 {}, {}, std::nullopt, {}};
    rec(c.numbers, OpCode::Arc, {0, 0, 8, 8, 90, -45, 0, kRed});
    rec(c.numbers, OpCode::Arc, {0, 0, 8, 8, 90, -45, 2, kRed});
    rec(c.numbers, OpCode::Line, {1, 2, 3, 4, 0, 0, 0, kRed});
    rec(c.numbers, OpCode::Line, {1, 2, 3, 4, 0, 0, 3, kRed});
    cases.push_back(c);
  }
  {
    DrawOp::Text styled{"hi", font, 10, 20, 14, Color{0.5, 0.5, 0.5, 1}, {1, 2}};
    DrawOp::Text bare{"plain", CanvasFont{}, 1, 2, 9, Color{0, 0, 0, 0.5}, {}};
    GoldenCase c{"text with and without a font", {{styled}, {bare}}, {}, {"Noto Sans, Sans", "hi", "plain"},
                 std::nullopt, {}};
    rec(c.numbers, OpCode::Font, {700, 1});
    // 0.5 x 255 = 127.5 is cut to 127, hence the 7F channels. The trailing pair {1, 2} arrives
    // packed as the single number 6, and the text with the default font gets no Font record.
    rec(c.numbers, OpCode::Text, {10, 20, 0, 0, 14, 6, 0, 0xFF7F7F7Fu});
    rec(c.numbers, OpCode::Text, {1, 2, 0, 0, 9, 0, 0, 0x7F000000u});
    cases.push_back(c);
  }
  {
    // With a geometry list the string entries stay in place but are emptied. The polygon takes
    // numbers 0 to 5 of that list and the path the 19 after it.
    GoldenCase c{"polygon and path", {DrawOp::fill(poly, red), DrawOp::stroke(path, StrokeStyle::plain(2), blue)},
                 {}, {"0,0 10,0 5,7.5", "M 0 0 L 1 2 Q 1 2 3 4 C 1 2 3 4 5 6.25 Z"}, Strs{"", ""},
                 {0, 0, 10, 0, 5, 7.5, 0, 0, 0, 1, 1, 2, 2, 1, 2, 3, 4, 3, 1, 2, 3, 4, 5, 6.25, 4}};
    rec(c.numbers, OpCode::PolygonFill, {geometry_key(poly), 0, 0, 0, 0, 0, 0, kRed});
    rec(c.numbers, OpCode::PathStroke, {geometry_key(path), 0, 0, 0, 0, 1, 2, kBlue});
    cases.push_back(c);
  }
  {
    // Stop offsets are kept in 0..1 and may not fall: after 0.5, -1 is raised to 0.5, 2 is cut to
    // 1, and NaN takes the previous 1.
    RadialGradient radial{{{0.5, Ink(red)}, {-1, Ink(blue)}, {2, Ink(green)}, {std::nan(""), Ink(red)}}, {0.5, 0.25}, 0.75};
    ConicGradient conic{ink_stops({red, blue, green}), {0.5, 0.5}, 30};
    GoldenCase c{"gradients",
                 {DrawOp::fill(Shape::rect(0, 0, 4, 4), LinearGradient::horizontal(red, blue)),
                  DrawOp::fill(Shape::rect(0, 0, 4, 4), radial), DrawOp::fill(Shape::rect(0, 0, 4, 4), conic)},
                 {}, {"0,ffff0000 1,ff0000ff", "0.5,ffff0000 0.5,ff0000ff 1,ff00ff00 1,ffff0000",
                      "0,ffff0000 0.5,ff0000ff 1,ff00ff00"},
                 std::nullopt, {}};
    rec(c.numbers, OpCode::Gradient, {0, 0.5, 1, 0.5, 2, 0});
    rec(c.numbers, OpCode::RectFill, {0, 0, 4, 4, 0, 0, 0, kWhite});
    rec(c.numbers, OpCode::Gradient, {0.5, 0.25, 0.75, 0, 4, 1});
    rec(c.numbers, OpCode::RectFill, {0, 0, 4, 4, 0, 0, 0, kWhite});
    rec(c.numbers, OpCode::Gradient, {0.5, 0.5, 30, 0, 3, 2});
    rec(c.numbers, OpCode::RectFill, {0, 0, 4, 4, 0, 0, 0, kWhite});
    cases.push_back(c);
  }
  {
    const Shape dot = Shape::ellipse(Rect::from_xywh(-1, -1, 2, 2));
    // The first stamp has no points and must leave nothing behind, neither records nor strings,
    // although it has a gradient and a dashed style.
    GoldenCase c{"stamps",
                 {{DrawOp::Stamp{dot, {}, LinearGradient::vertical(red, blue), dashed}},
                  {DrawOp::Stamp{dot, {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}}, Ink::role(PaletteRole::Accent, 0.5), std::nullopt}},
                  {DrawOp::Stamp{dot, {{1, 1}}, LinearGradient::vertical(red, blue), dashed}}},
                 {}, {"0,ffff0000 1,ff0000ff", "2 1.5"}, std::nullopt, {}};
    // Five points are announced, then packed four to a record: 1 to 8 fill the first, 9 and 10
    // leave the second padded with zeros. The dot's own record follows them.
    rec(c.numbers, OpCode::StampHeader, {5});
    rec(c.numbers, OpCode::StampPoints, {1, 2, 3, 4, 5, 6, 7, 8});
    rec(c.numbers, OpCode::StampPoints, {9, 10});
    rec(c.numbers, OpCode::EllipseFill, {-1, -1, 2, 2, 0, 0, 0, 0x7F0000FFu});
    rec(c.numbers, OpCode::Gradient, {0.5, 0, 0.5, 1, 2, 0});
    rec(c.numbers, OpCode::StampHeader, {1});
    rec(c.numbers, OpCode::StampPoints, {1, 1});
    rec(c.numbers, OpCode::StrokeStyle, {0, 2, 4, 0.5, 2});
    rec(c.numbers, OpCode::EllipseStroke, {-1, -1, 2, 2, 0, 0, 1, kWhite});
    cases.push_back(c);
  }
  {
    GoldenCase c{"images",
                 {{DrawOp::Image{Rect::from_xywh(1, 2, 3, 4), Rect::from_xywh(5, 6, 7, 8), BitmapId{42}, 0.5}},
                  {DrawOp::Image{std::nullopt, Rect::from_xywh(0, 0, 1, 1), BitmapId{7}, 1}}},
                 {}, {}, std::nullopt, {}};
    rec(c.numbers, OpCode::ImageSource, {1, 2, 3, 4});
    rec(c.numbers, OpCode::Image, {5, 6, 7, 8, 42, 0.5});
    rec(c.numbers, OpCode::Image, {0, 0, 1, 1, 7, 1});
    cases.push_back(c);
  }
  {
    GoldenCase c{"clips",
                 {DrawOp::clip(Shape::rect(1, 2, 3, 4)), DrawOp::clip(Shape::line({5, 6}, {1, 2})),
                  DrawOp::clip(Shape::arc(Rect::from_xywh(0, 0, 9, 9), 0, 90)),
                  DrawOp::clip(Shape::rounded(Rect::from_xywh(0, 0, 9, 9), 2)),
                  DrawOp::clip(Shape::ellipse(Rect::from_xywh(0, 0, 9, 8))), DrawOp::clip(path), DrawOp::clip(poly)},
                 {}, {"M 0 0 L 1 2 Q 1 2 3 4 C 1 2 3 4 5 6.25 Z", "0,0 10,0 5,7.5"}, Strs{"", ""},
                 {0, 0, 0, 1, 1, 2, 2, 1, 2, 3, 4, 3, 1, 2, 3, 4, 5, 6.25, 4, 0, 0, 10, 0, 5, 7.5}};
    rec(c.numbers, OpCode::Clip, {1, 2, 3, 4, 0, 0});
    // A line clips to its bounding box: (5, 6) and (1, 2) give origin (1, 2) and size 4 by 4. The
    // arc below likewise clips to its whole rectangle.
    rec(c.numbers, OpCode::Clip, {1, 2, 4, 4, 0, 0});
    rec(c.numbers, OpCode::Clip, {0, 0, 9, 9, 0, 0});
    rec(c.numbers, OpCode::Clip, {0, 0, 9, 9, 2, 1});
    rec(c.numbers, OpCode::Clip, {0, 0, 9, 8, 0, 2});
    // The last argument names the clip shape, 3 for a path and 4 for a polygon; the comparison
    // below relies on that to find clips with geometry.
    rec(c.numbers, OpCode::Clip, {geometry_key(path), 0, 0, 0, 1, 3});
    rec(c.numbers, OpCode::Clip, {geometry_key(poly), 0, 0, 0, 0, 4});
    cases.push_back(c);
  }
  {
    GoldenCase c{"state records",
                 {{DrawOp::Shadow{DrawOp::ShadowSpec{1, 2, -3, Ink::adaptive(red, blue)}}}, {DrawOp::Shadow{}},
                  DrawOp::blend(BlendMode::Erase), DrawOp::save(), DrawOp::restore(),
                  DrawOp::concat({1, 2, 3, 4, 5, 6}), {DrawOp::ShapeFill{Shape::rect(0, 0, 1, 1), red}}},
                 {}, {}, std::nullopt, {}};
    // The negative third value is raised to 0, and the adaptive ink takes its first colour because
    // the palette is light.
    rec(c.numbers, OpCode::Shadow, {1, 2, 0, 0, 0, 0, 0, kRed});
    rec(c.numbers, OpCode::Shadow, {});
    rec(c.numbers, OpCode::Blend, {7});
    rec(c.numbers, OpCode::Save, {});
    rec(c.numbers, OpCode::Restore, {});
    rec(c.numbers, OpCode::Transform, {1, 2, 3, 4, 5, 6});
    rec(c.numbers, OpCode::RectFill, {0, 0, 1, 1, 0, 0, 0, kRed});
    cases.push_back(c);
  }

  for (const auto& c : cases) {
    const EncodedOps plain = encode_ops(c.ops);
    EXPECT_EQ(plain.numbers, c.numbers) << c.name;
    EXPECT_EQ(plain.strings, c.strings) << c.name;
    EXPECT_TRUE(plain.geometry.empty()) << c.name;
    EXPECT_EQ(plain.numbers.size() % kRecordSize, 0u) << c.name;

    const EncodedOps geo = encode_ops_with_geometry(c.ops);
    EXPECT_EQ(geo.strings, c.geometry_strings.value_or(c.strings)) << c.name;
    EXPECT_EQ(geo.geometry, c.geometry) << c.name;
    // Only the start and count of geometry records change.
    ASSERT_EQ(geo.numbers.size(), plain.numbers.size()) << c.name;
    // Geometry numbers used so far. Records must claim consecutive ranges, so a start has to equal
    // the sum of the counts before it: in the polygon and path case 0, then 6.
    std::size_t offset = 0;
    for (std::size_t r = 0; r < geo.numbers.size(); r += kRecordSize) {
      const auto code = op_code::from_wire(geo.numbers[r]);
      ASSERT_TRUE(code.has_value());
      const bool geometric = *code == OpCode::PolygonFill || *code == OpCode::PolygonStroke ||
                             *code == OpCode::PathFill || *code == OpCode::PathStroke ||
                             (*code == OpCode::Clip && geo.numbers[r + 6] >= 3);
      for (std::size_t k = 0; k < kRecordSize; ++k) {
        // Positions 2 and 3 hold start and count, which the plain encoding leaves at 0.
        if (geometric && (k == 2 || k == 3)) continue;
        EXPECT_EQ(geo.numbers[r + k], plain.numbers[r + k]) << c.name << " record " << r / kRecordSize;
      }
      if (geometric) {
        EXPECT_EQ(geo.numbers[r + 2], static_cast<double>(offset)) << c.name;
        offset += static_cast<std::size_t>(geo.numbers[r + 3]);
      }
    }
    EXPECT_EQ(offset, c.geometry.size()) << c.name;
  }
}

TEST_F(Wire, InksFollowThePalette) {
  const std::vector<DrawOp> ops = {DrawOp::fill(Shape::rect(0, 0, 1, 1), Ink::adaptive({1, 0, 0, 1}, {0, 1, 0, 1})),
                                   DrawOp::fill(Shape::rect(0, 0, 1, 1), Ink::role(PaletteRole::Accent))};
  EXPECT_EQ(encode_ops(ops).numbers[8], kRed);
  EXPECT_EQ(encode_ops(ops).numbers[17], kBlue);
  Palette dark = Palette::dark_default();
  dark.colors[0] = {1, 1, 0, 1};
  // The same operations are encoded again without being rebuilt, so inks have to be resolved
  // during encoding and not when the operation is made.
  Palette::set_current(dark);
  EXPECT_EQ(encode_ops(ops).numbers[8], kGreen);
  EXPECT_EQ(encode_ops(ops).numbers[17], 0xFFFFFF00u);
}

TEST(WireNumbers, PushWireNum) {
  // At most six decimals with trailing zeros dropped, and no negative zero: -0.0000004 becomes 0.
  // Between 8999999999.5 and 9e9 the exponent form takes over, and NaN loses its sign.
  const std::vector<std::pair<double, const char*>> cases = {
      {1.5, "1.5"}, {2, "2"}, {0.25, "0.25"}, {0.0000004, "0"}, {-3.1, "-3.1"}, {0.05, "0.05"},
      {0.000001, "0.000001"}, {-0.0, "0"}, {-0.0000004, "0"}, {1.0000004, "1"}, {-1.25, "-1.25"},
      {123456.5, "123456.5"}, {8999999999.5, "8999999999.5"}, {9e9, "9e+09"}, {1e300, "1e+300"},
      {-2.5e20, "-2.5e+20"}, {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"}, {std::nan(""), "nan"}, {-std::nan(""), "nan"},
  };
  for (const auto& [v, want] : cases) {
    std::string out = "x";
    push_wire_num(out, v);
    EXPECT_EQ(out, std::string("x") + want) << v;
  }
}

TEST(WireNumbers, OpCodeFromWire) {
  EXPECT_EQ(op_code::from_wire(25), OpCode::Blend);
  EXPECT_EQ(op_code::from_wire(0), OpCode::RectFill);
  // Fractions, values outside 0..25, NaN and infinity have no opcode. Converting NaN or a double
  // beyond the integer's range is undefined in C++, so the check has to come before the
  // conversion.
  for (double bad : {26.0, -1.0, 2.5, std::nan(""), std::numeric_limits<double>::infinity(), 1e300}) {
    EXPECT_EQ(op_code::from_wire(bad), std::nullopt) << bad;
  }
}

TEST(WireNumbers, ColoursClampAndTruncate) {
  EXPECT_EQ(wire_color({1, 0.5, 0, 1}), 0xFFFF7F00u);
  // 0.999 x 255 = 254.7 is cut to 254 (FE), not rounded up; channels are clamped first and NaN
  // counts as 0.
  EXPECT_EQ(wire_color({2, -1, std::nan(""), 0.999}), 0xFEFF0000u);
}

TEST(WireNumbers, GeometryKeys) {
  const Shape a = Shape::polygon({{0, 0}, {1, 2}});
  // 0 is the answer for shapes without geometry, such as the rect and line below, so a polygon's
  // key has to differ from it.
  EXPECT_NE(geometry_key(a), 0);
  EXPECT_EQ(geometry_key(a), geometry_key(Shape::polygon({{-0.0, 0}, {1, 2}})));  // equal shapes, equal keys
  EXPECT_NE(geometry_key(a), geometry_key(Shape::polygon({{0, 0}, {2, 1}})));
  Path p{{PathSeg::move_to(0, 0), PathSeg::line_to(1, 2)}, false};
  const double open = geometry_key(Shape::path(p));
  p.even_odd = true;
  EXPECT_NE(open, geometry_key(Shape::path(p)));
  // Same coordinates, different segment kind: the kind has to enter the key too.
  EXPECT_NE(geometry_key(Shape::path(Path{{PathSeg::line_to(0, 0)}, false})),
            geometry_key(Shape::path(Path{{PathSeg::move_to(0, 0)}, false})));
  // Below this bound a double holds integers exactly, so the key survives as a wire number.
  EXPECT_LT(open, 9007199254740992.0);  // 53 bits
  EXPECT_EQ(geometry_key(Shape::rect(0, 0, 1, 1)), 0);
  EXPECT_EQ(geometry_key(Shape::line({0, 0}, {1, 1})), 0);
}

TEST(WireNumbers, PathAndPointTexts) {
  EXPECT_EQ(encode_points(std::vector<Point>{}), "");
  EXPECT_EQ(encode_points(std::vector<Point>{{-0.5, 1e-7}}), "-0.5,0");
  EXPECT_EQ(encode_path(Path{}), "");
  // Segments are written as they come; a close ahead of the first move is neither dropped nor
  // moved.
  EXPECT_EQ(encode_path(Path{{PathSeg::close(), PathSeg::move_to(1.25, -2)}, false}), "Z M 1.25 -2");
}

}  // namespace
