// Painting a DrawOp list with cairo and Pango: shapes (quads raised to cubics), inks against
// the current palette, linear, radial and conic gradients over the shape's bounds, strokes
// with their style, text laid out by Pango at an anchor, stamps, bitmaps from the table,
// shadows (offset, and a blur of three box passes approximating a Gaussian), blend modes as
// cairo operators, clips, save/restore and transforms.
//
// Gradient geometry is in the unit square of the shape's bounds; a radial gradient's radius
// is a fraction of half the larger side. Text anchors: horizontal 0 start, 1 centre, 2 end;
// vertical 0 baseline, 1 top, 2 middle, 3 bottom.
#include "paint.hpp"

#include <gdk/gdk.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>

#include <cmath>
#include <numbers>

namespace qiv_toolkit_gtk {
namespace {

using qiv_spec::DrawOp;
using qiv_spec::Shape;

// Plays a list of drawing operations into a cairo context. paint_ops brackets the caller's context
// with save and restore and lets a Painter walk the list in order. Clips, blend modes, shadows and
// transforms change state for the operations that follow, until a Restore. Drawing operations pass
// through with_shadow, which runs the same drawing closure first for the shadow, if one is set,
// and then for the drawing itself; inside it, trace builds the path and set_paint the source.
// without_erasing filters such a list beforehand for output that cannot erase.
void set_color(cairo_t* cr, const qiv_geometry::Color& c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

// Replaces the context's current path with the shape and sets the fill rule to go with it;
// filling, stroking and clipping all start from here.
void trace(cairo_t* cr, const Shape& shape) {
  cairo_new_path(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);  // a path's even-odd flag must not outlive it
  std::visit(
      [&](const auto& f) {
        using F = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<F, Shape::Rect>) {
          cairo_rectangle(cr, f.x, f.y, f.width, f.height);
        } else if constexpr (std::is_same_v<F, Shape::RoundedRect>) {
          // The radius is limited to half the shorter side: 30 on a 100 × 40 rectangle becomes 20.
          // A negative width or height gives 0, and so a plain rectangle.
          double r = std::clamp(f.radius, 0.0, std::max(std::min(f.width, f.height) / 2, 0.0));
          if (r <= 0) {
            cairo_rectangle(cr, f.x, f.y, f.width, f.height);
            return;
          }
          double x = f.x, y = f.y, w = f.width, h = f.height;
          cairo_new_sub_path(cr);
          // Four quarter circles, clockwise from the top right corner. The straight sides need no
          // calls, as cairo joins each arc to the end of the one before.
          cairo_arc(cr, x + w - r, y + r, r, -std::numbers::pi / 2, 0);
          cairo_arc(cr, x + w - r, y + h - r, r, 0, std::numbers::pi / 2);
          cairo_arc(cr, x + r, y + h - r, r, std::numbers::pi / 2, std::numbers::pi);
          cairo_arc(cr, x + r, y + r, r, std::numbers::pi, 3 * std::numbers::pi / 2);
          cairo_close_path(cr);
        } else if constexpr (std::is_same_v<F, Shape::Ellipse>) {
          // A scale of zero would put the context into an error state, and nothing after it would
          // be drawn.
          if (f.width <= 0 || f.height <= 0) return;
          // The unit circle becomes an ellipse through the scale. Restoring before the stroke
          // keeps the pen undistorted, and the path survives because it is not part of cairo's
          // saved state.
          cairo_save(cr);
          cairo_translate(cr, f.x + f.width / 2, f.y + f.height / 2);
          cairo_scale(cr, f.width / 2, f.height / 2);
          cairo_arc(cr, 0, 0, 1, 0, 2 * std::numbers::pi);
          cairo_restore(cr);
        } else if constexpr (std::is_same_v<F, Shape::Arc>) {
          // The arc lies on a circle as wide as the shorter side of the box, centred in it, so it
          // is never elliptical. Angles are in degrees from the positive x axis, clockwise where y
          // points down.
          double cx = f.x + f.width / 2, cy = f.y + f.height / 2, r = std::min(f.width, f.height) / 2;
          double a0 = f.start * std::numbers::pi / 180, a1 = (f.start + f.sweep) * std::numbers::pi / 180;
          // cairo_arc raises an end angle that lies below the start by full turns, so a sweep of
          // -90 would be drawn as 270 the other way round.
          if (f.sweep >= 0) cairo_arc(cr, cx, cy, r, a0, a1);
          else cairo_arc_negative(cr, cx, cy, r, a0, a1);
        } else if constexpr (std::is_same_v<F, Shape::Line>) {
          cairo_move_to(cr, f.x1, f.y1);
          cairo_line_to(cr, f.x2, f.y2);
        } else if constexpr (std::is_same_v<F, Shape::Polygon>) {
          for (std::size_t i = 0; i < f.points.size(); ++i) {
            if (i == 0) cairo_move_to(cr, f.points[i].x, f.points[i].y);
            else cairo_line_to(cr, f.points[i].x, f.points[i].y);
          }
          if (!f.points.empty()) cairo_close_path(cr);
        } else if constexpr (std::is_same_v<F, Shape::PathShape>) {
          for (const auto& seg : f.path.segs) {
            std::visit(
                [&](const auto& s) {
                  using S = std::decay_t<decltype(s)>;
                  if constexpr (std::is_same_v<S, qiv_spec::PathSeg::MoveTo>) {
                    cairo_move_to(cr, s.x, s.y);
                  } else if constexpr (std::is_same_v<S, qiv_spec::PathSeg::LineTo>) {
                    cairo_line_to(cr, s.x, s.y);
                  } else if constexpr (std::is_same_v<S, qiv_spec::PathSeg::QuadTo>) {
                    // cairo has no quadratic curve; each cubic control point lies two thirds of
                    // the way from an end point to the quadratic one. From (0, 0) over (3, 3) to
                    // (6, 0) they are (2, 2) and (4, 2). With no current point, the curve starts
                    // at its own control point.
                    double x0 = s.cx, y0 = s.cy;
                    if (cairo_has_current_point(cr)) cairo_get_current_point(cr, &x0, &y0);
                    cairo_curve_to(cr, x0 + 2.0 / 3 * (s.cx - x0), y0 + 2.0 / 3 * (s.cy - y0),
                                   s.x + 2.0 / 3 * (s.cx - s.x), s.y + 2.0 / 3 * (s.cy - s.y), s.x, s.y);
                  } else if constexpr (std::is_same_v<S, qiv_spec::PathSeg::CubicTo>) {
                    cairo_curve_to(cr, s.c1x, s.c1y, s.c2x, s.c2y, s.x, s.y);
                  } else {
                    cairo_close_path(cr);
                  }
                },
                seg.seg);
          }
          cairo_set_fill_rule(cr, f.path.even_odd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        }
      },
      shape.form);
}

// Inks are resolved here, at painting time, so the same gradient follows the palette. A stop
// beyond the normalized offsets keeps its own.
void add_stops(cairo_pattern_t* p, const std::vector<qiv_spec::GradientStop>& stops, const qiv_spec::Palette& palette) {
  auto offsets = qiv_spec::normalized_offsets(stops);
  for (std::size_t i = 0; i < stops.size(); ++i) {
    auto c = stops[i].ink.resolve(palette);
    cairo_pattern_add_color_stop_rgba(p, i < offsets.size() ? offsets[i] : stops[i].offset, c.r, c.g, c.b, c.a);
  }
}

cairo_pattern_t* conic_pattern(const qiv_spec::ConicGradient& g, const qiv_geometry::Rect& b,
                               const qiv_spec::Palette& palette) {
  // A fan of mesh sectors around the centre, each coloured from the gradient at its edges.
  double cx = b.x() + g.center.x * b.width(), cy = b.y() + g.center.y * b.height();
  // Reaches from the centre to the farthest corner, plus a pixel: for a 100 × 60 box with its
  // centre in the middle that is hypot(50, 30) + 1, about 59.3. The shape itself limits what is
  // seen.
  double r = std::hypot(std::max(cx - b.x(), b.max_x() - cx), std::max(cy - b.y(), b.max_y() - cy)) + 1;
  cairo_pattern_t* mesh = cairo_pattern_create_mesh();
  constexpr int kSectors = 72;
  for (int i = 0; i < kSectors; ++i) {
    // Each sector spans 5 degrees. Colours are looked up by the angle within the gradient, and
    // only the geometry is turned by the start angle.
    double d0 = 360.0 * i / kSectors, d1 = 360.0 * (i + 1) / kSectors;
    double a0 = (g.start_angle + d0) * std::numbers::pi / 180, a1 = (g.start_angle + d1) * std::numbers::pi / 180;
    auto c0 = g.color_at(d0, palette), c1 = g.color_at(d1, palette);
    cairo_mesh_pattern_begin_patch(mesh);
    cairo_mesh_pattern_move_to(mesh, cx, cy);
    cairo_mesh_pattern_line_to(mesh, cx + r * std::cos(a0), cy + r * std::sin(a0));
    cairo_mesh_pattern_line_to(mesh, cx + r * std::cos(a1), cy + r * std::sin(a1));
    // A patch has four corners but a sector only three, so corners 0 and 3 both lie at the centre.
    // Giving each edge one colour from centre to rim makes the colour change only with the angle.
    cairo_mesh_pattern_set_corner_color_rgba(mesh, 0, c0.r, c0.g, c0.b, c0.a);
    cairo_mesh_pattern_set_corner_color_rgba(mesh, 1, c0.r, c0.g, c0.b, c0.a);
    cairo_mesh_pattern_set_corner_color_rgba(mesh, 2, c1.r, c1.g, c1.b, c1.a);
    cairo_mesh_pattern_set_corner_color_rgba(mesh, 3, c1.r, c1.g, c1.b, c1.a);
    cairo_mesh_pattern_end_patch(mesh);
  }
  return mesh;
}

// Sets the paint as the source; false when nothing should be drawn.
void set_paint(cairo_t* cr, const qiv_spec::Paint& paint, const Shape& shape, const qiv_spec::Palette& palette) {
  qiv_geometry::Rect b = shape.bounds();
  std::visit(
      [&](const auto& p) {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, qiv_spec::Ink>) {
          set_color(cr, p.resolve(palette));
        } else if constexpr (std::is_same_v<P, qiv_spec::LinearGradient>) {
          cairo_pattern_t* pat =
              cairo_pattern_create_linear(b.x() + p.start.x * b.width(), b.y() + p.start.y * b.height(),
                                          b.x() + p.end.x * b.width(), b.y() + p.end.y * b.height());
          add_stops(pat, p.stops, palette);
          cairo_set_source(cr, pat);
          // The context holds its own reference to the pattern, so this one can be dropped at
          // once.
          cairo_pattern_destroy(pat);
        } else if constexpr (std::is_same_v<P, qiv_spec::RadialGradient>) {
          double cx = b.x() + p.center.x * b.width(), cy = b.y() + p.center.y * b.height();
          // On a 200 × 100 shape a radius of 1 gives 100. The tiny minimum below keeps a radius of
          // 0 a valid gradient, which then shows its last colour nearly everywhere.
          double r = std::max(0.0, p.radius) * std::max(b.width(), b.height()) / 2;
          cairo_pattern_t* pat = cairo_pattern_create_radial(cx, cy, 0, cx, cy, std::max(r, 1e-6));
          add_stops(pat, p.stops, palette);
          cairo_set_source(cr, pat);
          cairo_pattern_destroy(pat);
        } else {
          cairo_pattern_t* pat = conic_pattern(p, b, palette);
          cairo_set_source(cr, pat);
          cairo_pattern_destroy(pat);
        }
      },
      paint.value);
}

void apply_style(cairo_t* cr, const qiv_spec::StrokeStyle& s) {
  cairo_set_line_width(cr, s.width);
  cairo_set_miter_limit(cr, s.miter_limit);
  cairo_set_line_cap(cr, s.cap == qiv_spec::LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                         : s.cap == qiv_spec::LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                              : CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, s.join == qiv_spec::LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                          : s.join == qiv_spec::LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                                : CAIRO_LINE_JOIN_MITER);
  // An empty list passes a count of zero, which switches dashing off, so a solid stroke never
  // inherits an earlier pattern.
  cairo_set_dash(cr, s.dashes.empty() ? nullptr : s.dashes.data(), static_cast<int>(s.dashes.size()), s.dash_phase);
}

cairo_operator_t operator_of(qiv_spec::BlendMode mode) {
  using M = qiv_spec::BlendMode;
  switch (mode) {
    case M::Normal: return CAIRO_OPERATOR_OVER;
    case M::Multiply: return CAIRO_OPERATOR_MULTIPLY;
    case M::Screen: return CAIRO_OPERATOR_SCREEN;
    case M::Overlay: return CAIRO_OPERATOR_OVERLAY;
    case M::Darken: return CAIRO_OPERATOR_DARKEN;
    case M::Lighten: return CAIRO_OPERATOR_LIGHTEN;
    case M::Additive: return CAIRO_OPERATOR_ADD;
    // Takes away what is already there in proportion to the source's alpha; the colour of the
    // source has no effect.
    case M::Erase: return CAIRO_OPERATOR_DEST_OUT;
  }
  return CAIRO_OPERATOR_OVER;
}

// One box pass along a line of n samples `step` bytes apart into n contiguous samples: out[i]
// is the mean of in[i - lo .. i + hi]; samples outside the line are transparent.
void box_line(const std::uint8_t* in, int step, std::uint8_t* out, int n, int lo, int hi) {
  // A running sum makes the cost per sample independent of the box size. The samples 0, 90, 0 with
  // lo and hi of 1 become 30, 30, 30.
  int size = lo + hi + 1;
  int sum = 0;
  // Loads the samples ahead of the first position except the one at hi, which the main loop adds
  // in its first step.
  for (int i = 0; i < std::min(hi, n); ++i) sum += in[i * step];
  for (int i = 0; i < n; ++i) {
    if (i + hi < n) sum += in[(i + hi) * step];
    if (i - lo - 1 >= 0) sum -= in[(i - lo - 1) * step];
    // Adding half the size rounds to the nearest value. The divisor stays the full size at the
    // ends too, so edges fade as if zeros lay beyond them.
    out[i] = static_cast<std::uint8_t>((sum + size / 2) / size);
  }
}

}  // namespace

void blur_alpha(std::uint8_t* data, int width, int height, int stride, double sigma) {
  // Written as a negated comparison so that a NaN deviation is turned away too.
  if (!data || width <= 0 || height <= 0 || !(sigma > 0)) return;
  // Three box passes of width d approximate a Gaussian of this deviation; an even d takes two
  // boxes shifted half a sample either way and one of d + 1.
  int d = static_cast<int>(std::floor(sigma * 3 * std::sqrt(2 * std::numbers::pi) / 4 + 0.5));
  // A deviation of 4 gives 8 and one of 2 gives 4. Very small ones give 0 or 1, and a box of one
  // sample would not blur at all.
  if (d < 2) d = 2;
  // Each pair holds the samples taken before and after the position.
  int passes[3][2];
  if (d % 2 == 1) {
    for (auto& p : passes) p[0] = p[1] = (d - 1) / 2;
  } else {
    // For a d of 8 the pairs are (4, 3), (3, 4) and (4, 4). The half-sample shifts of the first
    // two cancel out, so the blurred image stays where it was.
    passes[0][0] = d / 2, passes[0][1] = d / 2 - 1;
    passes[1][0] = d / 2 - 1, passes[1][1] = d / 2;
    passes[2][0] = passes[2][1] = d / 2;
  }
  // A pass cannot write in place, since it still subtracts samples it has already gone past. One
  // buffer, long enough for rows and columns, serves them all.
  std::vector<std::uint8_t> line(static_cast<std::size_t>(std::max(width, height)));
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = data + static_cast<std::ptrdiff_t>(y) * stride;
    for (const auto& p : passes) {
      box_line(row, 1, line.data(), width, p[0], p[1]);
      std::copy_n(line.data(), width, row);
    }
  }
  // A box blur separates into the two directions, so blurring the columns of the blurred rows
  // gives the two-dimensional result.
  for (int x = 0; x < width; ++x) {
    for (const auto& p : passes) {
      box_line(data + x, stride, line.data(), height, p[0], p[1]);
      for (int y = 0; y < height; ++y) data[x + static_cast<std::ptrdiff_t>(y) * stride] = line[y];
    }
  }
}

