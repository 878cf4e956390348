#pragma once
// The drawing operations that describe a canvas to the backend.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qiv_geometry/rect.hpp"
#include "qiv_geometry/transform.hpp"
#include "qiv_spec/canvas_font.hpp"
#include "qiv_spec/image.hpp"
#include "qiv_spec/ink.hpp"
#include "qiv_spec/paint.hpp"
#include "qiv_spec/shape.hpp"
#include "qiv_spec/stroke_style.hpp"

namespace qiv_spec {

// 0 normal (source over), 1 multiply, 2 screen, 3 overlay, 4 darken, 5 lighten,
// 6 additive (plus-lighter), 7 erase (destination-out).
enum class BlendMode : std::uint8_t { Normal, Multiply, Screen, Overlay, Darken, Lighten, Additive, Erase };

struct DrawOp {
  struct Fill {
    Shape shape;
    Paint paint;
    bool operator==(const Fill&) const = default;
  };
  struct Stroke {
    Shape shape;
    StrokeStyle style;
    Paint paint;
    bool operator==(const Stroke&) const = default;
  };
  struct Text {
    std::string text;
    std::optional<CanvasFont> font;
    double x = 0, y = 0;
    double size = 13;
    Color color = Color::black();
    TextAnchor anchor;
    bool operator==(const Text&) const = default;
  };
  struct Stamp {
    Shape shape;
    std::vector<Point> points;
    Paint paint;
    std::optional<StrokeStyle> stroke;  // none: filled
    bool operator==(const Stamp&) const = default;
  };
  struct Image {
    std::optional<qiv_geometry::Rect> source;
    qiv_geometry::Rect dest;
    BitmapId bitmap;
    double opacity = 1;
    bool operator==(const Image&) const = default;
  };
  struct Clip {
    Shape shape;
    bool operator==(const Clip&) const = default;
  };
  struct ShadowSpec {
    double dx = 0, dy = 0, blur = 0;
    Ink ink;
    bool operator==(const ShadowSpec&) const = default;
  };
  struct Shadow {
    std::optional<ShadowSpec> shadow;  // none clears the shadow
    bool operator==(const Shadow&) const = default;
  };
  struct Blend {
    BlendMode mode = BlendMode::Normal;
    bool operator==(const Blend&) const = default;
  };
  struct Save {
    bool operator==(const Save&) const = default;
  };
  struct Restore {
    bool operator==(const Restore&) const = default;
  };
  struct Concat {
    qiv_geometry::Transform transform;
    bool operator==(const Concat&) const = default;
  };
  // The fill that shape pieces record for their own body; encoded and painted exactly like
  // Fill, kept apart so that tools can tell a piece's shape from what a drawing adds.
  struct ShapeFill {
    Shape shape;
    Paint paint;
    bool operator==(const ShapeFill&) const = default;
  };

  std::variant<Fill, Stroke, Text, Stamp, Image, Clip, Shadow, Blend, Save, Restore, Concat, ShapeFill> op;

  bool operator==(const DrawOp&) const = default;

  static DrawOp fill(Shape shape, Paint paint) { return {Fill{std::move(shape), std::move(paint)}}; }
  static DrawOp stroke(Shape shape, StrokeStyle style, Paint paint) {
    return {Stroke{std::move(shape), std::move(style), std::move(paint)}};
  }
  static DrawOp save() { return {Save{}}; }
  static DrawOp restore() { return {Restore{}}; }
  static DrawOp clip(Shape shape) { return {Clip{std::move(shape)}}; }
  static DrawOp blend(BlendMode mode) { return {Blend{mode}}; }
  static DrawOp concat(const qiv_geometry::Transform& t) { return {Concat{t}}; }
};

}  // namespace qiv_spec
