// Colour: parsing and printing, contrast, HSL/HSV, OKLab/OKLCH.
#include "qiv_geometry/color.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <numbers>
#include <ostream>

#include "number_text.hpp"

namespace qiv_geometry {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// The -1 for a non-digit is what parse() tests to choose between the hex and the number form.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// NaN counts as 0 so that printing never sees it.
double clamp01(double v) { return v >= 1 ? 1 : (v > 0 ? v : 0); }

// Expects hex digits only, without the "#"; parse() has checked this. A short digit divided by 15
// equals the doubled digit divided by 255: "8" gives 8/15, the same as 0x88 = 136/255.
std::optional<Color> parse_hex(std::string_view h) {
  double c[4] = {0, 0, 0, 1};
  switch (h.size()) {
    case 3:
    case 4:
      for (std::size_t i = 0; i < h.size(); ++i) c[i] = hex_value(h[i]) / 15.0;
      break;
    case 6:
    case 8:
      for (std::size_t i = 0; i < h.size() / 2; ++i)
        c[i] = (hex_value(h[2 * i]) * 16 + hex_value(h[2 * i + 1])) / 255.0;
      break;
    default:
      return std::nullopt;
  }
  return Color{c[0], c[1], c[2], c[3]};
}

// from_chars takes no leading "+", so one is stripped here, and "+-1" is refused rather than read
// as -1. The whole word must be consumed, so "1x" fails.
std::optional<double> parse_number(std::string_view word) {
  if (!word.empty() && word.front() == '+') {
    word.remove_prefix(1);
    if (!word.empty() && word.front() == '-') return std::nullopt;
  }
  if (word.empty()) return std::nullopt;
  double v = 0;
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
  if (end != word.data() + word.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Too large or too small to represent: after clamping only the side matters.
    bool tiny = word.find("e-") != std::string_view::npos || word.find("E-") != std::string_view::npos;
    // "1e999" gives 1, while "-1e999" and "1e-999" give 0.
    return tiny || word.front() == '-' ? 0.0 : 1.0;
  }
  if (ec != std::errc{} || std::isnan(v)) return std::nullopt;
  return v;
}

std::optional<Color> parse_numbers(std::string_view s) {
  double c[4] = {0, 0, 0, 1};
  int count = 0;
  while (true) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    if (s.empty()) break;
    std::size_t n = 0;
    while (n < s.size() && !is_space(s[n])) ++n;
    // A fifth word makes the whole text invalid.
    if (count == 4) return std::nullopt;
    auto v = parse_number(s.substr(0, n));
    if (!v) return std::nullopt;
    c[count++] = clamp01(*v);
    s.remove_prefix(n);
  }
  // With exactly three numbers the alpha keeps its initial 1.
  if (count < 3) return std::nullopt;
  return Color{c[0], c[1], c[2], c[3]};
}

double linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

// Sign-preserving so that colours outside the sRGB gamut survive a round trip.
double to_linear(double c) { return c < 0 ? -linear(-c) : linear(c); }
// Inverse of to_linear(): the curve is applied to the magnitude and the sign put back, because
// pow() of a negative base with a fractional exponent is NaN.
double from_linear(double c) {
  double m = std::abs(c);
  double e = m <= 0.0031308 ? m * 12.92 : 1.055 * std::pow(m, 1 / 2.4) - 0.055;
  return c < 0 ? -e : e;
}

// Brings a hue into [0, 360): -30 becomes 330, and infinities and NaN become 0. The last test is
// needed because adding 360 to a tiny negative such as -1e-20 rounds to exactly 360.
double wrap_hue(double h) {
  if (!std::isfinite(h)) return 0;
  h = std::fmod(h, 360.0);
  if (h < 0) h += 360;
  return h >= 360 ? 0 : h;
}

Color clamped(const Color& c) { return {clamp01(c.r), clamp01(c.g), clamp01(c.b), clamp01(c.a)}; }