namespace {

// The pixbuf's pixels as a cairo surface (a new reference), converted once and kept with the
// pixbuf: converting on every paint cost a map frame of tile rasters several milliseconds per
// blit. Paint threads may ask at once, hence the lock.
cairo_surface_t* surface_of(GdkPixbuf* pixbuf) {
  // One lock for all pixbufs, held through the conversion, so two threads cannot both convert the
  // same one.
  static std::mutex lock;
  std::lock_guard guard(lock);
  auto* cached = static_cast<cairo_surface_t*>(g_object_get_data(G_OBJECT(pixbuf), "qiv-cairo-surface"));
  if (!cached) {
    int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
    cached = cairo_image_surface_create(gdk_pixbuf_get_has_alpha(pixbuf) ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, w, h);
    cairo_t* c = cairo_create(cached);
    gdk_cairo_set_source_pixbuf(c, pixbuf, 0, 0);
    cairo_paint(c);
    cairo_destroy(c);
    // The pixbuf owns the cached surface and destroys it at its own end. Pixels written to the
    // pixbuf after this do not show up in it.
    g_object_set_data_full(G_OBJECT(pixbuf), "qiv-cairo-surface", cached,
                           [](gpointer s) { cairo_surface_destroy(static_cast<cairo_surface_t*>(s)); });
  }
  // The caller gets a reference of its own and has to destroy it.
  return cairo_surface_reference(cached);
}

// A blurred shadow larger than this many pixels (an A8 image of 64 MiB) is not drawn.
constexpr double kMaxShadowPixels = 64.0 * 1024 * 1024;

struct Painter {
  // Borrowed from the caller, and swapped for another context while blurred_shadow records.
  cairo_t* cr;
  const PaintResources& res;
  // Read once per Painter, so one list is drawn with one palette throughout.
  qiv_spec::Palette palette = qiv_spec::Palette::current();
  // One entry per open Save plus the base entry, which means no shadow. The base entry is never
  // popped, so shadow() can rely on back().
  std::vector<std::optional<DrawOp::ShadowSpec>> shadows{std::nullopt};

