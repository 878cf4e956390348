/*
 * Pins down how Color parses, prints, converts between colour spaces, measures contrast and
 * interpolates. Exact equality is used where a result must be reproduced bit for bit, and
 * tolerances where a conversion rounds.
 */
#include "qiv_geometry/color.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace qiv_geometry {
namespace {

struct ParseCase {
  const char* text;
  std::optional<Color> want;
};

TEST(Color, ParseTable) {
  // Hex digits scale by their maximum, so a single 8 is 8/15 and the pair 80 is 128/255. Numeric
  // components outside 0 to 1 are clamped rather than rejected, even when they overflow a double,
  // while NaN and hexadecimal numbers are refused.
  const ParseCase cases[] = {
      {"#fff", Color{1, 1, 1, 1}},
      {"  #FFF\n", Color{1, 1, 1, 1}},
      {"#0008", Color{0, 0, 0, 8.0 / 15}},
      {"#12345", std::nullopt},
      {"#", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"0.5 0.5 0.5", Color{0.5, 0.5, 0.5, 1}},
      {"2 0 0", Color{1, 0, 0, 1}},
      {"-1 0 0 0.25", Color{0, 0, 0, 0.25}},
      {"0.5 0.5", std::nullopt},
      {"0 0 0 0 0", std::nullopt},
      {"0 0 red", std::nullopt},
      {"nan 0 0", std::nullopt},
      {"0x1 0 0", std::nullopt},
      {"1e999 1e-999 -1e999", Color{1, 0, 0, 1}},
      {"ff8000", Color{1, 128.0 / 255, 0, 1}},
      {"#FF800080", Color{1, 128.0 / 255, 0, 128.0 / 255}},
      {"#ggg", std::nullopt},
      {"# fff", std::nullopt},
      {"#1", std::nullopt},
  };
  for (const auto& c : cases) {
    // Adds the input text to a failure message, since the loop shares one assertion.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Color::parse(c.text), c.want);
  }
}

TEST(Color, HexAndDisplayForms) {
  // 0.5 * 255 is 127.5, which rounds up to 128, or 80 in hex. The alpha digits appear only when
  // the colour is not opaque.
  EXPECT_EQ(Color::rgba(1, 0.5, 0, 1).to_hex_string(), "#ff8000");
  EXPECT_EQ(Color::rgba(1, 0.5, 0, 0.5).to_hex_string(), "#ff800080");
  // Out-of-range channels print as the nearest bound and NaN as 0; alpha 1.5 counts as opaque, so
  // no alpha digits follow.
  EXPECT_EQ(Color::rgba(2, -1, NAN, 1.5).to_hex_string(), "#ff0000");
  EXPECT_EQ(Color::rgba(0.25, 0.5, 1, 0.75).to_string(), "0.25 0.5 1 0.75");
  for (const char* hex : {"#1c1c1e", "#00000000", "#abcdef12"})
    EXPECT_EQ(Color::parse(hex)->to_hex_string(), hex);
}

TEST(Color, LuminanceContrastAndFill) {
  EXPECT_DOUBLE_EQ(Color::white().luminance(), 1);
  // Contrast is (lighter + 0.05) / (darker + 0.05), here 1.05 / 0.05 = 21, whichever colour is the
  // receiver.
  EXPECT_DOUBLE_EQ(Color::black().contrast(Color::white()), 21);
  EXPECT_DOUBLE_EQ(Color::white().contrast(Color::black()), 21);
  EXPECT_EQ(Color::rgb(1, 1, 0).on_fill(), Color::black());
  EXPECT_EQ(Color::rgb(0, 0, 0.6).on_fill(), Color::white());
}

TEST(Color, LegibleOnStepsLightnessAway) {
  Color blue = Color::rgb(0, 0.2, 0.8);
  Color dark_bg = Color::rgb(28.0 / 255, 28.0 / 255, 30.0 / 255);
  // Guards the premise: a blue that was already legible would come back unchanged and the
  // lightness check below would fail.
  ASSERT_LT(blue.contrast(dark_bg), 4.5);
  Color lifted = blue.legible_on(dark_bg);
  EXPECT_GE(lifted.contrast(dark_bg), 4.5);
  EXPECT_GT(lifted.to_oklch().l, blue.to_oklch().l);
  // Only lightness is meant to move, so the hue may drift by no more than 2 degrees.
  EXPECT_NEAR(lifted.to_oklch().h, blue.to_oklch().h, 2);

  Color yellow = Color::rgba(1, 0.9, 0.2, 0.5);
  Color darkened = yellow.legible_on(Color::white());
  EXPECT_GE(darkened.contrast(Color::white()), 4.5);
  // Alpha passes through the adjustment untouched.
  EXPECT_EQ(darkened.a, 0.5);
  // Already legible: unchanged.
  EXPECT_EQ(Color::black().legible_on(Color::white()), Color::black());
  // Mid grey on mid grey cannot reach 4.5 without leaving the lightness range; it stops.
  Color g = Color::rgb(0.5, 0.5, 0.5).legible_on(Color::rgb(0.5, 0.5, 0.5));
  EXPECT_GE(g.to_oklch().l, 0);
  // The small excess allows for rounding in the OKLCH conversion of white.
  EXPECT_LE(g.to_oklch().l, 1.0001);
}

// Compares channel by channel with a tolerance, because the conversions do not reproduce doubles
// exactly.
void expect_near(const Color& x, const Color& y, double eps = 1e-9) {
  EXPECT_NEAR(x.r, y.r, eps);
  EXPECT_NEAR(x.g, y.g, eps);
  EXPECT_NEAR(x.b, y.b, eps);
  EXPECT_NEAR(x.a, y.a, eps);
}

TEST(Color, HslAndHsv) {
  expect_near(Color::hsl(0, 1, 0.5), Color::rgb(1, 0, 0));
  // Chroma is (1 - |2 * 0.25 - 1|) * 1 = 0.5 and the base is 0.25 - 0.5 / 2 = 0, leaving green at
  // 0.5.
  expect_near(Color::hsl(120, 1, 0.25), Color::rgb(0, 0.5, 0));
  // Negative hues wrap, so -120 is 240, pure blue.
  expect_near(Color::hsl(-120, 1, 0.5), Color::rgb(0, 0, 1));
  expect_near(Color::hsv(30, 1, 1), Color::rgb(1, 0.5, 0));
  expect_near(Color::hsva(300, 0.5, 0.8, 0.3), Color::rgba(0.8, 0.4, 0.8, 0.3));
  // The maximum is 0.6 and the minimum 0.2: lightness is 0.8 / 2 = 0.4, saturation 0.4 / 0.8 =
  // 0.5, and hue 60 * (4 + (0.2 - 0.4) / 0.4) = 210.
  Hsl h = Color::rgb(0.2, 0.4, 0.6).to_hsl();
  EXPECT_NEAR(h.h, 210, 1e-9);
  EXPECT_NEAR(h.s, 0.5, 1e-9);
  EXPECT_NEAR(h.l, 0.4, 1e-9);
  Hsv v = Color::rgb(0.2, 0.4, 0.6).to_hsv();
  EXPECT_NEAR(v.h, 210, 1e-9);
  // HSV divides the same 0.4 spread by the maximum, 0.6.
  EXPECT_NEAR(v.s, 2.0 / 3, 1e-9);
  EXPECT_NEAR(v.v, 0.6, 1e-9);
  // The grey has no saturation, so it must survive the round trip whatever hue is reported for it.
  for (Color c : {Color::rgb(0.1, 0.7, 0.3), Color::rgb(0.9, 0.1, 0.6), Color::rgb(0.5, 0.5, 0.5)}) {
    Hsl x = c.to_hsl();
    expect_near(Color::hsl(x.h, x.s, x.l), c);
    Hsv y = c.to_hsv();
    expect_near(Color::hsv(y.h, y.s, y.v), c);
  }
}

TEST(Color, LerpHslTakesTheShortArc) {
  // From 350 to 10 the short way is 20 degrees through 0, so the midpoint is red; the long way
  // would give cyan at 180.
  Color mid = Color::lerp_hsl(Color::hsl(350, 1, 0.5), Color::hsl(10, 1, 0.5), 0.5);
  expect_near(mid, Color::rgb(1, 0, 0));
  // Grey end keeps the other end's hue instead of sweeping through red.
  Hsl half = Color::lerp_hsl(Color::rgb(0.5, 0.5, 0.5), Color::hsl(240, 1, 0.5), 0.5).to_hsl();
  EXPECT_NEAR(half.h, 240, 1e-9);
}

TEST(Color, ClampedOklabConversionMatchesTheExactOneInGamut) {
  for (double r : {0.0, 0.001, 0.2, 0.5, 0.93, 1.0})
    for (double g : {0.0, 0.04, 0.6, 1.0})
      for (double b : {0.0, 0.3, 0.999}) {
        // Alpha is 0.5 to show that it is carried through and not reset to opaque.
        Color exact = Color::rgba(r, g, b, 0.5), fast = Color::from_oklab_clamped(exact.to_oklab());
        EXPECT_NEAR(fast.r, r, 1e-6);
        EXPECT_NEAR(fast.g, g, 1e-6);
        EXPECT_NEAR(fast.b, b, 1e-6);
        EXPECT_EQ(fast.a, 0.5);
      }
  // Out of gamut and not finite: clamped, NaN as 0.
  Color wild = Color::from_oklab_clamped({1.5, 0.4, -0.4, 2});
  // Comparisons with NaN are false, so this also fails on a NaN channel.
  for (double c : {wild.r, wild.g, wild.b, wild.a}) EXPECT_TRUE(c >= 0 && c <= 1);
  Color nan = Color::from_oklab_clamped({std::nan(""), 0, 0, std::nan("")});
  EXPECT_EQ(nan, Color::rgba(0, 0, 0, 0));
}

TEST(Color, OklabReferenceValues) {
  Oklab w = Color::white().to_oklab();
  EXPECT_NEAR(w.l, 1, 1e-4);
  EXPECT_NEAR(w.a, 0, 1e-4);
  EXPECT_NEAR(w.b, 0, 1e-4);
  Oklab red = Color::rgb(1, 0, 0).to_oklab();  // published OKLab of sRGB red
  EXPECT_NEAR(red.l, 0.62796, 1e-4);
  EXPECT_NEAR(red.a, 0.22486, 1e-4);
  EXPECT_NEAR(red.b, 0.12585, 1e-4);
  Oklch lch = Color::rgb(1, 0, 0).to_oklch();
  EXPECT_NEAR(lch.c, 0.25768, 1e-4);
  EXPECT_NEAR(lch.h, 29.23, 1e-2);
  // The last colour is dark enough to use the linear segment of the sRGB curve, which the brighter
  // ones miss.
  for (Color c : {Color::rgba(0.1, 0.7, 0.3, 0.4), Color::rgb(0.9, 0.1, 0.6), Color::rgb(0.01, 0.02, 0.0)}) {
    expect_near(Color::from_oklab(c.to_oklab()), c, 1e-7);
    Oklch p = c.to_oklch();
    expect_near(Color::oklch(p.l, p.c, p.h, p.alpha), c, 1e-7);
  }
}

TEST(Color, LerpIsExactAtTheEnds) {
  Color a = Color::rgba(0.1, 0.2, 0.3, 0.4), b = Color::rgba(0.9, 0.8, 0.7, 1);
  // Exact equality at both ends: a round trip through OKLab alone would only come close.
  EXPECT_EQ(Color::lerp(a, b, 0), a);
  EXPECT_EQ(Color::lerp(a, b, 1), b);
  Color m = Color::lerp(Color::black(), Color::white(), 0.5);
  // Black has OKLab lightness 0 and white 1, so 0.5 here shows that blending happens in OKLab and
  // not in sRGB.
  EXPECT_NEAR(m.to_oklab().l, 0.5, 1e-7);
  EXPECT_NEAR(m.a, 1, 1e-12);
}

}  // namespace
}  // namespace qiv_geometry
