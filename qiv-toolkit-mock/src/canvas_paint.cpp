/*
 * Replays a list of drawing operations onto a cairo context in list order. paint_ops dispatches on
 * the operation's type; fills, strokes and clips first have trace turn the shape into cairo's
 * current path and then consume that path, with color_of reducing the paint to one colour. The
 * context carries the state between operations: clip, transform, font size and dash last until
 * something changes them, and a depth counter keeps saves and restores paired.
 */
#include "canvas_paint.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qiv_toolkit_mock {
namespace {

using qiv_spec::Shape;

// Replaces the context's current path with the outline of the shape; the caller then fills,
// strokes or clips it. A shape that yields no segments leaves an empty path, so the operation that
// follows draws nothing.
void trace(cairo_t* cr, const Shape& shape) {
  cairo_new_path(cr);
  std::visit(
      [&](const auto& f) {
        using F = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<F, Shape::Rect>) {
          cairo_rectangle(cr, f.x, f.y, f.width, f.height);
        } else if constexpr (std::is_same_v<F, Shape::RoundedRect>) {
          // The radius is limited to half the shorter side: 100 by 20 with radius 30 gives 10. The
          // inner max keeps the upper bound from going below zero on a negative size, since
          // std::clamp needs its low bound not above its high one.
          double r = std::clamp(f.radius, 0.0, std::max(std::min(f.width, f.height) / 2, 0.0));
          cairo_new_sub_path(cr);
          // Four quarter circles in the order top right, bottom right, bottom left, top left.
          // cairo joins the end of one arc to the start of the next with a straight line, which
          // makes the sides.
          cairo_arc(cr, f.x + f.width - r, f.y + r, r, -std::numbers::pi / 2, 0);
          cairo_arc(cr, f.x + f.width - r, f.y + f.height - r, r, 0, std::numbers::pi / 2);
          cairo_arc(cr, f.x + r, f.y + f.height - r, r, std::numbers::pi / 2, std::numbers::pi);
          cairo_arc(cr, f.x + r, f.y + r, r, std::numbers::pi, 3 * std::numbers::pi / 2);
          cairo_close_path(cr);
        } else if constexpr (std::is_same_v<F, Shape::Ellipse>) {
          // Scaling by zero would make the matrix non-invertible and put the context into an error
          // state, so a flat ellipse stays an empty path.
          if (f.width <= 0 || f.height <= 0) return;
          cairo_save(cr);
          cairo_translate(cr, f.x + f.width / 2, f.y + f.height / 2);
          cairo_scale(cr, f.width / 2, f.height / 2);
          cairo_arc(cr, 0, 0, 1, 0, 2 * std::numbers::pi);
          // The path keeps its points once they are added, so undoing the scale here leaves the
          // ellipse intact while a later stroke gets an even line width.
          cairo_restore(cr);
        } else if constexpr (std::is_same_v<F, Shape::Arc>) {
          double r = std::min(f.width, f.height) / 2;
          double a0 = f.start * std::numbers::pi / 180;
          double a1 = (f.start + f.sweep) * std::numbers::pi / 180;
          // cairo_arc raises an end angle below the start by full turns, so start 0 with sweep -90
          // would draw 270 degrees the other way. Negative sweeps therefore use
          // cairo_arc_negative.
          if (f.sweep >= 0)
            cairo_arc(cr, f.x + f.width / 2, f.y + f.height / 2, r, a0, a1);
          else
            cairo_arc_negative(cr, f.x + f.width / 2, f.y + f.height / 2, r, a0, a1);
        } else if constexpr (std::is_same_v<F, Shape::Line>) {
          cairo_move_to(cr, f.x1, f.y1);
          cairo_line_to(cr, f.x2, f.y2);
        } else if constexpr (std::is_same_v<F, Shape::Polygon>) {
          for (std::size_t i = 0; i < f.points.size(); ++i) {
            if (i == 0)
              cairo_move_to(cr, f.points[i].x, f.points[i].y);
            else
              cairo_line_to(cr, f.points[i].x, f.points[i].y);
          }
          if (!f.points.empty()) cairo_close_path(cr);
        } else {
          // cairo reads the fill rule when it fills or clips, not while the path is built, so
          // setting it here is early enough.
          cairo_set_fill_rule(cr, f.path.even_odd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
          // End point of the last drawn segment, kept because the quadratic case computes its
          // control points from it.
          double cx = 0, cy = 0;
          for (const auto& seg : f.path.segs) {
            std::visit(
                [&](const auto& s) {
                  using S = std::decay_t<decltype(s)>;
                  if constexpr (std::is_same_v<S, qiv_spec::PathSeg::MoveTo>) {
                    cairo_move_to(cr, s.x, s.y);
                    cx = s.x, cy = s.y;
                  } else if constexpr (std::is_same_v<S, qiv_spec::PathSeg::LineTo>) {
                    cairo_line_to(cr, s.x, s.y);
                    cx = s.x, cy = s.y;
                  } else if constexpr (std::is_same_v<S, qiv_spec::PathSeg::QuadTo>) {
                    // cairo has cubic curves only, so a quadratic is raised to a cubic by moving
                    // two thirds of the way from either end to the control point. In one axis,
                    // from 0 through 3 to 6, the new control points are 2 and 4.
                    cairo_curve_to(cr, cx + 2.0 / 3 * (s.cx - cx), cy + 2.0 / 3 * (s.cy - cy),
                                   s.x + 2.0 / 3 * (s.cx - s.x), s.y + 2.0 / 3 * (s.cy - s.y), s.x, s.y);
                    cx = s.x, cy = s.y;
                  } else if constexpr (std::is_same_v<S, qiv_spec::PathSeg::CubicTo>) {
                    cairo_curve_to(cr, s.c1x, s.c1y, s.c2x, s.c2y, s.x, s.y);
                    cx = s.x, cy = s.y;
                  } else {
                    cairo_close_path(cr);
                  }
                },
                seg.seg);
          }
        }
      },
      shape.form);
}

qiv_geometry::Color color_of(const qiv_spec::Ink& ink) {
  if (const auto* c = std::get_if<qiv_geometry::Color>(&ink.value)) return *c;
  // An ink that holds no plain colour comes out as opaque mid grey.
  return {0.5, 0.5, 0.5, 1};
}

qiv_geometry::Color color_of(const qiv_spec::Paint& paint) {
  return std::visit(
      [](const auto& p) -> qiv_geometry::Color {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, qiv_spec::Ink>) {
          return color_of(p);
        } else {
          // A gradient with no stops becomes fully transparent, so filling with it leaves the
          // picture unchanged.
          return p.stops.empty() ? qiv_geometry::Color{0, 0, 0, 0} : color_of(p.stops.front().ink);
        }
      },
      paint.value);
}