  const std::optional<DrawOp::ShadowSpec>& shadow() const { return shadows.back(); }

  // draw may run twice, so it must set up what it needs on each run and must reach the context
  // through the member cr, not through a copy.
  void with_shadow(const std::function<void()>& draw) {
    if (const auto& s = shadow()) {
      auto c = s->ink.resolve(palette);
      if (s->blur > 0) {
        blurred_shadow(*s, c, draw);
      } else {
        cairo_save(cr);
        cairo_translate(cr, s->dx, s->dy);
        // The drawing goes into a group with its own colours, and only the group's alpha is then
        // used, as a mask for the shadow colour. Translucent parts thus cast a fainter shadow.
        cairo_push_group(cr);
        draw();
        cairo_pattern_t* group = cairo_pop_group(cr);
        cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
        cairo_mask(cr, group);
        cairo_pattern_destroy(group);
        cairo_restore(cr);
      }
    }
    // Comes last so that the drawing covers its shadow.
    draw();
  }

  // The drawing is recorded at the shadow's offset, rendered into an alpha-only image around its
  // ink (clipped to what can reach the visible area), blurred, and painted through in the shadow
  // colour. Offset and radius are in user space, like every other length of the list.
  void blurred_shadow(const DrawOp::ShadowSpec& s, const qiv_geometry::Color& color, const std::function<void()>& draw) {
    // The offset is applied only long enough to read the resulting matrix; the drawing itself must
    // not be moved.
    cairo_save(cr);
    cairo_translate(cr, s.dx, s.dy);
    cairo_matrix_t ctm;
    cairo_get_matrix(cr, &ctm);
    cairo_restore(cr);
    // The root of the area scale gives one factor even for uneven scaling: both 2 × 2 and 4 × 1
    // give 2.
    double user_scale = std::sqrt(std::abs(ctm.xx * ctm.yy - ctm.xy * ctm.yx));
    double device_x = 1, device_y = 1;
    cairo_surface_get_device_scale(cairo_get_target(cr), &device_x, &device_y);
    double sigma = s.blur / 2 * user_scale;  // the radius spans about two standard deviations
    // Beyond three deviations a Gaussian is close to nothing. A blur of 8 at scale 2 gives a sigma
    // of 8 and a pad of 25.
    double pad = std::ceil(3 * sigma) + 1;

    // Without extents the recording is unbounded, so the drawing's size need not be known
    // beforehand.
    cairo_surface_t* recording = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
    cairo_t* rc = cairo_create(recording);
    // With the same matrix as the target, the recorded ink comes out in device space and can be
    // compared with the clip.
    cairo_set_matrix(rc, &ctm);
    // The closure draws through the member, so swapping it sends the drawing into the recording.
    // It has to be put back before anything else uses the Painter.
    cairo_t* own = std::exchange(cr, rc);
    draw();
    cr = own;
    cairo_destroy(rc);
    double ix = 0, iy = 0, iw = 0, ih = 0;
    cairo_recording_surface_ink_extents(recording, &ix, &iy, &iw, &ih);

    // Device-space rectangle: the ink grown by the blur, cut to the clip grown by the blur.
    cairo_save(cr);
    // Under the identity matrix the clip extents are reported in device space, like the ink.
    cairo_identity_matrix(cr);
    double cx1 = 0, cy1 = 0, cx2 = 0, cy2 = 0;
    cairo_clip_extents(cr, &cx1, &cy1, &cx2, &cy2);
    cairo_restore(cr);
    // The clip is grown too, because ink just outside the visible area still blurs into it.
    double x1 = std::max(ix - pad, cx1 - pad), y1 = std::max(iy - pad, cy1 - pad);
    double x2 = std::min(ix + iw + pad, cx2 + pad), y2 = std::min(iy + ih + pad, cy2 + pad);
    x1 = std::floor(x1), y1 = std::floor(y1);
    int width = static_cast<int>(std::ceil((x2 - x1) * device_x)), height = static_cast<int>(std::ceil((y2 - y1) * device_y));
    // No ink, or ink wholly out of reach of the clip, leaves nothing to do. The product is taken
    // in floating point because it could overflow an int. When the shadow is skipped, the drawing
    // itself still follows.
    if (iw > 0 && ih > 0 && width > 0 && height > 0 && static_cast<double>(width) * height <= kMaxShadowPixels) {
      cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
      if (cairo_surface_status(mask) == CAIRO_STATUS_SUCCESS) {
        // The mask has as many pixels per unit as the target: at a device scale of 2, 100 units
        // take 200 pixels. For the same reason the deviation below is multiplied by that scale.
        cairo_surface_set_device_scale(mask, device_x, device_y);
        cairo_t* mc = cairo_create(mask);
        cairo_set_source_surface(mc, recording, -x1, -y1);
        cairo_paint(mc);
        cairo_destroy(mc);
        // cairo has to finish its own writes before the pixels are changed directly, and be told
        // of the change afterwards.
        cairo_surface_flush(mask);
        blur_alpha(cairo_image_surface_get_data(mask), width, height, cairo_image_surface_get_stride(mask),
                   sigma * std::max(device_x, device_y));
        cairo_surface_mark_dirty(mask);
        cairo_save(cr);
        // x1 and y1 are in device space already, so the drawing's transform must not apply a
        // second time.
        cairo_identity_matrix(cr);
        cairo_set_source_rgba(cr, color.r, color.g, color.b, color.a);
        cairo_mask_surface(cr, mask, x1, y1);
        cairo_restore(cr);
      }
      cairo_surface_destroy(mask);
    }
    cairo_surface_destroy(recording);
  }

