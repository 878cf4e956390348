#pragma once
// Custom drawing: a canvas piece runs a drawing function on a recorder for its current size.
//
//   canvas([=](Draw& d, Size size) {
//     d.fill(Shape::ellipse({{0, 0}, size}), Ink::role(PaletteRole::Accent))
//      .stroke(Shape::line({0, 0}, {size.width, size.height}), Color::black(), 2);
//   })
//
// The function runs at build, whenever a signal it read changes and when the canvas is
// resized; a list equal to the one sent last is not sent again. Inks that follow the
// appearance are resolved against the ambient palette when recorded (read tracked, so only
// canvases that use such inks draw again on an appearance change); plain colours never
// subscribe. A canvas takes the size proposed to it.
//
// Sections: recorder · paths · the piece.

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "qiv_geometry/rect.hpp"
#include "qiv_geometry/size.hpp"
#include "qiv_geometry/transform.hpp"
#include "qiv_pieces/decorated.hpp"
#include "qiv_spec/draw_op.hpp"

namespace qiv_pieces {

using qiv_spec::BlendMode;
using qiv_spec::CanvasFont;
using qiv_spec::DrawOp;
using qiv_spec::Ink;
using qiv_spec::Paint;
using qiv_spec::Path;
using qiv_spec::PathSeg;
using qiv_spec::Shape;
using qiv_spec::StrokeStyle;
using qiv_spec::TextAnchor;

// ---- recorder

class Draw {
 public:
  Draw& fill(const Shape& shape, const Paint& paint);
  // A plain stroke: no dashes, that width, miter limit 10, phase 0, butt caps, miter joins.
  Draw& stroke(const Shape& shape, const Ink& ink, double width);
  Draw& stroke_styled(const Shape& shape, const Paint& paint, const StrokeStyle& style);
  // The shape drawn at each point: filled, or stroked with the style.
  Draw& stamp(const Shape& shape, std::vector<qiv_geometry::Point> points, const Paint& paint);
  Draw& stamp_styled(const Shape& shape, std::vector<qiv_geometry::Point> points, const Paint& paint,
                     const StrokeStyle& style);
  // Text that is not UTF-8 is recorded with U+FFFD in place of the bad bytes.
  Draw& text(std::string_view text, std::optional<CanvasFont> font, qiv_geometry::Point at, double size,
             const Ink& ink, TextAnchor anchor = {});
  Draw& image(qiv_spec::BitmapId bitmap, const qiv_geometry::Rect& dest);
  Draw& image_with_opacity(qiv_spec::BitmapId bitmap, const qiv_geometry::Rect& dest, double opacity);
  Draw& image_region(qiv_spec::BitmapId bitmap, const qiv_geometry::Rect& source, const qiv_geometry::Rect& dest);
  Draw& image_region_with_opacity(qiv_spec::BitmapId bitmap, const qiv_geometry::Rect& source,
                                  const qiv_geometry::Rect& dest, double opacity);
  Draw& clip(const Shape& shape);
  // Save, Clip, whatever f records, Restore.
  template <class F>
  Draw& clipped(const Shape& shape, F&& f) {
    save();
    clip(shape);
    std::forward<F>(f)(*this);
    return restore();
  }
  Draw& save();
  Draw& restore();
  Draw& blend(BlendMode mode);
  Draw& concat(const qiv_geometry::Transform& transform);
  // Casts a shadow from what follows (none: stops casting).
  Draw& shadow(double dx, double dy, double blur, const Ink& ink);
  Draw& clear_shadow();

  const std::vector<DrawOp>& ops() const { return ops_; }
  std::vector<DrawOp> take() { return std::move(ops_); }

 private:
  Paint resolved(const Paint& paint) const;
  qiv_geometry::Color resolved(const Ink& ink) const;
  std::vector<DrawOp> ops_;
};

// ---- paths

class PathBuilder {
 public:
  PathBuilder& move_to(double x, double y);
  PathBuilder& line_to(double x, double y);
  PathBuilder& quad_to(double cx, double cy, double x, double y);
  PathBuilder& cubic_to(double c1x, double c1y, double c2x, double c2y, double x, double y);
  PathBuilder& close();
  // Around (cx, cy) from `start` through `sweep` degrees; joined to the path with a line,
  // or begun with a move when there is nothing to join (empty, or just closed).
  PathBuilder& arc_to(double cx, double cy, double radius, double start, double sweep);
  // A closed circle of four cubics starting at (cx + r, cy).
  PathBuilder& circle(double cx, double cy, double radius);
  PathBuilder& rounded_rect(const qiv_geometry::Rect& rect, const qiv_spec::CornerRadii& radii);
  // A smooth curve through the points (Catmull-Rom with `tension`, 1 the classic curve).
  PathBuilder& smooth_polyline(const std::vector<qiv_geometry::Point>& points, double tension = 1);
  PathBuilder& even_odd(bool on = true);

  const std::vector<PathSeg>& segs() const { return path_.segs; }
  Path build() const { return path_; }
  Shape shape() const { return Shape::path(path_); }

 private:
  Path path_;
};

// ---- the piece

using DrawFn = std::function<void(Draw&, qiv_geometry::Size)>;

class Canvas : public Decorate<Canvas> {
 public:
  explicit Canvas(DrawFn draw) : draw_(std::move(draw)) {}
  RNode build(BuildCx& cx) &&;

 private:
  DrawFn draw_;
};

inline Canvas canvas(DrawFn draw) { return Canvas(std::move(draw)); }

}  // namespace qiv_pieces
