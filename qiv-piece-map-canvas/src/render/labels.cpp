// Label and icon placement: candidates of the symbol layers, collisions, and the drawing of
// what was placed (text with its halo, straight, rotated along a line or bent glyph by glyph,
// and icons cut from the sprite sheet). Placed labels are anchored in world units, so a later
// frame paints them where their anchors went until the next placement arrives.
//
// Sections: text helpers · candidates · drawing one label · placement · painting.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>

#include "qiv_core/text_cache.hpp"
#include "qiv_piece_map_canvas/sprite.hpp"
#include "qiv_piece_map_canvas/symbol.hpp"
#include "render.hpp"

namespace qiv_piece_map_canvas::render {

using qiv_spec::DrawOp;

// ---- text helpers

namespace {

// Changes ASCII letters only. Bytes from 0x80 up belong to multi-byte UTF-8 characters and must
// stay intact, so "é" keeps its case.
std::string transformed(std::string text, const std::string& how) {
  if (how == "uppercase" || how == "lowercase")
    for (char& c : text)
      if (static_cast<unsigned char>(c) < 0x80) c = static_cast<char>(how == "uppercase" ? std::toupper(c) : std::tolower(c));
  return text;
}

Color faded(Color c, double opacity) {
  c.a *= std::clamp(opacity, 0.0, 1.0);
  return c;
}

// The code points of UTF-8 text as byte ranges, or none when the text needs shaping across
// letters (joined or right-to-left scripts, combining marks): such text is never cut into
// glyphs.
std::optional<std::vector<std::string_view>> simple_glyphs(std::string_view text) {
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < text.size();) {
    auto b = static_cast<unsigned char>(text[i]);
    // The leading bits give the length of the sequence. Zero marks a byte that cannot start a
    // character, and the next line also refuses a sequence cut off by the end of the text.
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > text.size()) return std::nullopt;
    // The mask keeps the payload of the lead byte, 0x1F for two bytes and 0x0F for three, and each
    // further byte adds six bits: C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
    std::uint32_t cp = n == 1 ? b : b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    // The ranges are deliberately coarse: one character inside them rejects the whole text, and
    // everything from 0x10000 up, emoji included, is refused too.
    if ((cp >= 0x0300 && cp < 0x0370) || (cp >= 0x0590 && cp < 0x1E00) || (cp >= 0x200C && cp <= 0x200F) ||
        (cp >= 0xFB1D && cp < 0xFF00) || cp >= 0x10000)
      return std::nullopt;
    out.push_back(text.substr(i, n));
    i += n;
  }
  return out;
}

// A position with the direction there in radians; since y points down, positive angles turn
// clockwise on the screen.
struct LinePoint {
  double x = 0, y = 0, angle = 0;
};

double line_length(const std::vector<symbol::Point>& line) {
  double total = 0;
  for (std::size_t i = 1; i < line.size(); ++i) total += std::hypot(line[i].x - line[i - 1].x, line[i].y - line[i - 1].y);
  return total;
}

// The point at a distance along the line with its segment's direction (clamped to the ends).
LinePoint point_at(const std::vector<symbol::Point>& line, double distance) {
  double walked = 0;
  for (std::size_t i = 1; i < line.size(); ++i) {
    double dx = line[i].x - line[i - 1].x, dy = line[i].y - line[i - 1].y, len = std::hypot(dx, dy);
    // A repeated point has no direction and would divide by zero below.
    if (len == 0) continue;
    if (walked + len >= distance || i + 1 == line.size()) {
      // On (0,0), (10,0), (10,5) a distance of 12 leaves 2 of the second segment's 5, so t is 0.4
      // and the point is (10,2). The clamp holds distances outside the line at its ends.
      double t = std::clamp((distance - walked) / len, 0.0, 1.0);
      return {line[i - 1].x + dx * t, line[i - 1].y + dy * t, std::atan2(dy, dx)};
    }
    walked += len;
  }
  return line.empty() ? LinePoint{} : LinePoint{line.front().x, line.front().y, 0};
}

// ---- candidates

struct Candidate {
  double x = 0, y = 0;  // upright screen space
  double angle = 0;     // of the line at the anchor; 0 for points
  double distance = -1; // along `line` for line labels
  // Shared by all anchors on the same part of a feature, in upright screen space. Null marks a
  // point label and decides how the text is drawn.
  std::shared_ptr<const std::vector<symbol::Point>> line;
  double sort_key = 0;
  std::string text;
  std::string icon;
  EvalContext context;
  // Keeps alive the view that context refers to by a raw pointer, so the candidate can still be
  // evaluated after collection.
  std::shared_ptr<MvtFeatureView> feature;
};