  void fill_shape(const Shape& shape, const qiv_spec::Paint& paint) {
    trace(cr, shape);
    set_paint(cr, paint, shape, palette);
    cairo_fill(cr);
  }

  void stroke_shape(const Shape& shape, const qiv_spec::StrokeStyle& style, const qiv_spec::Paint& paint) {
    trace(cr, shape);
    apply_style(cr, style);
    set_paint(cr, paint, shape, palette);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
  }

  // A stamp is one operation: one shadow under all of its copies.
  void stamp(const DrawOp::Stamp& o) {
    with_shadow([&] {
      for (const auto& p : o.points) {
        // The whole shape is moved, not the context, so each copy has its own bounds and a
        // gradient starts afresh in each.
        Shape at = o.shape.translated(p.x, p.y);
        if (o.stroke) stroke_shape(at, *o.stroke, o.paint);
        else fill_shape(at, o.paint);
      }
    });
  }

  void text(const DrawOp::Text& t) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* desc = pango_font_description_new();
    // Pango takes a comma-separated list and tries the families in order; an empty list of names
    // leaves the generic family.
    std::string families = "sans-serif";
    if (t.font) {
      auto names = t.font->family_names();
      if (!names.empty()) {
        families.clear();
        for (const auto& n : names) families += (families.empty() ? "" : ",") + n;
      }
      if (t.font->css_weight()) pango_font_description_set_weight(desc, static_cast<PangoWeight>(t.font->css_weight()));
      if (t.font->style) pango_font_description_set_style(desc, PANGO_STYLE_ITALIC);
    }
    pango_font_description_set_family(desc, families.c_str());
    // The lower limit keeps a zero or negative size from reaching Pango.
    pango_font_description_set_absolute_size(desc, std::max(t.size, 0.1) * PANGO_SCALE);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    pango_layout_set_text(layout, t.text.data(), static_cast<int>(t.text.size()));
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    double baseline = pango_layout_get_baseline(layout) / static_cast<double>(PANGO_SCALE);
    // Start and end follow the text's direction. For text 80 wide at x 100, start puts the left
    // edge at 100 left to right and at 20 right to left; end is the reverse, and centre gives 60
    // in both.
    bool rtl = pango_layout_get_direction(layout, 0) == PANGO_DIRECTION_RTL;
    double x = t.x;
    switch (t.anchor.horizontal) {
      case 1: x -= w / 2.0; break;
      case 2: x -= rtl ? 0 : w; break;
      default: x -= rtl ? w : 0; break;
    }
    double y = t.y;
    // Pango draws from the top left corner, so the anchor is turned into a top edge. With y 50,
    // height 20 and baseline 15 that is 35 for the baseline, 50 for top, 40 for middle and 30 for
    // bottom.
    switch (t.anchor.vertical) {
      case 1: break;
      case 2: y -= h / 2.0; break;
      case 3: y -= h; break;
      default: y -= baseline; break;
    }
    with_shadow([&] {
      set_color(cr, t.color);
      // The layout is drawn at the current point, which has to be set again on each run of the
      // closure.
      cairo_move_to(cr, x, y);
      pango_cairo_show_layout(cr, layout);
    });
    g_object_unref(layout);
  }