// Hue in degrees and chroma of r, g, b, shared by HSL and HSV.
struct HueChroma {
  double hue, max, min;
};
HueChroma hue_of(double r, double g, double b) {
  double max = std::max({r, g, b}), min = std::min({r, g, b});
  double d = max - min, h = 0;
  if (d > 0) {
    // In the red sector the quotient runs from -1 to 1, so the hue can be negative until
    // wrap_hue() below. Magenta (1, 0, 1) gives -60, returned as 300.
    if (max == r) h = 60 * std::fmod((g - b) / d, 6.0);
    else if (max == g) h = 60 * ((b - r) / d + 2);
    else h = 60 * ((r - g) / d + 4);
  }
  return {wrap_hue(h), max, min};
}

// Builds r, g, b from hue, chroma and the amount added to every channel.
Color from_hue(double h, double chroma, double m, double a) {
  // Now in [0, 6): the integer part picks the sector in the switch.
  h = wrap_hue(h) / 60;
  // The middle channel rises and falls between 0 and the chroma. Hue 30 gives h = 0.5 and x = half
  // the chroma, so red is full and green is half.
  double x = chroma * (1 - std::abs(std::fmod(h, 2.0) - 1));
  double r = 0, g = 0, b = 0;
  switch (static_cast<int>(h)) {
    case 0: r = chroma, g = x; break;
    case 1: r = x, g = chroma; break;
    case 2: g = chroma, b = x; break;
    case 3: g = x, b = chroma; break;
    case 4: r = x, b = chroma; break;
    default: r = chroma, b = x; break;
  }
  return {r + m, g + m, b + m, a};
}

}  // namespace

std::optional<Color> Color::parse(std::string_view text) {
  std::string_view s = trim(text);
  std::string_view hex = s;
  if (!hex.empty() && hex.front() == '#') hex.remove_prefix(1);
  // Hex is tried first, so "123" is a three-digit hex colour, and "12345" fails for its length
  // without being tried as a number. Text with a dot or inner space goes to parse_numbers() with
  // any "#" still attached, which makes "#0.1 0.2 0.3" invalid.
  if (!hex.empty() && std::all_of(hex.begin(), hex.end(), [](char c) { return hex_value(c) >= 0; }))
    return parse_hex(hex);
  return parse_numbers(s);
}

std::string Color::to_hex_string() const {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out = "#";
  auto put = [&](double v) {
    // Clamping keeps the byte in 0..255 and both digit lookups in range. 0.5 becomes 127.5, rounds
    // to 128 and prints as "80".
    int byte = static_cast<int>(std::lround(clamp01(v) * 255));
    out += digits[byte >> 4];
    out += digits[byte & 15];
  };
  put(r), put(g), put(b);
  // Written as a negation so that a NaN alpha is printed too, as "00". An alpha of 0.999 still
  // yields eight digits, ending in "ff".
  if (!(a >= 1)) put(a);
  return out;
}

std::string Color::to_string() const {
  std::string out;
  for (double v : {r, g, b, a}) {
    if (!out.empty()) out += ' ';
    detail::append_number(out, v);
  }
  return out;
}

std::ostream& operator<<(std::ostream& out, const Color& c) { return out << c.to_string(); }

double Color::luminance() const { return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b); }

double Color::contrast(const Color& other) const {
  double l1 = luminance(), l2 = other.luminance();
  // The larger luminance goes on top, so the order of the two colours does not matter. White
  // against black is 1.05 / 0.05 = 21.
  return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
}

Color Color::on_fill() const { return contrast(black()) >= contrast(white()) ? black() : white(); }

Color Color::legible_on(const Color& background) const {
  // Lightens on dark backgrounds and darkens on light ones. Black and white contrast equally with
  // a luminance of about 0.179, so 0.18 picks the side with more room.
  const double step = background.luminance() < 0.18 ? 0.01 : -0.01;
  Oklch lch = to_oklch();
  Color current = *this;
  // Bounded by the lightness range: at most ~100 steps.
  while (current.contrast(background) < 4.5) {
    double next = lch.l + step;
    // At the end of the lightness range the last colour tried is returned, even if it is still
    // under 4.5:1.
    if (!(next >= 0 && next <= 1)) break;
    lch.l = next;
    // Each step starts from the unclamped lch, so clamping one candidate does not shift the hue or
    // chroma of the next.
    current = clamped(oklch(lch.l, lch.c, lch.h, lch.alpha));
  }
  return current;
}