// ---- drawing one label

// Halo copies around a point: four diagonals for thin halos, eight directions beyond 1.5.
template <class Emit>
void halo_offsets(double width, Emit&& emit) {
  int n = width > 1.5 ? 8 : 4;
  for (int k = 0; k < n; ++k) {
    // Four copies start at 45 degrees and eight at 0, so a halo of width 1 is drawn about 0.71 off
    // in both x and y.
    double a = (n == 4 ? M_PI / 4 : 0) + k * 2 * M_PI / n;
    emit(width * std::cos(a), width * std::sin(a));
  }
}

DrawOp text_op(std::string text, const qiv_spec::CanvasFont& font, double size, double x, double y, Color color) {
  DrawOp::Text t;
  t.text = std::move(text);
  t.font = font;
  t.size = size;
  t.x = x;
  t.y = y;
  t.color = color;
  t.anchor = qiv_spec::TextAnchor{1, 2};
  return DrawOp{std::move(t)};
}

struct TextLook {
  qiv_spec::CanvasFont font;
  double size = 16;
  Color color;
  Color halo;
  double halo_width = 0;
  // A halo without width or fully transparent is skipped, which saves four to eight text draws per
  // line or glyph.
  bool has_halo() const { return halo_width > 0 && halo.a > 0; }
};

// Lines of text centred at (x, y) relative to the anchor, halos first.
void draw_text_lines(const std::vector<std::string>& lines, double x, double y, double line_height, const TextLook& look,
                     std::vector<DrawOp>& ops) {
  // Two lines of height 20 around y = 0 start at -20, which puts their centres at -10 and 10.
  double top = y - line_height * static_cast<double>(lines.size()) / 2;
  auto each = [&](auto&& f) {
    for (std::size_t i = 0; i < lines.size(); ++i) f(lines[i], top + line_height * (static_cast<double>(i) + 0.5));
  };
  // The halos of all lines are drawn before any letters; otherwise the halo of the second line
  // could cover the first.
  if (look.has_halo())
    each([&](const std::string& l, double ly) {
      halo_offsets(look.halo_width, [&](double dx, double dy) { ops.push_back(text_op(l, look.font, look.size, x + dx, ly + dy, look.halo)); });
    });
  each([&](const std::string& l, double ly) { ops.push_back(text_op(l, look.font, look.size, x, ly, look.color)); });
}

// Rotates around the origin first and moves afterwards, so what is drawn at the origin lands on
// (x, y). shift relies on the move coming last.
qiv_geometry::Transform placed_at(double angle, double x, double y) {
  return qiv_geometry::Transform::rotation(angle).then(qiv_geometry::Transform::translation(x, y));
}

}  // namespace

// ---- placement

