// Canvas painting off screen: shadows are blurred by their radius and drawn at their offset for
// every kind of drawing; a radius of 0 stays hard.
#include <gtest/gtest.h>

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "paint.hpp"

namespace qiv_toolkit_gtk::testing {
namespace {

using qiv_spec::DrawOp;
using qiv_spec::Shape;

const qiv_geometry::Color kShadow{1, 0, 0, 1};

DrawOp shadow(double dx, double dy, double blur) { return {DrawOp::Shadow{DrawOp::ShadowSpec{dx, dy, blur, kShadow}}}; }

// An ARGB image painted with `ops`; `setup` may scale the context or the surface first.
struct Canvas {
  cairo_surface_t* surface;
  int width, height;
  Canvas(int w, int h, const std::vector<DrawOp>& ops, const PaintResources& res = {},
         const std::function<void(cairo_t*, cairo_surface_t*)>& setup = {})
      : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h)), width(w), height(h) {
    if (setup) setup(nullptr, surface);
    cairo_t* cr = cairo_create(surface);
    if (setup) setup(cr, surface);
    paint_ops(cr, ops, res);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
  }
  ~Canvas() { cairo_surface_destroy(surface); }
  Canvas(const Canvas&) = delete;
  std::uint32_t at(int x, int y) const {
    auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface) +
                                                     y * cairo_image_surface_get_stride(surface));
    return row[x];
  }
  int red(int x, int y) const { return (at(x, y) >> 16) & 0xff; }
  int alpha(int x, int y) const { return at(x, y) >> 24; }
  // Pure shadow pixels: red with no blue (the drawings are blue).
  int shadow_at(int x, int y) const { return (at(x, y) & 0xff) == 0 ? red(x, y) : 0; }
};

TEST(GtkPaint, ABlurredShadowFallsOffGraduallyOutsideItsHardOutline) {
  // A blue 20 × 20 square at (10, 10); its shadow at (+40, +30) with radius 8 covers 50..70 × 40..60.
  std::vector<DrawOp> ops{shadow(40, 30, 8), DrawOp::fill(Shape::rect(10, 10, 20, 20), qiv_geometry::Color{0, 0, 1, 1})};
  Canvas c(120, 100, ops);
  // Across the right edge of the shadow (x = 70) along its middle row, the alpha falls steadily.
  int y = 50;
  EXPECT_GT(c.alpha(60, y), 240);
  EXPECT_NEAR(c.alpha(70, y), 128, 30);  // the edge of a blurred square is about half covered
  int previous = 256, distinct = 0;
  for (int x = 62; x <= 80; ++x) {
    int a = c.alpha(x, y);
    EXPECT_LE(a, previous) << x;
    if (a != previous && a > 0 && a < 255) ++distinct;
    previous = a;
  }
  EXPECT_GE(distinct, 6);  // a ramp, not a step
  EXPECT_EQ(c.alpha(80, y), 0);
  EXPECT_EQ(c.alpha(37, y), 0);  // nothing between the square and its shadow's blur
  // The square itself is drawn over its own place, unblurred.
  EXPECT_EQ(c.at(20, 20), 0xff0000ffu);
}

TEST(GtkPaint, AShadowIsCentredOnTheShapeMovedByItsOffsetAtEveryScale) {
  struct Case {
    std::string name;
    double scale;
    std::function<void(cairo_t*, cairo_surface_t*)> setup;
  } cases[] = {
      {"plain", 1, {}},
      {"scaled context", 2, [](cairo_t* cr, cairo_surface_t*) { if (cr) cairo_scale(cr, 2, 2); }},
      {"scaled surface", 2,
       [](cairo_t* cr, cairo_surface_t* s) {
         if (!cr) cairo_surface_set_device_scale(s, 2, 2);
       }},
  };
  for (const auto& k : cases) {
    std::vector<DrawOp> ops{shadow(40, 30, 6), DrawOp::fill(Shape::rect(10, 10, 20, 20), qiv_geometry::Color{0, 0, 1, 1})};
    int side = static_cast<int>(120 * k.scale);
    Canvas c(side, side, ops, {}, k.setup);
    double sum = 0, sx = 0, sy = 0;
    int spread_right = 0;
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) {
        double v = c.shadow_at(x, y);
        sum += v;
        sx += v * (x + 0.5);
        sy += v * (y + 0.5);
        if (v > 0) spread_right = std::max(spread_right, x);
      }
    ASSERT_GT(sum, 0) << k.name;
    EXPECT_NEAR(sx / sum, 60 * k.scale, 0.5) << k.name;
    EXPECT_NEAR(sy / sum, 50 * k.scale, 0.5) << k.name;
    // The blur reaches past the hard edge (x = 70) by a few standard deviations, scaled too.
    EXPECT_GT(spread_right, 72 * k.scale) << k.name;
    EXPECT_LT(spread_right, 82 * k.scale) << k.name;
  }
}