  void image(const DrawOp::Image& im) {
    auto it = res.bitmaps.find(im.bitmap.raw);
    // A bitmap that is not in the table, or is null there, draws nothing, not even a shadow.
    if (it == res.bitmaps.end() || !it->second) return;
    GdkPixbuf* pixbuf = it->second;
    double pw = gdk_pixbuf_get_width(pixbuf), ph = gdk_pixbuf_get_height(pixbuf);
    qiv_geometry::Rect src = im.source.value_or(qiv_geometry::Rect::from_xywh(0, 0, pw, ph));
    // Guards the divisions by the source size and the zero scale an empty destination would give.
    if (src.width() <= 0 || src.height() <= 0 || im.dest.width() <= 0 || im.dest.height() <= 0) return;
    with_shadow([&] {
      cairo_save(cr);
      // The whole surface is painted below, so without this clip the parts outside the source
      // rectangle would spill over the destination.
      cairo_rectangle(cr, im.dest.x(), im.dest.y(), im.dest.width(), im.dest.height());
      cairo_clip(cr);
      cairo_translate(cr, im.dest.x(), im.dest.y());
      // A 100 × 100 source at x 50 shown in a 200 × 200 destination is scaled by 2, and the
      // surface is shifted left by 50 of its own pixels.
      cairo_scale(cr, im.dest.width() / src.width(), im.dest.height() / src.height());
      cairo_surface_t* surface = surface_of(pixbuf);
      cairo_set_source_surface(cr, surface, -src.x(), -src.y());
      cairo_paint_with_alpha(cr, std::clamp(im.opacity, 0.0, 1.0));
      cairo_surface_destroy(surface);
      cairo_restore(cr);
    });
  }