PlacedLabels place_labels(const Style& style, const std::vector<std::vector<Placement>>& per_layer, const Camera& camera,
                          const Sprite* sprite) {
  // For each visible symbol layer, candidates are collected from its tiles, sorted, and then
  // placed one at a time, each testing the room taken by those before it. per_layer runs parallel
  // to the layers of the style.
  auto started = std::chrono::steady_clock::now();
  PlacedLabels out;
  out.camera = camera;
  // One index serves all layers, so layers earlier in the style claim room before later ones.
  symbol::CollisionIndex index;
  double bearing = camera.bearing() * M_PI / 180, cs = std::cos(-bearing), sn = std::sin(-bearing);
  double cx = camera.width() / 2, cy = camera.height() / 2;
  WorldPoint centre = camera.center_world();
  double scale = camera.scale();
  // Turns screen positions about the centre by minus the bearing. Collision boxes and label
  // offsets live in this upright space, where boxes are parallel to the axes; flat_of is the exact
  // inverse.
  auto upright = [&](double x, double y) {
    double dx = x - cx, dy = y - cy;
    return symbol::Point{dx * cs - dy * sn + cx, dx * sn + dy * cs + cy};
  };
  auto flat_of = [&](const symbol::Point& u) {
    double dx = u.x - cx, dy = u.y - cy;
    return symbol::Point{dx * cs + dy * sn + cx, -dx * sn + dy * cs + cy};
  };
  double paint_ms = 0;
  for (std::size_t li = 0; li < style.layers.size() && li < per_layer.size(); ++li) {
    const auto& layer = style.layers[li];
    if (layer.kind != style::LayerKind::Symbol || !layer.shows_at(camera.zoom())) continue;
    EvalContext zc{camera.zoom()};
    std::string placement = layer.prop("symbol-placement").token(zc);
    bool along = placement == "line" || placement == "line-center";
    double spacing = layer.prop("symbol-spacing").number(zc);
    double max_angle = layer.prop("text-max-angle").number(zc) * M_PI / 180;
    std::vector<Candidate> candidates;
    for (const auto& place : per_layer[li]) {
      // A tile without features for this layer has no bucket.
      const LayerBucket* bucket = place.data->bucket_of(li);
      if (!bucket) continue;
      const auto& src = *bucket->source_layer;
      double extent = static_cast<double>(src.extent);
      // Scales tile units to the tile's rectangle on the screen: with an extent of 4096 and a
      // width of 512, x = 2048 lies 256 from the left edge.
      auto map = [&](const mvt::TilePoint& p) {
        return symbol::Point{place.rect.x + p.x / extent * place.rect.width, place.rect.y + p.y / extent * place.rect.height};
      };
      auto inside = [&](const symbol::Point& s) {
        if (place.stand_in && (s.x < place.clip.x || s.y < place.clip.y || s.x > place.clip.x + place.clip.width ||
                               s.y > place.clip.y + place.clip.height))
          return false;
        return s.x >= -64 && s.y >= -64 && s.x <= camera.width() + 64 && s.y <= camera.height() + 64;
      };
      for (std::uint32_t fi : bucket->features) {
        const auto& f = src.features[fi];
        auto fv = std::make_shared<MvtFeatureView>(src, f);
        EvalContext c{camera.zoom(), fv.get()};
        std::string text = transformed(layer.prop("text-field").text(c), layer.prop("text-transform").token(c));
        std::string icon = layer.prop("icon-image").image(c);
        if (text.empty() && icon.empty()) continue;
        // Evaluated once per feature; all anchors of the feature share the key, the texts and the
        // context.
        double key = layer.prop("symbol-sort-key").number(c);
        auto add = [&](Candidate k) {
          k.sort_key = key;
          k.text = text;
          k.icon = icon;
          k.context = c;
          k.feature = fv;
          candidates.push_back(std::move(k));
        };
        if (f.type == mvt::GeomType::Point || !along) {
          // Only point features get point labels, so lines and polygons yield nothing unless the
          // layer places along lines. Points are labelled at their position even in such a layer.
          if (f.type != mvt::GeomType::Point) continue;
          for (const auto& part : src.parts_of(f))
            for (const auto& p : src.points_of(part))
              if (auto s = map(p); inside(s)) {
                Candidate k;
                auto u = upright(s.x, s.y);
                k.x = u.x, k.y = u.y;
                add(std::move(k));
              }
        } else if (f.type == mvt::GeomType::LineString && !text.empty()) {
          double size = std::max(layer.prop("text-size").number(c), 1.0);
          // The anchors need the width of the text, both to keep labels apart and to find a
          // stretch long enough to hold one.
          double label = qiv_core::measure_text(text, size, font_for(layer.prop("text-font").strings(c))).advance;
          for (const auto& part : src.parts_of(f)) {
            auto line = std::make_shared<std::vector<symbol::Point>>();
            for (const auto& p : src.points_of(part)) {
              auto s = map(p);
              line->push_back(upright(s.x, s.y));
            }
            auto take = [&](const symbol::Anchor& a) {
              // Anchors come from the upright line, while inside tests unrotated positions, hence
              // the turn back.
              if (!inside(flat_of({a.x, a.y}))) return;
              Candidate k;
              k.x = a.x, k.y = a.y, k.angle = a.angle, k.distance = a.distance, k.line = line;
              add(std::move(k));
            };
            if (placement == "line-center") {
              if (auto a = symbol::line_center_anchor(*line, label, max_angle)) take(*a);
            } else {
              for (const auto& a : symbol::line_anchors(*line, label, spacing, max_angle)) take(a);
            }
          }
        }
      }
    }
    // Lower keys are placed first and so win collisions. The stable sort keeps equal keys in the
    // order their tiles and features were visited, which is also the order used for "source".
    if (layer.prop("symbol-z-order").token(zc) != "source")
      std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) { return a.sort_key < b.sort_key; });

    for (const auto& k : candidates) {
      const EvalContext& c = k.context;
      auto paint_start = std::chrono::steady_clock::now();
      PlacedLabel placed;
      // The anchor in world units: unrotated screen space back through the camera.
      symbol::Point flat = flat_of({k.x, k.y});
      // Dividing by the scale turns pixels from the screen centre into world units: at scale 2,
      // 100 pixels are 50 units.
      placed.wx = centre.x + (flat.x - cx) / scale;
      placed.wy = centre.y + (flat.y - cy) / scale;
      // Boxes are absolute in upright space, but drawing operations are relative to the anchor,
      // because paint_labels adds the anchor's current position later.
      std::vector<symbol::Box> text_boxes;
      std::vector<DrawOp> text_ops;

      // Text.
      if (!k.text.empty()) {
        TextLook look;
        look.size = std::max(layer.prop("text-size").number(c), 1.0);
        look.font = font_for(layer.prop("text-font").strings(c));
        look.color = faded(layer.prop("text-color").color(c), layer.prop("text-opacity").number(c));
        look.halo = faded(layer.prop("text-halo-color").color(c), layer.prop("text-opacity").number(c));
        // The halo is capped at a quarter of the text size, 4 for size 16.
        look.halo_width = std::clamp(layer.prop("text-halo-width").number(c), 0.0, look.size / 4);
        double pad = layer.prop("text-padding").number(c);
        auto measure = [&](std::string_view line) { return qiv_core::measure_text(line, look.size, look.font).advance; };
        double line_height = layer.prop("text-line-height").number(c) * look.size;
        if (k.line) {
          auto glyphs = simple_glyphs(k.text);
          double total = measure(k.text);
          // Text along a line is covered by a row of squares instead of one box, so a slanted or
          // bent label does not block the empty corners around it.
          double half = look.size / 2 + pad;
          auto box_at = [&](double x, double y) { text_boxes.push_back({x - half, y - half, x + half, y + half}); };
          if (glyphs && glyphs->size() > 1) {
            // Bent along the line, glyph by glyph, reading left to right.
            std::vector<symbol::Point> line = *k.line;
            double at = k.distance;
            // A negative cosine means the line runs leftwards here and the text would stand on its
            // head. The line is reversed and the anchor measured from the other end: 30 on a line
            // of length 100 becomes 70.
            if (std::cos(k.angle) < 0) {
              std::reverse(line.begin(), line.end());
              at = line_length(line) - at;
            }
            std::vector<double> advances;
            double sum = 0;
            for (auto g : *glyphs) sum += advances.emplace_back(measure(g));
            // Glyphs measured one by one may add up to more or less than the whole text. With a
            // total of 90 and a sum of 100, each advance shrinks to 0.9 of itself.
            double stretch = sum > 0 ? total / sum : 1;  // keep the text's own width (kerning)
            struct Glyph {
              std::string_view text;
              LinePoint p;
            };
            std::vector<Glyph> placed_glyphs;
            // Starts half the text's width before the anchor and takes each glyph at the middle of
            // its advance, so it turns around its own centre.
            double d = at - total / 2;
            for (std::size_t i = 0; i < glyphs->size(); ++i) {
              double adv = advances[i] * stretch;
              placed_glyphs.push_back({(*glyphs)[i], point_at(line, d + adv / 2)});
              d += adv;
            }
            for (const auto& g : placed_glyphs) box_at(g.p.x, g.p.y);
            auto glyph_ops = [&](Color color, double dx, double dy) {
              for (const auto& g : placed_glyphs) {
                // A space draws nothing but has kept its advance and its collision box.
                if (g.text == " ") continue;
                text_ops.push_back(DrawOp::save());
                // The save and restore around each glyph confine its rotation, and shift needs
                // exactly this nesting, with the transform one level deep.
                text_ops.push_back(DrawOp::concat(placed_at(g.p.angle, g.p.x - k.x, g.p.y - k.y)));
                text_ops.push_back(text_op(std::string(g.text), look.font, look.size, dx, dy, color));
                text_ops.push_back(DrawOp::restore());
              }
            };
            if (look.has_halo()) halo_offsets(look.halo_width, [&](double dx, double dy) { glyph_ops(look.halo, dx, dy); });
            glyph_ops(look.color, 0, 0);
          } else {
            // One piece of text turned along the line at its anchor.
            double angle = k.angle;
            // Half a turn keeps the text upright on a line running leftwards.
            if (std::cos(angle) < 0) angle += M_PI;
            // Squares are set edge to edge along the text. For a width of 100 and half = 10 the
            // centres are -40, -20, 0, 20 and 40; when the width is no multiple, the min pulls the
            // last centre back to the end of the text.
            for (double s = -total / 2 + half; s < total / 2 + half; s += 2 * half)
              box_at(k.x + std::cos(angle) * std::min(s, total / 2), k.y + std::sin(angle) * std::min(s, total / 2));
            text_ops.push_back(DrawOp::save());
            text_ops.push_back(DrawOp::concat(placed_at(angle, 0, 0)));
            draw_text_lines({k.text}, 0, 0, line_height, look, text_ops);
            text_ops.push_back(DrawOp::restore());
          }
        } else {
          // Point labels wrap.
          std::vector<std::string> lines = symbol::wrap(k.text, layer.prop("text-max-width").number(c) * look.size, measure);
          double width = 0;
          for (const auto& l : lines) width = std::max(width, measure(l));
          double height = line_height * static_cast<double>(lines.size());
          auto offset = layer.prop("text-offset").numbers(c);
          symbol::Offset a = symbol::anchor_offset(layer.prop("text-anchor").token(c), width, height);
          // The anchor offset leads to the centre of the block, and text-offset is added in units
          // of the text size; a missing component counts as 0.
          double x = a.x + (offset.size() > 0 ? offset[0] * look.size : 0);
          double y = a.y + (offset.size() > 1 ? offset[1] * look.size : 0);
          text_boxes.push_back({k.x + x - width / 2 - pad, k.y + y - height / 2 - pad, k.x + x + width / 2 + pad, k.y + y + height / 2 + pad});
          draw_text_lines(lines, x, y, line_height, look, text_ops);
        }
      }

      // Icon.
      std::optional<symbol::Box> icon_box;
      std::vector<DrawOp> icon_ops;
      // Without a loaded sheet, or when the name is unknown, there is no icon box, and the text is
      // then judged as a symbol without an icon.
      if (!k.icon.empty() && sprite && sprite->sheet) {
        if (auto it = sprite->icons.find(k.icon); it != sprite->icons.end() && it->second.width > 0 && it->second.height > 0) {
          const SpriteImage& im = it->second;
          double ratio = im.pixel_ratio > 0 ? im.pixel_ratio : 1;
          double scale_icon = std::max(layer.prop("icon-size").number(c), 0.0);
          // The pixel ratio turns sheet pixels into screen size: an image 48 wide at ratio 2 and
          // icon-size 1 is drawn 24 wide.
          double w = im.width / ratio * scale_icon, h = im.height / ratio * scale_icon;
          auto offset = layer.prop("icon-offset").numbers(c);
          symbol::Offset a = symbol::anchor_offset(layer.prop("icon-anchor").token(c), w, h);
          // Icon offsets grow with icon-size, unlike text offsets, which follow the text size.
          double x = a.x + (offset.size() > 0 ? offset[0] * scale_icon : 0);
          double y = a.y + (offset.size() > 1 ? offset[1] * scale_icon : 0);
          auto padding = layer.prop("icon-padding").numbers(c);
          double pad = padding.empty() ? 2 : padding[0];
          icon_box = symbol::Box{k.x + x - w / 2 - pad, k.y + y - h / 2 - pad, k.x + x + w / 2 + pad, k.y + y + h / 2 + pad};
          DrawOp::Image image;
          image.source = qiv_geometry::Rect::from_xywh(im.x, im.y, im.width, im.height);
          image.bitmap = sprite->sheet->id();
          image.opacity = std::clamp(layer.prop("icon-opacity").number(c), 0.0, 1.0);
          double rotate = layer.prop("icon-rotate").number(c) * M_PI / 180;
          if (rotate != 0) {
            // A rotated icon is drawn centred on the origin, and the transform then turns it and
            // moves it into place. Without rotation the position goes straight into the
            // destination rectangle.
            image.dest = qiv_geometry::Rect::from_xywh(-w / 2, -h / 2, w, h);
            icon_ops.push_back(DrawOp::save());
            icon_ops.push_back(DrawOp::concat(placed_at(rotate, x, y)));
            icon_ops.push_back(DrawOp{image});
            icon_ops.push_back(DrawOp::restore());
          } else {
            image.dest = qiv_geometry::Rect::from_xywh(x - w / 2, y - h / 2, w, h);
            icon_ops.push_back(DrawOp{image});
          }
        }
      }
      bool has_text = !text_boxes.empty(), has_icon = icon_box.has_value();
      // A symbol with nothing to draw is dropped without counting as collided.
      if (!has_text && !has_icon) continue;

      // Collisions: a part that collides hides the symbol unless the other part may go alone.
      auto free = [&](const std::vector<symbol::Box>& boxes) {
        return std::none_of(boxes.begin(), boxes.end(), [&](const symbol::Box& b) { return index.collides(b); });
      };
      // Allowing overlap skips the test altogether. Text and icon are tested before either is
      // inserted, so the two parts of one symbol never block each other.
      bool text_ok = has_text && (layer.prop("text-allow-overlap").boolean(c) || free(text_boxes));
      bool icon_ok = has_icon && (layer.prop("icon-allow-overlap").boolean(c) || free({*icon_box}));
      bool show_text = text_ok, show_icon = icon_ok;
      // If the text is free but the icon is blocked, the text appears only when the icon is
      // optional, and the other way round.
      if (has_text && has_icon) {
        bool text_optional = layer.prop("text-optional").boolean(c), icon_optional = layer.prop("icon-optional").boolean(c);
        show_text = text_ok && (icon_ok || icon_optional);
        show_icon = icon_ok && (text_ok || text_optional);
      }
      if (!show_text && !show_icon) {
        ++out.collided;
        continue;
      }
      // Only parts that are shown take up room; with ignore-placement a part is drawn but leaves
      // its space open to later symbols.
      if (show_text && !layer.prop("text-ignore-placement").boolean(c))
        for (const auto& b : text_boxes) index.insert(b);
      if (show_icon && !layer.prop("icon-ignore-placement").boolean(c)) index.insert(*icon_box);
      // Icon operations go in first so that the text is painted over the icon.
      if (show_icon) {
        placed.ops = std::move(icon_ops);
        ++out.icons;
      }
      if (show_text) {
        placed.ops.insert(placed.ops.end(), std::make_move_iterator(text_ops.begin()), std::make_move_iterator(text_ops.end()));
        ++out.labels_placed;
      }
      out.labels.push_back(std::move(placed));
      // Reached only by placed symbols, so time spent on rejected ones stays in the remainder that
      // is reported as place_ms.
      paint_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - paint_start).count();
    }
  }
  double total_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  out.paint_ms = paint_ms;
  out.place_ms = std::max(total_ms - paint_ms, 0.0);
  return out;
}