Hsl Color::to_hsl() const {
  auto [h, max, min] = hue_of(r, g, b);
  double l = (max + min) / 2, d = max - min;
  // The test for d == 0 also avoids 0 / 0 for black and white. For (1, 0.5, 0.5), l is 0.75 and d
  // is 0.5, so s = 0.5 / 0.5 = 1.
  double s = d == 0 ? 0 : d / (1 - std::abs(2 * l - 1));
  return {h, s, l, a};
}

Color Color::hsl(double h, double s, double l) { return hsla(h, s, l, 1); }

Color Color::hsla(double h, double s, double l, double a) {
  // Undoes the saturation formula of to_hsl(): s = 1 and l = 0.75 give chroma 0.5 and a base of
  // 0.5, hence channels between 0.5 and 1.
  double chroma = (1 - std::abs(2 * l - 1)) * s;
  return from_hue(h, chroma, l - chroma / 2, a);
}

Hsv Color::to_hsv() const {
  auto [h, max, min] = hue_of(r, g, b);
  // Black has max 0 and gets saturation 0 instead of a division by zero.
  return {h, max == 0 ? 0 : (max - min) / max, max, a};
}

Color Color::hsv(double h, double s, double v) { return hsva(h, s, v, 1); }

Color Color::hsva(double h, double s, double v, double a) {
  double chroma = v * s;
  return from_hue(h, chroma, v - chroma, a);
}

Color Color::lerp_hsl(const Color& from, const Color& to, double t) {
  Hsl x = from.to_hsl(), y = to.to_hsl();
  // A grey has no hue of its own: borrow the other end's so the sweep stays on one hue.
  if (x.s == 0) x.h = y.h;
  if (y.s == 0) y.h = x.h;
  // From 350 to 10 the difference is -340, which becomes +20. Halfway is then 360, which
  // from_hue() wraps to 0.
  double dh = y.h - x.h;
  if (dh > 180) dh -= 360;
  if (dh < -180) dh += 360;
  auto mix = [t](double p, double q) { return p + (q - p) * t; };
  return hsla(x.h + dh * t, mix(x.s, y.s), mix(x.l, y.l), mix(x.a, y.a));
}

namespace {

using Mat3 = std::array<std::array<double, 3>, 3>;

// Ottosson's OKLab matrices (linear sRGB -> LMS, cube-rooted LMS -> Lab).
constexpr Mat3 kToLms = {{{0.4122214708, 0.5363325363, 0.0514459929},
                          {0.2119034982, 0.6806995451, 0.1073969566},
                          {0.0883024619, 0.2817188376, 0.6299787005}}};
constexpr Mat3 kToLab = {{{0.2104542553, 0.7936177850, -0.0040720468},
                          {1.9779984951, -2.4285922050, 0.4505937099},
                          {0.0259040371, 0.7827717662, -0.8086757660}}};

// The published inverses carry only ten digits; exact inverses make round trips exact.
constexpr Mat3 inverse(const Mat3& m) {
  double a = m[0][0], b = m[0][1], c = m[0][2], d = m[1][0], e = m[1][1], f = m[1][2], g = m[2][0],
         h = m[2][1], i = m[2][2];
  double A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
  double det = a * A + b * B + c * C;
  return {{{A / det, -(b * i - c * h) / det, (b * f - c * e) / det},
           {B / det, (a * i - c * g) / det, -(a * f - c * d) / det},
           {C / det, -(a * h - b * g) / det, (a * e - b * d) / det}}};
}
// Derived at compile time, so an edit to a forward matrix carries over to its inverse.
constexpr Mat3 kFromLab = inverse(kToLab);
constexpr Mat3 kFromLms = inverse(kToLms);

std::array<double, 3> mul(const Mat3& m, double x, double y, double z) {
  return {m[0][0] * x + m[0][1] * y + m[0][2] * z, m[1][0] * x + m[1][1] * y + m[1][2] * z,
          m[2][0] * x + m[2][1] * y + m[2][2] * z};
}

}  // namespace

