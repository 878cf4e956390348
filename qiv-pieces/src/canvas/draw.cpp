// The drawing recorder: one or more operations per call, inks resolved as they are recorded.
#include <utility>

#include "qiv_core/ambient/ambient.hpp"
#include "qiv_pieces/canvas.hpp"
#include "qiv_process/env.hpp"

namespace qiv_pieces {

// The palette is read (tracked) only for inks that depend on it.
Paint Draw::resolved(const Paint& paint) const {
  // A paint that does not depend on the palette passes through as it is, so a drawing made only of
  // fixed colours is not run again when the palette changes.
  return paint.is_dynamic() ? paint.resolve(qiv_core::palette()) : paint;
}

qiv_geometry::Color Draw::resolved(const Ink& ink) const {
  // An ink that is not dynamic must hold a Color, because std::get throws std::bad_variant_access
  // for any other alternative.
  return ink.is_dynamic() ? ink.resolve(qiv_core::palette()) : std::get<qiv_geometry::Color>(ink.value);
}

Draw& Draw::fill(const Shape& shape, const Paint& paint) {
  ops_.push_back(DrawOp::fill(shape, resolved(paint)));
  return *this;
}

Draw& Draw::stroke(const Shape& shape, const Ink& ink, double width) {
  // The ink goes on unresolved inside a Paint; stroke_styled resolves it, so there is one place
  // where strokes are recorded.
  return stroke_styled(shape, Paint(ink), StrokeStyle::plain(width));
}

Draw& Draw::stroke_styled(const Shape& shape, const Paint& paint, const StrokeStyle& style) {
  ops_.push_back(DrawOp::stroke(shape, style, resolved(paint)));
  return *this;
}

Draw& Draw::stamp(const Shape& shape, std::vector<qiv_geometry::Point> points, const Paint& paint) {
  // One operation carries the shape and all its points, however many there are. The empty style is
  // what tells this stamp from one recorded by stamp_styled.
  ops_.push_back({DrawOp::Stamp{shape, std::move(points), resolved(paint), std::nullopt}});
  return *this;
}

Draw& Draw::stamp_styled(const Shape& shape, std::vector<qiv_geometry::Point> points, const Paint& paint,
                         const StrokeStyle& style) {
  ops_.push_back({DrawOp::Stamp{shape, std::move(points), resolved(paint), style}});
  return *this;
}

Draw& Draw::text(std::string_view text, std::optional<CanvasFont> font, qiv_geometry::Point at, double size,
                 const Ink& ink, TextAnchor anchor) {
  // The string_view need not outlive the call, since the operation gets what lossy_utf8 makes of
  // it.
  ops_.push_back({DrawOp::Text{qiv_process::lossy_utf8(text), std::move(font), at.x, at.y, size, resolved(ink), anchor}});
  return *this;
}

Draw& Draw::image(qiv_spec::BitmapId bitmap, const qiv_geometry::Rect& dest) {
  return image_with_opacity(bitmap, dest, 1);
}

Draw& Draw::image_with_opacity(qiv_spec::BitmapId bitmap, const qiv_geometry::Rect& dest, double opacity) {
  // The missing source rectangle sets this apart from a region draw. The opacity is recorded as
  // given, without a range check.
  ops_.push_back({DrawOp::Image{std::nullopt, dest, bitmap, opacity}});
  return *this;
}

Draw& Draw::image_region(qiv_spec::BitmapId bitmap, const qiv_geometry::Rect& source, const qiv_geometry::Rect& dest) {
  return image_region_with_opacity(bitmap, source, dest, 1);
}

Draw& Draw::image_region_with_opacity(qiv_spec::BitmapId bitmap, const qiv_geometry::Rect& source,
                                      const qiv_geometry::Rect& dest, double opacity) {
  ops_.push_back({DrawOp::Image{source, dest, bitmap, opacity}});
  return *this;
}

Draw& Draw::clip(const Shape& shape) {
  // Clips, transforms, blends and shadows are entries in the same list as the drawing calls, so
  // their place among those calls must be kept.
  ops_.push_back(DrawOp::clip(shape));
  return *this;
}

Draw& Draw::save() {
  // No depth is counted here, so pairing each save with a restore is up to the caller.
  ops_.push_back(DrawOp::save());
  return *this;
}

Draw& Draw::restore() {
  ops_.push_back(DrawOp::restore());
  return *this;
}

Draw& Draw::blend(BlendMode mode) {
  ops_.push_back(DrawOp::blend(mode));
  return *this;
}

Draw& Draw::concat(const qiv_geometry::Transform& transform) {
  ops_.push_back(DrawOp::concat(transform));
  return *this;
}

Draw& Draw::shadow(double dx, double dy, double blur, const Ink& ink) {
  // The resolved colour is wrapped in an Ink again because the spec stores one. The operation then
  // holds a fixed colour, so after a palette change the new list differs from the one the canvas
  // last sent and is sent again.
  ops_.push_back({DrawOp::Shadow{DrawOp::ShadowSpec{dx, dy, blur, Ink(resolved(ink))}}});
  return *this;
}

Draw& Draw::clear_shadow() {
  ops_.push_back({DrawOp::Shadow{std::nullopt}});
  return *this;
}

}  // namespace qiv_pieces