  void run(const std::vector<DrawOp>& ops) {
    // Counts the Saves of this list that are still open. A surplus Restore is ignored, so it
    // cannot undo the caller's state, and Saves left open are closed at the end.
    int depth = 0;
    for (const auto& op : ops) {
      std::visit(
          [&](const auto& o) {
            using O = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<O, DrawOp::Fill> || std::is_same_v<O, DrawOp::ShapeFill>) {
              with_shadow([&] { fill_shape(o.shape, o.paint); });
            } else if constexpr (std::is_same_v<O, DrawOp::Stroke>) {
              with_shadow([&] { stroke_shape(o.shape, o.style, o.paint); });
            } else if constexpr (std::is_same_v<O, DrawOp::Text>) {
              text(o);
            } else if constexpr (std::is_same_v<O, DrawOp::Stamp>) {
              if (!o.points.empty()) stamp(o);
            } else if constexpr (std::is_same_v<O, DrawOp::Image>) {
              image(o);
            } else if constexpr (std::is_same_v<O, DrawOp::Clip>) {
              // A clip can only narrow the current one; a Restore is what widens it again.
              trace(cr, o.shape);
              cairo_clip(cr);
            } else if constexpr (std::is_same_v<O, DrawOp::Shadow>) {
              // Replaces the entry of the current level only, so a Restore brings back the outer
              // shadow.
              shadows.back() = o.shadow;
            } else if constexpr (std::is_same_v<O, DrawOp::Blend>) {
              cairo_set_operator(cr, operator_of(o.mode));
            } else if constexpr (std::is_same_v<O, DrawOp::Save>) {
              cairo_save(cr);
              // cairo knows nothing of shadows, so they are stacked alongside its state. The new
              // level starts with a copy of the current shadow.
              shadows.push_back(shadow());
              ++depth;
            } else if constexpr (std::is_same_v<O, DrawOp::Restore>) {
              if (depth > 0) {
                cairo_restore(cr);
                shadows.pop_back();
                --depth;
              }
            } else if constexpr (std::is_same_v<O, DrawOp::Concat>) {
              const auto& t = o.transform;
              cairo_matrix_t m;
              // Maps x to a·x + c·y + tx and y to b·x + d·y + ty. It applies before the transform
              // already in force, so nested transforms work in their parent's coordinates.
              cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
              cairo_transform(cr, &m);
            }
          },
          op.op);
    }
    while (depth-- > 0) cairo_restore(cr);
  }
};

}  // namespace

