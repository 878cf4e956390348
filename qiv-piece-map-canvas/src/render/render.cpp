// Drawing bucketed tiles, markers and hit tests.
//
// Sections: buckets · geometry and clipping · layers · markers · hits · fonts.
#include "render.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "qiv_core/text_cache.hpp"
#include "qiv_piece_map_canvas/symbol.hpp"

namespace qiv_piece_map_canvas::render {

using qiv_spec::DrawOp;
using qiv_spec::PathSeg;
using qiv_spec::Shape;

// ---- buckets

TileData TileData::bucket(TileId id, std::shared_ptr<const mvt::Tile> tile, const Style& style, const std::string& source) {
  // The buckets built below hold raw pointers into the tile's layers; the shared pointer stored
  // here keeps those layers alive for as long as the TileData exists.
  TileData data{id, tile, {}, 0};
  // An estimate of size: it counts points and feature records, and leaves out names, properties
  // and the buckets themselves.
  for (const auto& layer : tile->layers) data.bytes += layer.points.size() * sizeof(mvt::TilePoint) + layer.features.size() * sizeof(mvt::Feature);
  for (std::size_t i = 0; i < style.layers.size(); ++i) {
    const auto& layer = style.layers[i];
    if (layer.source != source || layer.kind == style::LayerKind::Background || layer.kind == style::LayerKind::Other) continue;
    const mvt::Layer* source_layer = tile->layer(layer.source_layer);
    if (!source_layer) continue;
    LayerBucket bucket{i, source_layer, {}};
    // The zoom is the tile's whole number, not the camera's, so a filter that depends on zoom
    // gives one fixed result per tile and buckets need no rebuilding while the camera zooms within
    // it.
    EvalContext context{static_cast<double>(id.z)};
    for (std::uint32_t f = 0; f < source_layer->features.size(); ++f) {
      if (layer.filter) {
        // The context keeps a pointer to this view, which dies at the end of the iteration, so it
        // has to be set again before each evaluation.
        MvtFeatureView view(*source_layer, source_layer->features[f]);
        context.feature = &view;
        auto passes = layer.filter->try_evaluate(context);
        // A filter that fails to evaluate or gives something other than a boolean counts as not
        // passed, so the feature is left out.
        if (!ok(passes) || !value_of(passes).is_bool() || !value_of(passes).as_bool()) continue;
      }
      bucket.features.push_back(f);
    }
    // Empty buckets are not stored, so a null from bucket_of means either that the layer does not
    // read this tile or that no feature passed.
    if (!bucket.features.empty()) data.buckets.push_back(std::move(bucket));
  }
  return data;
}

// The pointer leads into the `buckets` vector and is good only while that vector is unchanged.
// Callers treat null as nothing to draw or hit.
const LayerBucket* TileData::bucket_of(std::size_t layer) const {
  for (const auto& b : buckets)
    if (b.layer == layer) return &b;
  return nullptr;
}

// ---- geometry and clipping

namespace {

struct P {
  double x, y;
};

struct Box {
  double x0, y0, x1, y1;
};

// Boxes that do not meet give an inverted result, with x0 > x1 or y0 > y1. Both clippers below
// reduce geometry to nothing against such a box, so callers need no separate test.
Box intersect(const Box& a, const Box& b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// The unrotated screen area that the rotated viewport can show, with a margin.
Box view_box(const Camera& camera, double margin) {
  double w = camera.width(), h = camera.height();
  if (camera.bearing() != 0) {
    // Half the diagonal is the radius of a circle about the centre that holds the viewport at any
    // bearing. For 300 by 400 it is 250, so the box runs from (-100, -50) to (400, 450) before the
    // margin.
    double r = std::hypot(w, h) / 2;
    return {w / 2 - r - margin, h / 2 - r - margin, w / 2 + r + margin, h / 2 + r + margin};
  }
  return {-margin, -margin, w + margin, h + margin};
}

Box box_of(const ScreenRect& r) { return {r.x, r.y, r.x + r.width, r.y + r.height}; }

bool inside_box(const Box& b, const Box& in) { return b.x0 >= in.x0 && b.y0 >= in.y0 && b.x1 <= in.x1 && b.y1 <= in.y1; }

// Cuts the ring against one side of the box at a time, each pass working on the result of the one
// before. A concave ring that leaves the box and comes back stays a single ring, its parts joined
// along the box's side. The ring may end up empty; what `scratch` held is lost.
void clip_ring(std::vector<P>& ring, const Box& box, std::vector<P>& scratch) {
  for (int edge = 0; edge < 4 && !ring.empty(); ++edge) {
    auto in = [&](const P& p) {
      switch (edge) {
        case 0: return p.x >= box.x0;
        case 1: return p.x <= box.x1;
        case 2: return p.y >= box.y0;
        default: return p.y <= box.y1;
      }
    };
    auto cross = [&](const P& a, const P& b) {
      // Called only for points on opposite sides of the edge, so the divisor is not zero. With x0
      // = 0, a.x = -10 and b.x = 30, t is 10 / 40 = 0.25 and the crossing lies at x = 0.
      double t = edge == 0 ? (box.x0 - a.x) / (b.x - a.x)
               : edge == 1 ? (box.x1 - a.x) / (b.x - a.x)
               : edge == 2 ? (box.y0 - a.y) / (b.y - a.y)
                           : (box.y1 - a.y) / (b.y - a.y);
      return P{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
    };
    scratch.clear();
    for (std::size_t i = 0; i < ring.size(); ++i) {
      const P& cur = ring[i];
      // The first point's predecessor is the last one, so the closing edge is clipped too and the
      // ring need not repeat its first point.
      const P& prev = ring[(i + ring.size() - 1) % ring.size()];
      bool ci = in(cur), pi = in(prev);
      if (ci) {
        if (!pi) scratch.push_back(cross(prev, cur));
        scratch.push_back(cur);
      } else if (pi) {
        scratch.push_back(cross(prev, cur));
      }
    }
    // The output becomes the next pass's input, and both vectors keep their capacity for later
    // rings.
    ring.swap(scratch);
  }
}

// Appends the visible pieces of a polyline.
template <class Emit>
void clip_line(const std::vector<P>& line, const Box& box, Emit&& emit) {
  // Each segment is narrowed to the range t0..t1 of it that lies inside the box, and touching
  // ranges are chained into one piece. `emit` gets a reference to this buffer, which is cleared
  // right after, so it must copy what it needs.
  std::vector<P> current;
  auto flush = [&] {
    if (current.size() >= 2) emit(current);
    current.clear();
  };
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    P a = line[i], b = line[i + 1];
    double t0 = 0, t1 = 1, dx = b.x - a.x, dy = b.y - a.y;
    bool visible = true;
    // One pair per side: p is negative when the segment runs inwards across that side and positive
    // when it runs outwards; q is how far inside the start lies. From x = -10 to 30 in a box
    // spanning 0 to 20, the left side gives t0 = -10 / -40 = 0.25 and the right side t1 = 30 / 40
    // = 0.75, which maps back to x = 0 and x = 20.
    const std::pair<double, double> edges[4] = {{-dx, a.x - box.x0}, {dx, box.x1 - a.x}, {-dy, a.y - box.y0}, {dy, box.y1 - a.y}};
    for (auto [p, q] : edges) {
      // The segment is parallel to this side, so there is no crossing to divide for: it is out if
      // it starts outside and otherwise unrestricted by this side.
      if (p == 0) {
        if (q < 0) visible = false;
      } else if (p < 0) {
        t0 = std::max(t0, q / p);
      } else {
        t1 = std::min(t1, q / p);
      }
    }
    if (!visible || t0 > t1) {
      flush();
      continue;
    }
    P s{a.x + dx * t0, a.y + dy * t0}, e{a.x + dx * t1, a.y + dy * t1};
    // A start that is not exactly the last point kept means the line entered the box anew, so a
    // separate piece begins.
    if (current.empty() || current.back().x != s.x || current.back().y != s.y) {
      flush();
      current.push_back(s);
    }
    current.push_back(e);
    // The segment left the box before its end; ending the piece here keeps the next visible part
    // from being joined to it by a false edge.
    if (t1 < 1) flush();
  }
  flush();
}

// Holds a reference to the placement, so it must not outlive it. With extent 4096 and a rectangle
// 512 wide at x = 100, tile x 1024 maps to 100 + 0.25 * 512 = 228. Points in the tile's buffer,
// below 0 or above the extent, land outside the rectangle.
struct Mapper {
  const Placement& place;
  double extent;
  P operator()(const mvt::TilePoint& p) const {
    return {place.rect.x + p.x / extent * place.rect.width, place.rect.y + p.y / extent * place.rect.height};
  }
};

// Points closer than this to the last one kept add nothing visible but cost the painter a
// segment each (a zoomed-out coast has several per point).
constexpr double kMinStep = 0.5;

// The points after the first, thinned to kMinStep; the last always kept.
void add_steps(std::vector<PathSeg>& segs, const std::vector<P>& pts) {
  // Needs at least one point; the caller has already moved to it.
  P last = pts[0];
  for (std::size_t i = 1; i < pts.size(); ++i) {
    const P& p = pts[i];
    // The distance is taken from the last point kept, not from the previous one, so small steps
    // add up: at 0.2 a step, 0.2 and 0.4 are dropped and 0.6 is kept. Both axes have to be under
    // the limit for a point to go.
    if (i + 1 < pts.size() && std::fabs(p.x - last.x) < kMinStep && std::fabs(p.y - last.y) < kMinStep) continue;
    segs.push_back(PathSeg::line_to(p.x, p.y));
    last = p;
  }
}

// Clipping can leave a ring with no points or too few to enclose an area; such a ring adds nothing
// to the path.
void add_ring(std::vector<PathSeg>& segs, const std::vector<P>& ring) {
  if (ring.size() < 3) return;
  segs.push_back(PathSeg::move_to(ring[0].x, ring[0].y));
  add_steps(segs, ring);
  segs.push_back(PathSeg::close());
}

// The line must not be empty; the callers here pass at least two points.
void add_line(std::vector<PathSeg>& segs, const std::vector<P>& line) {
  segs.push_back(PathSeg::move_to(line[0].x, line[0].y));
  add_steps(segs, line);
}

// Opacity multiplies the colour's own alpha: alpha 0.5 at opacity 0.5 gives 0.25. Values outside 0
// to 1 are clamped first.
Color with_opacity(Color c, double opacity) {
  c.a *= std::clamp(opacity, 0.0, 1.0);
  return c;
}

// An unknown name falls back to butt, and in join_of below to miter.
qiv_spec::LineCap cap_of(const std::string& s) {
  return s == "round" ? qiv_spec::LineCap::Round : s == "square" ? qiv_spec::LineCap::Square : qiv_spec::LineCap::Butt;
}
qiv_spec::LineJoin join_of(const std::string& s) {
  return s == "round" ? qiv_spec::LineJoin::Round : s == "bevel" ? qiv_spec::LineJoin::Bevel : qiv_spec::LineJoin::Miter;
}

// Polygon rings of a feature in screen space, clipped when its tile reaches past `clip`.
void feature_rings(const mvt::Layer& layer, const mvt::Feature& f, const Mapper& map, const Box& clip, bool needs_clip,
                   std::vector<PathSeg>& segs, std::vector<P>& ring, std::vector<P>& scratch) {
  // Outer rings and holes go into the same path, so they have to be filled together for the holes
  // to stay open.
  for (const auto& part : layer.parts_of(f)) {
    ring.clear();
    for (const auto& p : layer.points_of(part)) ring.push_back(map(p));
    if (needs_clip) clip_ring(ring, clip, scratch);
    add_ring(segs, ring);
  }
}

void feature_lines(const mvt::Layer& layer, const mvt::Feature& f, const Mapper& map, const Box& clip, bool needs_clip,
                   std::vector<PathSeg>& segs, std::vector<P>& line) {
  // Sends the run gathered in `line` to the path, whole or clipped. It does not empty the run; the
  // code around it does.
  auto emit = [&] {
    if (line.size() < 2) return;
    if (needs_clip) clip_line(line, clip, [&](const std::vector<P>& piece) { add_line(segs, piece); });
    else add_line(segs, line);
  };
  double e = layer.extent;
  for (const auto& part : layer.parts_of(f)) {
    auto pts = layer.points_of(part);
    line.clear();
    if (f.type != mvt::GeomType::Polygon) {
      for (const auto& p : pts) line.push_back(map(p));
      emit();
      continue;
    }
    // A polygon's outline without the edges its tile was cut along: those lie in the buffer
    // and would draw the tile's border.
    for (std::size_t i = 0; i < pts.size(); ++i) {
      if (i > 0) {
        const auto& a = pts[i - 1];
        const auto& b = pts[i];
        // An edge is a cut when both ends lie on or beyond the same side of the tile. With extent
        // 4096, (4096, 100) to (4096, 900) is dropped, while (4000, 100) to (4096, 900) is kept,
        // as only one end reaches the side.
        bool cut = (a.x <= 0 && b.x <= 0) || (a.x >= e && b.x >= e) || (a.y <= 0 && b.y <= 0) || (a.y >= e && b.y >= e);
        if (cut) {
          emit();
          line.clear();
        }
      }
      // After a cut the run starts again from this point, the far end of the dropped edge.
      line.push_back(map(pts[i]));
    }
    emit();
  }
}

}  // namespace

// ---- layers

void draw_background(const style::Layer& layer, const Camera& camera, std::vector<DrawOp>& ops) {
  // There is no feature in this context, so the background's properties can depend on zoom only.
  EvalContext c{camera.zoom()};
  Color color = with_opacity(layer.prop("background-color").color(c), layer.prop("background-opacity").number(c));
  Box b = view_box(camera, 1);
  ops.push_back(DrawOp::fill(Shape::rect(b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0), color));
}

void draw_layer(const style::Layer& layer, std::size_t index, const std::vector<Placement>& placements, const Camera& camera,
                std::vector<DrawOp>& ops, Counters& counters) {
  using K = style::LayerKind;
  if (layer.kind != K::Fill && layer.kind != K::Line && layer.kind != K::Circle) return;
  EvalContext zc{camera.zoom()};
  // The margin leaves room for wide strokes and circles whose geometry lies just outside the
  // viewport but which still reach into it.
  Box view = view_box(camera, 64);
  std::vector<PathSeg> segs;
  std::vector<P> ring, scratch;
  bool drew = false;

  const auto& color_prop = layer.prop(layer.kind == K::Fill ? "fill-color" : layer.kind == K::Line ? "line-color" : "circle-color");
  const auto& opacity_prop = layer.prop(layer.kind == K::Fill ? "fill-opacity" : layer.kind == K::Line ? "line-opacity" : "circle-opacity");
  // When colour and opacity are the same for all features, their geometry is gathered in `segs`
  // and painted in one operation; otherwise each feature is flushed with its own paint.
  bool constant = color_prop.is_feature_constant() && opacity_prop.is_feature_constant();
  // One stroke operation has one width, so a width that varies by feature rules out gathering as
  // well.
  if (layer.kind == K::Line) constant = constant && layer.prop("line-width").is_feature_constant();
  if (layer.kind == K::Circle) constant = false;

  // Hands the gathered path to one operation. The vector is cleared after the move because a
  // moved-from vector has no guaranteed contents, and it is filled again for the next feature or
  // tile.
  auto flush_fill = [&](Color color) {
    if (segs.empty()) return;
    qiv_spec::Path path{std::move(segs), true};
    segs.clear();
    ops.push_back(DrawOp::fill(Shape::path(std::move(path)), color));
    drew = true;
  };
  auto line_style = [&](const EvalContext& c) {
    qiv_spec::StrokeStyle s;
    s.width = std::max(layer.prop("line-width").number(c), 0.0);
    s.cap = cap_of(layer.prop("line-cap").token(c));
    s.join = join_of(layer.prop("line-join").token(c));
    s.miter_limit = layer.prop("line-miter-limit").number(c);
    for (double d : layer.prop("line-dasharray").numbers(c)) s.dashes.push_back(std::max(d, 0.0) * std::max(s.width, 1.0));
    return s;
  };
  // At zero width nothing is stroked, but the segments are still dropped, or they would be painted
  // with the next feature's style.
  auto flush_line = [&](Color color, const qiv_spec::StrokeStyle& style) {
    if (segs.empty()) return;
    qiv_spec::Path path{std::move(segs), false};
    segs.clear();
    if (style.width > 0) ops.push_back(DrawOp::stroke(Shape::path(std::move(path)), style, color));
    drew = true;
  };

  // Evaluated without a feature, so it is meaningful only when `constant` holds; otherwise it goes
  // unused.
  Color constant_color = with_opacity(color_prop.color(zc), opacity_prop.number(zc));
  // An invisible layer is not painted; it still answers feature hits.
  if (constant && constant_color.a <= 0) return;
  qiv_spec::StrokeStyle constant_line = layer.kind == K::Line ? line_style(zc) : qiv_spec::StrokeStyle{};
  for (const auto& place : placements) {
    // `index` must be the layer's position in the same style the tiles were bucketed with, since
    // buckets are found by that number alone.
    const LayerBucket* bucket = place.data->bucket_of(index);
    if (!bucket) continue;
    const mvt::Layer& src = *bucket->source_layer;
    Mapper map{place, static_cast<double>(src.extent)};
    Box clip = place.stand_in ? intersect(view, box_of(place.clip)) : view;
    // A tile wholly inside the view skips clipping, which spares the work for most of what is in
    // the middle of the screen.
    bool needs_clip = place.stand_in || !inside_box(box_of(place.rect), view);
    for (std::uint32_t fi : bucket->features) {
      const mvt::Feature& f = src.features[fi];
      // Counted before the geometry type is checked, so the figure includes features skipped just
      // below.
      ++counters.features;
      if (layer.kind == K::Fill) {
        if (f.type != mvt::GeomType::Polygon) continue;
        feature_rings(src, f, map, clip, needs_clip, segs, ring, scratch);
        if (!constant) {
          MvtFeatureView fv(src, f);
          EvalContext c{camera.zoom(), &fv};
          flush_fill(with_opacity(color_prop.color(c), opacity_prop.number(c)));
        }
      } else if (layer.kind == K::Line) {
        // A line layer over polygons draws their outlines; feature_lines leaves out the edges
        // along the tile's border.
        if (f.type != mvt::GeomType::LineString && f.type != mvt::GeomType::Polygon) continue;
        feature_lines(src, f, map, clip, needs_clip, segs, ring);
        if (!constant) {
          MvtFeatureView fv(src, f);
          EvalContext c{camera.zoom(), &fv};
          flush_line(with_opacity(color_prop.color(c), opacity_prop.number(c)), line_style(c));
        }
      } else {
        if (f.type != mvt::GeomType::Point) continue;
        MvtFeatureView fv(src, f);
        EvalContext c{camera.zoom(), &fv};
        double r = std::max(layer.prop("circle-radius").number(c), 0.0);
        double sw = std::max(layer.prop("circle-stroke-width").number(c), 0.0);
        Color fill = with_opacity(color_prop.color(c), opacity_prop.number(c));
        Color stroke = with_opacity(layer.prop("circle-stroke-color").color(c), layer.prop("circle-stroke-opacity").number(c));
        for (const auto& part : src.parts_of(f))
          for (const auto& p : src.points_of(part)) {
            P s = map(p);
            // The centre alone decides whether a circle is drawn, against the view with its
            // margin.
            if (s.x < view.x0 || s.x > view.x1 || s.y < view.y0 || s.y > view.y1) continue;
            qiv_geometry::Rect box{s.x - r, s.y - r, 2 * r, 2 * r};
            ops.push_back(DrawOp::fill(Shape::ellipse(box), fill));
            if (sw > 0) ops.push_back(DrawOp::stroke(Shape::ellipse(box), qiv_spec::StrokeStyle::plain(sw), stroke));
            drew = true;
          }
      }
    }
    // Gathered fills are painted once per tile, whereas gathered lines run on over all the tiles
    // and become a single stroke after the loop.
    if (constant && layer.kind == K::Fill) flush_fill(constant_color);
  }
  if (constant && layer.kind == K::Line) flush_line(constant_color, constant_line);
  if (drew) ++counters.layers;
}

// ---- overlays

void draw_overlays(const std::vector<qiv_piece_map::Overlay>& overlays, const Camera& camera, std::vector<DrawOp>& ops) {
  using Kind = qiv_piece_map::Overlay::Kind;
  Box view = view_box(camera, 64);
  std::vector<P> scratch;
  for (const auto& o : overlays) {
    std::optional<Shape> shape;
    if (o.kind == Kind::Circle) {
      ScreenPoint c = camera.project(o.center);
      double lat = o.center.wrapped().lat * M_PI / 180;
      // The first number is the length of the equator in metres, and 512 * scale is the world's
      // width in points. The cosine corrects for Mercator's stretching: at latitude 60 and scale 1
      // a point is about 39136 metres, so a radius of 391360 metres is drawn as 10 points.
      double metres_per_point = 40075016.686 * std::cos(lat) / (512 * camera.scale());
      double r = metres_per_point > 0 ? std::max(o.radius, 0.0) / metres_per_point : 0;
      // Drops circles without a radius and those whose bounding square misses the view.
      if (r <= 0 || c.x + r < view.x0 || c.x - r > view.x1 || c.y + r < view.y0 || c.y - r > view.y1) continue;
      shape = Shape::ellipse(qiv_geometry::Rect{c.x - r, c.y - r, 2 * r, 2 * r});
    } else {
      std::vector<P> pts;
      for (const auto& p : o.points) {
        ScreenPoint s = camera.project(p);
        pts.push_back({s.x, s.y});
      }
      if (pts.size() < 2) continue;
      std::vector<PathSeg> segs;
      if (o.kind == Kind::Polygon) {
        // Clipping adds edges along the view box, 64 points or more beyond the viewport, so an
        // outline drawn along them stays out of sight unless it is wider than 128 points.
        clip_ring(pts, view, scratch);
        add_ring(segs, pts);
      } else {
        clip_line(pts, view, [&](const std::vector<P>& piece) { add_line(segs, piece); });
      }
      if (segs.empty()) continue;
      shape = Shape::path(qiv_spec::Path{std::move(segs), false});
    }
    // A fill set on a polyline is ignored.
    if (o.fill && o.kind != Kind::Polyline) ops.push_back(DrawOp::fill(*shape, *o.fill));
    if (o.stroke && o.width > 0) {
      auto style = qiv_spec::StrokeStyle::plain(o.width);
      style.join = qiv_spec::LineJoin::Round;
      style.cap = qiv_spec::LineCap::Round;
      ops.push_back(DrawOp::stroke(*shape, style, *o.stroke));
    }
  }
}

// ---- markers

namespace {
// How far the centre of a pin's head sits above its tip, the tip being the marker's position.
constexpr double kHeadLift = 18;
constexpr Color kMarkerDefault{0.86, 0.2, 0.18, 1};
}  // namespace

void draw_markers(const MapView::MarkerList& markers, const Camera& camera, bool dark, std::vector<DrawOp>& ops,
                  std::vector<MarkerPoint>& drawn) {
  // The points are rebuilt on each call and hold for this camera only, so hit tests have to use
  // the list from the latest drawing.
  drawn.clear();
  const Color white = Color::white();
  qiv_spec::CanvasFont bold = font_for({"Noto Sans Bold"});
  // Titles that would cover one already placed are left out (the pin still shows and taps).
  std::vector<qiv_geometry::Rect> plates;
  std::vector<DrawOp> titles;  // over every pin
  for (const auto& [id, m] : markers) {
    ScreenPoint s = camera.project(m.position);
    // The nearest copy of the world.
    double world = 512 * camera.scale();
    if (world > 0) {
      while (s.x < -40 - world / 2 && world < 1e7) s.x += world;
      while (s.x > camera.width() + 40 + world / 2 && world < 1e7) s.x -= world;
    }
    // The tip may lie outside the viewport while the pin or its title still reaches in, hence the
    // 40 points.
    if (s.x < -40 || s.y < -40 || s.x > camera.width() + 40 || s.y > camera.height() + 40) continue;
    double x = s.x, y = s.y;
    Color color = m.color.value_or(kMarkerDefault);
    // The triangle's point is the marker's position. Its base, 12.6 above, is hidden by the head,
    // whose disc of diameter 21 reaches down to 7.5 above the tip.
    std::vector<qiv_geometry::Point> stem{{x - 6.3, y - 12.6}, {x + 6.3, y - 12.6}, {x, y}};
    ops.push_back(DrawOp::fill(Shape::polygon(stem), white));
    ops.push_back(DrawOp::stroke(Shape::polygon(stem), qiv_spec::StrokeStyle::plain(1.5), white));
    ops.push_back(DrawOp::fill(Shape::polygon(stem), color));
    auto disc = [&](double d, Color c) {
      ops.push_back(DrawOp::fill(Shape::ellipse(qiv_geometry::Rect{x - d / 2, y - kHeadLift - d / 2, d, d}), c));
    };
    // Painted from large to small: a white rim 1.5 points wide, the coloured head, then the white
    // dot.
    disc(21, white);
    disc(18, color);
    disc(6, white);
    if (!m.title.empty()) {
      std::string text = m.subtitle ? m.title + "\n" + *m.subtitle : m.title;
      // A plate under the title keeps it legible over land and sea in both appearances.
      auto metrics = qiv_core::measure_text(m.title, 13, bold);
      double lines = m.subtitle ? 2 : 1;
      // The plate is sized from one measured line per text, at least 16 points high: a line height
      // of 15 with a subtitle gives 32. The width is that of the wider text.
      double width = metrics.advance, height = std::max(metrics.line_height, 16.0) * lines;
      if (m.subtitle) width = std::max(width, qiv_core::measure_text(*m.subtitle, 13, bold).advance);
      double tx = x + 14, ty = y - kHeadLift;
      qiv_geometry::Rect box{tx - 4, ty - height / 2 - 1, width + 8, height + 2};
      // Plates that merely touch do not count as overlapping. Markers earlier in the list claim
      // their place first.
      bool covered = std::any_of(plates.begin(), plates.end(), [&](const qiv_geometry::Rect& r) {
        return box.x() < r.x() + r.width() && r.x() < box.x() + box.width() && box.y() < r.y() + r.height() &&
               r.y() < box.y() + box.height();
      });
      if (covered) {
        // The pin is already painted, so it is recorded for hits; its plate is not, so a title
        // left out does not block later ones.
        drawn.push_back({id, x, y, x, y - kHeadLift});
        continue;
      }
      plates.push_back(box);
      Color plate = dark ? Color{0.1, 0.1, 0.12, 0.78} : Color{1, 1, 1, 0.82};
      titles.push_back(DrawOp::fill(Shape::rounded(box, 5), plate));
      qiv_spec::DrawOp::Text t;
      t.text = std::move(text);
      t.font = bold;
      // Centred on its plate: a start anchor would put a right-to-left title beside it.
      t.x = tx + width / 2;
      t.y = ty;
      t.size = 13;
      t.color = dark ? Color{0.95, 0.95, 0.95, 1} : Color{0.1, 0.1, 0.1, 1};
      t.anchor = qiv_spec::TextAnchor{1, 2};
      titles.push_back(DrawOp{std::move(t)});
    }
    drawn.push_back({id, x, y, x, y - kHeadLift});
  }
  // Titles go in after the last pin, so no pin covers a title.
  ops.insert(ops.end(), std::make_move_iterator(titles.begin()), std::make_move_iterator(titles.end()));
}

std::optional<MarkerId> marker_at(const std::vector<MarkerPoint>& drawn, double x, double y) {
  // `drawn` is in painting order, so going backwards finds the pin on top where several overlap.
  for (auto it = drawn.rbegin(); it != drawn.rend(); ++it) {
    double dx = x - it->head_x, dy = y - it->head_y;
    // The head answers within 15 points, more than its drawn radius of 10.5. The next test adds a
    // strip 18 points wide, from 9 above the head's centre to 9 below the tip.
    if (dx * dx + dy * dy <= 15 * 15) return it->id;
    if (std::fabs(x - it->x) <= 9 && y >= it->head_y - 9 && y <= it->y + 9) return it->id;
  }
  return std::nullopt;
}

// ---- hits

namespace {

// Counts how many edges a ray from the point crosses, over all rings together. Inside a hole the
// ray crosses both the outer ring and the hole's, the two flips cancel, and the point is outside.
// Coordinates are in tile units.
bool point_in_rings(const mvt::Layer& layer, const mvt::Feature& f, double x, double y) {
  bool in = false;
  for (const auto& part : layer.parts_of(f)) {
    auto pts = layer.points_of(part);
    // j trails i and starts at the last point, so the closing edge is tested as well; a part
    // without points is skipped. An edge counts only if its ends lie on different sides of y, so a
    // level edge never causes a division by zero.
    for (std::size_t i = 0, j = pts.size() ? pts.size() - 1 : 0; i < pts.size(); j = i++)
      if ((pts[i].y > y) != (pts[j].y > y) && x < (pts[j].x - pts[i].x) * (y - pts[i].y) / (pts[j].y - pts[i].y) + pts[i].x)
        in = !in;
  }
  return in;
}

// The squared distance, to be compared with a squared reach, which saves a square root per
// segment.
double segment_distance2(double px, double py, const mvt::TilePoint& a, const mvt::TilePoint& b) {
  double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
  // The nearest point is held between the segment's ends; a segment of no length is treated as its
  // one point.
  double t = len2 == 0 ? 0 : std::clamp(((px - a.x) * dx + (py - a.y) * dy) / len2, 0.0, 1.0);
  double cx = a.x + t * dx - px, cy = a.y + t * dy - py;
  return cx * cx + cy * cy;
}

}  // namespace

std::vector<FeatureHit> features_at(const Style& style, const std::vector<std::vector<Placement>>& per_layer,
                                    const Camera& camera, double sx, double sy, double tolerance) {
  std::vector<FeatureHit> hits;
  // Tiles are placed unrotated; undo the bearing about the viewport's centre.
  double a = camera.bearing() * M_PI / 180, cs = std::cos(a), sn = std::sin(a);
  double dx = sx - camera.width() / 2, dy = sy - camera.height() / 2;
  // In an 800 by 600 viewport at bearing 90, the screen point (500, 300) is 100 right of the
  // centre and becomes (400, 400), 100 below it.
  double x = dx * cs - dy * sn + camera.width() / 2, y = dx * sn + dy * cs + camera.height() / 2;
  using K = style::LayerKind;
  // `per_layer` runs parallel to style.layers and must not be longer; counting down gives the top
  // layer first.
  for (std::size_t li = per_layer.size(); li-- > 0;) {
    const auto& layer = style.layers[li];
    if (!layer.shows_at(camera.zoom())) continue;
    for (const auto& place : per_layer[li]) {
      const LayerBucket* bucket = place.data->bucket_of(li);
      if (!bucket) continue;
      const auto& src = *bucket->source_layer;
      // Tile units per screen point, such as 4096 / 512 = 8. The one ratio serves both axes, so
      // the rectangle has to be square.
      double per_point = src.extent / place.rect.width;
      double tx = (x - place.rect.x) * per_point, ty = (y - place.rect.y) * per_point;
      if (place.stand_in && (x < place.clip.x || y < place.clip.y || x > place.clip.x + place.clip.width ||
                             y > place.clip.y + place.clip.height))
        continue;
      for (std::uint32_t fi : bucket->features) {
        const auto& f = src.features[fi];
        MvtFeatureView fv(src, f);
        EvalContext c{camera.zoom(), &fv};
        bool hit = false;
        if (layer.kind == K::Fill && f.type == mvt::GeomType::Polygon) {
          hit = point_in_rings(src, f, tx, ty);
        } else if (layer.kind == K::Line) {
          // A thin line can be hit within `tolerance` of its centre: at width 2 and tolerance 3
          // the reach is 3 points, or 24 units at 8 units per point.
          double reach = std::max(layer.prop("line-width").number(c) / 2, tolerance) * per_point;
          for (const auto& part : src.parts_of(f)) {
            auto pts = src.points_of(part);
            for (std::size_t i = 0; !hit && i + 1 < pts.size(); ++i) hit = segment_distance2(tx, ty, pts[i], pts[i + 1]) <= reach * reach;
          }
        } else if ((layer.kind == K::Circle || layer.kind == K::Symbol) && f.type == mvt::GeomType::Point) {
          // Circles answer 6 points past their radius; symbols answer within a fixed 12 points of
          // their anchor, whatever the size of the icon or label.
          double reach = (layer.kind == K::Circle ? layer.prop("circle-radius").number(c) + 6 : 12) * per_point;
          for (const auto& part : src.parts_of(f))
            for (const auto& p : src.points_of(part)) hit = hit || (p.x - tx) * (p.x - tx) + (p.y - ty) * (p.y - ty) <= reach * reach;
        }
        if (hit) {
          hits.push_back({layer.id, src.name, fv.properties()});
          // Ends the search in this tile only: a layer gives at most one hit per placement, but
          // can give one from each of several.
          break;
        }
      }
    }
  }
  return hits;
}

// ---- fonts

qiv_spec::CanvasFont font_for(const std::vector<std::string>& text_font) {
  qiv_spec::CanvasFont font;
  if (text_font.empty()) return font;
  // Only the first name of the list is used; the others are not tried as fallbacks.
  std::string name = text_font.front();
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes outside ASCII can be.
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto has = [&](const char* k) { return name.find(k) != std::string::npos; };
  // The order matters: "extrabold" and "semibold" contain "bold", so they have to be tested before
  // it. A name with none of these words keeps the default weight.
  if (has("black") || has("heavy")) font.weight = 8;
  else if (has("extrabold") || has("extra bold")) font.weight = 7;
  else if (has("semibold") || has("semi bold")) font.weight = 5;
  else if (has("bold")) font.weight = 6;
  else if (has("medium")) font.weight = 4;
  else if (has("light")) font.weight = 2;
  else if (has("thin")) font.weight = 1;
  if (has("italic") || has("oblique")) font.style = 1;
  return font;
}

}  // namespace qiv_piece_map_canvas::render