// ---- painting

namespace {

// Moves a label by changing only its outermost operations. Text and images outside a save move
// directly; inside one, the transform moves and carries its contents along. Moving both would
// shift them twice.
void shift(DrawOp& op, double dx, double dy, int depth) {
  if (auto* t = std::get_if<DrawOp::Text>(&op.op); t && depth == 0) {
    t->x += dx;
    t->y += dy;
  } else if (auto* im = std::get_if<DrawOp::Image>(&op.op); im && depth == 0) {
    im->dest = qiv_geometry::Rect::from_xywh(im->dest.x() + dx, im->dest.y() + dy, im->dest.width(), im->dest.height());
  } else if (auto* c = std::get_if<DrawOp::Concat>(&op.op); c && depth == 1) {
    c->transform.tx += dx;
    c->transform.ty += dy;
  }
}

}  // namespace

void paint_labels(const PlacedLabels& placed, const Camera& camera, std::vector<DrawOp>& ops) {
  // The nearest copy of the world to the one the labels were placed in.
  double shift_x = std::round((camera.center_world().x - placed.camera.center_world().x) / 512) * 512;
  double w = camera.width(), h = camera.height();
  for (const auto& label : placed.labels) {
    // Only the anchor follows the camera; size, wrapping and angles stay as placed until the next
    // placement.
    ScreenPoint s = camera.world_to_screen(label.wx + shift_x, label.wy);
    // The margin of 256 keeps labels whose anchor has left the screen while their text may still
    // reach into it.
    if (s.x < -256 || s.y < -256 || s.x > w + 256 || s.y > h + 256) continue;
    int depth = 0;
    for (const auto& op : label.ops) {
      // Each operation is copied before it is moved, so the placed labels stay unchanged and can
      // be painted again in the next frame.
      DrawOp& moved = ops.emplace_back(op);
      // The depth falls before a restore is handled and rises after a save, so both count as outer
      // level and the transform following a save is seen at depth 1, as shift expects.
      if (std::holds_alternative<DrawOp::Restore>(op.op)) --depth;
      shift(moved, s.x, s.y, depth);
      if (std::holds_alternative<DrawOp::Save>(op.op)) ++depth;
    }
  }
}

}  // namespace qiv_piece_map_canvas::render