void paint_ops(cairo_t* cr, const std::vector<qiv_spec::DrawOp>& ops, const PaintResources& resources) {
  // Clips, transforms and blend modes outside a Save in the list end here, not in the caller's
  // drawing.
  cairo_save(cr);
  Painter{cr, resources}.run(ops);
  cairo_restore(cr);
}

std::vector<qiv_spec::DrawOp> without_erasing(const std::vector<qiv_spec::DrawOp>& ops) {
  std::vector<qiv_spec::DrawOp> out;
  qiv_spec::BlendMode mode = qiv_spec::BlendMode::Normal;
  // Follows the blend mode through Save and Restore just as cairo does when the list is run,
  // surplus Restores included, so the mode known here is the one in force at each operation.
  std::vector<qiv_spec::BlendMode> stack;
  for (const auto& op : ops) {
    if (std::holds_alternative<DrawOp::Save>(op.op)) {
      stack.push_back(mode);
    } else if (std::holds_alternative<DrawOp::Restore>(op.op)) {
      if (!stack.empty()) {
        mode = stack.back();
        stack.pop_back();
      }
    } else if (const auto* b = std::get_if<DrawOp::Blend>(&op.op)) {
      // The mode is noted, but the operation itself stays in the list. From Erase, Fill, Normal,
      // Fill only the first Fill is left out.
      mode = b->mode;
    } else if (mode == qiv_spec::BlendMode::Erase &&
               (std::holds_alternative<DrawOp::Fill>(op.op) || std::holds_alternative<DrawOp::Stroke>(op.op) ||
                std::holds_alternative<DrawOp::Text>(op.op) || std::holds_alternative<DrawOp::Stamp>(op.op) ||
                std::holds_alternative<DrawOp::Image>(op.op))) {
      continue;  // a PDF page never erases: what would be erased is not drawn
    }
    out.push_back(op);
  }
  return out;
}

}  // namespace qiv_toolkit_gtk