Oklab Color::to_oklab() const {
  // The matrix applies to linear light, so the sRGB encoding is removed first. cbrt() accepts the
  // negative values that out-of-gamut colours can produce.
  auto lms = mul(kToLms, to_linear(r), to_linear(g), to_linear(b));
  auto lab = mul(kToLab, std::cbrt(lms[0]), std::cbrt(lms[1]), std::cbrt(lms[2]));
  return {lab[0], lab[1], lab[2], a};
}

Color Color::from_oklab(const Oklab& lab) {
  auto lms = mul(kFromLab, lab.l, lab.a, lab.b);
  // Cubing undoes the cube root and keeps the sign. Nothing is clamped, so the result may lie
  // outside 0..1.
  auto rgb = mul(kFromLms, lms[0] * lms[0] * lms[0], lms[1] * lms[1] * lms[1], lms[2] * lms[2] * lms[2]);
  return {from_linear(rgb[0]), from_linear(rgb[1]), from_linear(rgb[2]), lab.alpha};
}

namespace {

// sRGB's encoding, sampled over √x where it is smooth; 1025 entries interpolate to within 1e-6.
struct EncodeTable {
  // Entry 1024 stands for 1, and one more entry repeats it so that reading at[i + 1] stays in
  // bounds even when i is 1024.
  std::array<double, 1026> at{};
  EncodeTable() {
    for (std::size_t i = 0; i < at.size(); ++i) {
      const double u = std::min(static_cast<double>(i) / 1024, 1.0);
      at[i] = from_linear(u * u);
    }
  }
};

double encode_fast(double c) {
  // Built on the first call; C++ makes this initialisation thread-safe.
  static const EncodeTable table;
  // Uses the same cut-off as from_linear(), so the straight part of the curve is computed directly
  // and not interpolated.
  if (!(c > 0.0031308)) return c > 0 ? c * 12.92 : 0;  // NaN and below 0 read as 0
  if (c >= 1) return 1;
  // The square root matches the table's even spacing in u. For c = 0.25, u is 512 and f is 0, so
  // entry 512 is returned as it is.
  const double u = std::sqrt(c) * 1024;
  const auto i = static_cast<std::size_t>(u);
  const double f = u - static_cast<double>(i);
  return table.at[i] + (table.at[i + 1] - table.at[i]) * f;
}

}  // namespace

Color Color::from_oklab_clamped(const Oklab& lab) {
  auto lms = mul(kFromLab, lab.l, lab.a, lab.b);
  auto rgb = mul(kFromLms, lms[0] * lms[0] * lms[0], lms[1] * lms[1] * lms[1], lms[2] * lms[2] * lms[2]);
  const double alpha = lab.alpha >= 1 ? 1 : (lab.alpha > 0 ? lab.alpha : 0);
  return {encode_fast(rgb[0]), encode_fast(rgb[1]), encode_fast(rgb[2]), alpha};
}

Oklch Color::to_oklch() const {
  Oklab lab = to_oklab();
  double c = std::hypot(lab.a, lab.b);
  // With almost no chroma the angle is mostly rounding noise, so it is fixed at 0. atan2() returns
  // -180..180 degrees, which wrap_hue() shifts to [0, 360).
  double h = c < 1e-9 ? 0 : wrap_hue(std::atan2(lab.b, lab.a) * 180 / std::numbers::pi);
  return {lab.l, c, h, lab.alpha};
}

Color Color::oklch(double l, double c, double h, double alpha) {
  // Sine and cosine repeat every 360 degrees, so the hue needs no wrapping first.
  double rad = h * std::numbers::pi / 180;
  return from_oklab({l, c * std::cos(rad), c * std::sin(rad), alpha});
}

Color Color::lerp(const Color& from, const Color& to, double t) {
  // The ends return early because a round trip through OKLab can change the last digits. A t
  // outside 0..1 extrapolates.
  if (t == 0) return from;
  if (t == 1) return to;
  Oklab x = from.to_oklab(), y = to.to_oklab();
  auto mix = [t](double p, double q) { return p + (q - p) * t; };
  return from_oklab({mix(x.l, y.l), mix(x.a, y.a), mix(x.b, y.b), mix(x.alpha, y.alpha)});
}

}  // namespace qiv_geometry
