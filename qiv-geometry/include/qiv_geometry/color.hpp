#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace qiv_geometry {

// Hue in degrees [0, 360), saturation and lightness in 0..1.
struct Hsl {
  double h = 0;
  double s = 0;
  double l = 0;
  double a = 1;
  constexpr bool operator==(const Hsl&) const = default;
};

// Hue in degrees [0, 360), saturation and value (brightness) in 0..1.
struct Hsv {
  double h = 0;
  double s = 0;
  double v = 0;
  double a = 1;
  constexpr bool operator==(const Hsv&) const = default;
};

// OKLab: lightness 0..1 and the two opponent axes.
struct Oklab {
  double l = 0;
  double a = 0;
  double b = 0;
  double alpha = 1;
  constexpr bool operator==(const Oklab&) const = default;
};

// OKLCH: lightness 0..1, chroma >= 0, hue in degrees [0, 360).
struct Oklch {
  double l = 0;
  double c = 0;
  double h = 0;
  double alpha = 1;
  constexpr bool operator==(const Oklch&) const = default;
};

// An sRGB colour with straight alpha; each component nominally in 0..1.
struct Color {
  double r = 0;
  double g = 0;
  double b = 0;
  double a = 1;

  static constexpr Color rgb(double r, double g, double b) { return {r, g, b, 1}; }
  static constexpr Color rgba(double r, double g, double b, double a) { return {r, g, b, a}; }
  static constexpr Color black() { return {0, 0, 0, 1}; }
  static constexpr Color white() { return {1, 1, 1, 1}; }
  static constexpr Color clear() { return {0, 0, 0, 0}; }

  constexpr bool operator==(const Color&) const = default;

  constexpr Color with_alpha(double alpha) const { return {r, g, b, alpha}; }

  // "#rgb", "#rgba", "#rrggbb", "#rrggbbaa" (the "#" optional, either case) or
  // three or four white-space separated numbers "r g b [a]", clamped to 0..1.
  static std::optional<Color> parse(std::string_view text);

  // "#rrggbb" when alpha >= 1, else "#rrggbbaa"; lower case, components clamped.
  std::string to_hex_string() const;
  // Display form: "r g b a" as decimal numbers.
  std::string to_string() const;

  // WCAG relative luminance of the linearised sRGB components.
  double luminance() const;
  // WCAG contrast ratio, 1..21.
  double contrast(const Color& other) const;
  // This colour with its OKLCH lightness stepped until it reaches 4.5:1 on `background`.
  Color legible_on(const Color& background) const;
  // Opaque black or white, whichever reads better on this colour as a fill.
  Color on_fill() const;

  Hsl to_hsl() const;
  static Color hsl(double h, double s, double l);
  static Color hsla(double h, double s, double l, double a);
  Hsv to_hsv() const;
  static Color hsv(double h, double s, double v);
  static Color hsva(double h, double s, double v, double a);
  // Interpolates hue along the shorter arc, saturation, lightness and alpha linearly.
  static Color lerp_hsl(const Color& from, const Color& to, double t);

  Oklab to_oklab() const;
  static Color from_oklab(const Oklab& lab);
  // The same conversion clamped to sRGB's gamut (components and alpha in 0..1, NaN as 0),
  // with the encoding interpolated from a table (within 1e-6): for colours animated frame by
  // frame.
  static Color from_oklab_clamped(const Oklab& lab);
  Oklch to_oklch() const;
  static Color oklch(double l, double c, double h, double alpha = 1);
  // `from` exactly at t = 0, `to` exactly at t = 1; otherwise interpolated in OKLab.
  static Color lerp(const Color& from, const Color& to, double t);
};

std::ostream& operator<<(std::ostream& out, const Color& color);

}  // namespace qiv_geometry