TEST(GtkPaint, RadiusZeroKeepsTheShadowHard) {
  std::vector<DrawOp> ops{shadow(40, 30, 0), DrawOp::fill(Shape::rect(10, 10, 20, 20), qiv_geometry::Color{0, 0, 1, 1})};
  Canvas c(120, 100, ops);
  EXPECT_EQ(c.at(50, 40), 0xffff0000u);
  EXPECT_EQ(c.at(69, 59), 0xffff0000u);
  EXPECT_EQ(c.alpha(70, 50), 0);
  EXPECT_EQ(c.alpha(49, 50), 0);
  // Clearing the shadow stops it for what follows.
  std::vector<DrawOp> cleared{shadow(40, 30, 4), DrawOp{DrawOp::Shadow{}},
                              DrawOp::fill(Shape::rect(10, 10, 20, 20), qiv_geometry::Color{0, 0, 1, 1})};
  Canvas d(120, 100, cleared);
  EXPECT_EQ(d.alpha(60, 50), 0);
}

TEST(GtkPaint, AStampCastsOneShadowUnderAllItsCopies) {
  // The second copy's shadow falls on the first copy, which stays on top of it.
  DrawOp stamp{DrawOp::Stamp{Shape::rect(0, 0, 10, 10), {{10, 10}, {14, 14}}, qiv_geometry::Color{0, 0, 1, 1}, std::nullopt}};
  for (double blur : {0.0, 2.0}) {
    Canvas c(60, 60, {shadow(-6, -6, blur), stamp});
    EXPECT_EQ(c.at(12, 12), 0xff0000ffu) << blur;
    EXPECT_GT(c.shadow_at(6, 6), 0) << blur;
  }
}

TEST(GtkPaint, StrokesTextImagesAndStampsCastBlurredShadowsToo) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 8, 8);
  gdk_pixbuf_fill(pixbuf, 0x0000ffff);
  PaintResources res;
  res.bitmaps[7] = pixbuf;
  qiv_spec::StrokeStyle style;
  style.width = 4;
  const qiv_geometry::Color blue{0, 0, 1, 1};
  struct Case {
    std::string name;
    DrawOp op;
  } cases[] = {
      {"stroke", DrawOp::stroke(Shape::rect(10, 10, 20, 20), style, blue)},
      {"text", {DrawOp::Text{"W", std::nullopt, 10, 10, 24, blue, {0, 1}}}},
      {"image", {DrawOp::Image{std::nullopt, qiv_geometry::Rect::from_xywh(10, 10, 20, 20), qiv_spec::BitmapId{7}, 1}}},
      {"stamp", {DrawOp::Stamp{Shape::rect(0, 0, 8, 8), {{10, 10}, {22, 22}}, blue, std::nullopt}}},
  };
  for (const auto& k : cases) {
    Canvas hard(120, 100, {shadow(40, 30, 0), k.op}, res);
    Canvas soft(120, 100, {shadow(40, 30, 8), k.op}, res);
    // Where the hard shadow lies, the blurred one does too; around it, only the blurred one.
    double hard_sum = 0, soft_sum = 0;
    int only_soft = 0;
    for (int y = 30; y < 100; ++y)
      for (int x = 45; x < 120; ++x) {
        hard_sum += hard.shadow_at(x, y);
        soft_sum += soft.shadow_at(x, y);
        only_soft += hard.alpha(x, y) == 0 && soft.shadow_at(x, y) > 0;
      }
    EXPECT_GT(hard_sum, 0) << k.name;
    EXPECT_NEAR(soft_sum / hard_sum, 1, 0.1) << k.name;  // blurring spreads the shadow, it keeps its ink
    EXPECT_GT(only_soft, 50) << k.name;
    // The drawing itself is not shadowed over: its own pixels stay blue.
    EXPECT_EQ(hard.shadow_at(12, 12), 0) << k.name;
  }
  g_object_unref(pixbuf);
}

TEST(GtkPaint, APathsEvenOddRuleDoesNotCarryOverToTheNextShape) {
  qiv_spec::Path square;
  square.even_odd = true;
  square.segs = {{qiv_spec::PathSeg::MoveTo{0, 0}}, {qiv_spec::PathSeg::LineTo{4, 0}}, {qiv_spec::PathSeg::LineTo{4, 4}},
                 {qiv_spec::PathSeg::Close{}}};
  // A pentagram: its centre is inside under the non-zero rule and outside under even-odd.
  std::vector<qiv_geometry::Point> star;
  for (int i = 0; i < 5; ++i) {
    double a = -std::numbers::pi / 2 + i * 4 * std::numbers::pi / 5;
    star.push_back({50 + 40 * std::cos(a), 50 + 40 * std::sin(a)});
  }
  const qiv_geometry::Color blue{0, 0, 1, 1};
  Canvas c(100, 100, {DrawOp::fill(Shape::path(square), blue), DrawOp::fill(Shape::polygon(star), blue)});
  EXPECT_EQ(c.at(50, 52), 0xff0000ffu);
}

TEST(GtkPaint, BlurAlphaKeepsAFlatImageFlatAwayFromItsEdgesAndIgnoresNoRadius) {
  std::vector<std::uint8_t> image(40 * 40, 200);
  blur_alpha(image.data(), 40, 40, 40, 0);
  EXPECT_EQ(image[20 * 40 + 20], 200);
  blur_alpha(image.data(), 40, 40, 40, 2);
  EXPECT_NEAR(image[20 * 40 + 20], 200, 1);
  EXPECT_LT(image[0], 100);  // a corner: three quarters of its neighbourhood lies outside
}

}  // namespace
}  // namespace qiv_toolkit_gtk::testing