void set_color(cairo_t* cr, const qiv_geometry::Color& c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

}  // namespace

// Null pixels or an empty rectangle end just that operation, because the return leaves the visitor
// and not the loop.
void paint_ops(cairo_t* cr, const std::vector<qiv_spec::DrawOp>& ops, const ImagePixels& images) {
  int depth = 0;
  for (const auto& op : ops) {
    std::visit(
        [&](const auto& o) {
          using O = std::decay_t<decltype(o)>;
          if constexpr (std::is_same_v<O, qiv_spec::DrawOp::Fill> || std::is_same_v<O, qiv_spec::DrawOp::ShapeFill>) {
            trace(cr, o.shape);
            set_color(cr, color_of(o.paint));
            cairo_fill(cr);
          } else if constexpr (std::is_same_v<O, qiv_spec::DrawOp::Stroke>) {
            trace(cr, o.shape);
            set_color(cr, color_of(o.paint));
            cairo_set_line_width(cr, o.style.width);
            if (!o.style.dashes.empty())
              cairo_set_dash(cr, o.style.dashes.data(), static_cast<int>(o.style.dashes.size()), o.style.dash_phase);
            cairo_stroke(cr);
            // The dash pattern is context state and is set above only when there is one, so
            // without this reset a later solid stroke would come out dashed.
            cairo_set_dash(cr, nullptr, 0, 0);
          } else if constexpr (std::is_same_v<O, qiv_spec::DrawOp::Text>) {
            set_color(cr, o.color);
            cairo_set_font_size(cr, o.size);
            // cairo places text with its baseline origin at the current point, so y is the
            // baseline and not the top of the line.
            cairo_move_to(cr, o.x, o.y);
            cairo_show_text(cr, o.text.c_str());
          } else if constexpr (std::is_same_v<O, qiv_spec::DrawOp::Image>) {
            cairo_surface_t* pixels = images ? images(o.bitmap.raw) : nullptr;
            if (!pixels) return;
            double pw = cairo_image_surface_get_width(pixels), ph = cairo_image_surface_get_height(pixels);
            qiv_geometry::Rect src = o.source.value_or(qiv_geometry::Rect::from_xywh(0, 0, pw, ph));
            if (src.width() <= 0 || src.height() <= 0 || o.dest.width() <= 0 || o.dest.height() <= 0) return;
            cairo_save(cr);
            cairo_rectangle(cr, o.dest.x(), o.dest.y(), o.dest.width(), o.dest.height());
            // Painting covers the whole clip, so the clip to the destination is what keeps pixels
            // outside the source rectangle from showing.
            cairo_clip(cr);
            cairo_translate(cr, o.dest.x(), o.dest.y());
            cairo_scale(cr, o.dest.width() / src.width(), o.dest.height() / src.height());
            // The negative offset puts the source corner on the destination corner. A 20 by 20
            // source at (10, 0) drawn to 40 by 40 is scaled by 2, and pixel (10, 0) lands at the
            // destination's origin.
            cairo_set_source_surface(cr, pixels, -src.x(), -src.y());
            cairo_paint_with_alpha(cr, std::clamp(o.opacity, 0.0, 1.0));
            cairo_restore(cr);
          } else if constexpr (std::is_same_v<O, qiv_spec::DrawOp::Clip>) {
            trace(cr, o.shape);
            // Intersects with the clip already in force, so clips can only shrink until a Restore
            // brings the wider one back. cairo also clears the path here.
            cairo_clip(cr);
          } else if constexpr (std::is_same_v<O, qiv_spec::DrawOp::Save>) {
            cairo_save(cr);
            ++depth;
          } else if constexpr (std::is_same_v<O, qiv_spec::DrawOp::Restore>) {
            // A cairo_restore without a matching save puts the context into an error state, so
            // surplus Restore operations are dropped.
            if (depth > 0) {
              cairo_restore(cr);
              --depth;
            }
          } else if constexpr (std::is_same_v<O, qiv_spec::DrawOp::Concat>) {
            const auto& t = o.transform;
            cairo_matrix_t m;
            cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
            // The new matrix applies to coordinates before the transform already set, so
            // successive Concat operations nest.
            cairo_transform(cr, &m);
          }
        },
        op.op);
  }
  while (depth-- > 0) cairo_restore(cr);
}

}  // namespace qiv_toolkit_mock
