#pragma once
// What fills or strokes a shape: an ink or a gradient.
//
// Gradient geometry is given in the shape's own space: points are relative to the shape's
// bounding rectangle, (0, 0) its top-left and (1, 1) its bottom-right corner; a radial
// gradient's radius is relative to half the rectangle's larger side, so radius 1 about the
// centre reaches the far edges of the longer dimension.

#include <variant>
#include <vector>

#include "qiv_geometry/point.hpp"
#include "qiv_spec/ink.hpp"

namespace qiv_spec {

using qiv_geometry::Point;

struct GradientStop {
  double offset = 0;  // 0..1
  Ink ink;
  bool operator==(const GradientStop&) const = default;
};

// Evenly spaced stops: offsets i / (n − 1); a single colour sits at 0.
std::vector<GradientStop> ink_stops(const std::vector<Color>& colors);

struct LinearGradient {
  std::vector<GradientStop> stops;
  Point start;
  Point end{1, 0};
  bool operator==(const LinearGradient&) const = default;

  // From the left edge to the right edge, at mid height.
  static LinearGradient horizontal(Color from, Color to);
  // From the top edge to the bottom edge, at mid width.
  static LinearGradient vertical(Color from, Color to);
};

struct RadialGradient {
  std::vector<GradientStop> stops;
  Point center{0.5, 0.5};
  double radius = 1;
  bool operator==(const RadialGradient&) const = default;
};

struct ConicGradient {
  std::vector<GradientStop> stops;
  Point center{0.5, 0.5};
  double start_angle = 0;  // degrees; offsets run clockwise (y-down) from here
  bool operator==(const ConicGradient&) const = default;

  // The colour at `degrees` (inks resolved against the palette in force): stops are placed
  // as on the wire (clamped, never decreasing), colours interpolated linearly between them.
  Color color_at(double degrees) const;
  Color color_at(double degrees, const Palette& palette) const;
};

// Stop offsets as they are drawn and encoded: clamped into 0..1 (a NaN offset counts as 0)
// and never below the offset of the stop before (CSS's rule for out-of-order stops).
std::vector<double> normalized_offsets(const std::vector<GradientStop>& stops);

struct Paint {
  std::variant<Ink, LinearGradient, RadialGradient, ConicGradient> value;

  Paint() : value(Ink()) {}
  Paint(Ink ink) : value(std::move(ink)) {}  // NOLINT: inks and colours are paints
  Paint(Color color) : value(Ink(color)) {}  // NOLINT
  Paint(LinearGradient g) : value(std::move(g)) {}  // NOLINT
  Paint(RadialGradient g) : value(std::move(g)) {}  // NOLINT
  Paint(ConicGradient g) : value(std::move(g)) {}  // NOLINT

  bool operator==(const Paint&) const = default;

  bool is_gradient() const { return !std::holds_alternative<Ink>(value); }
  // True for adaptive and role inks, and for a gradient with any such stop.
  bool is_dynamic() const;
  // The paint with every ink turned into its colour in `palette`.
  Paint resolve(const Palette& palette) const;
};

}  // namespace qiv_spec
