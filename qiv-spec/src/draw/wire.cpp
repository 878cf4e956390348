// encode_ops: drawing operations to records of nine numbers and a table of texts.

#include "qiv_spec/wire.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace qiv_spec {

// The range test is written so that NaN fails it too, and it runs before the cast because
// converting an out-of-range double to int is undefined. 3 gives a code; 3.5, 26 and -1 give none.
std::optional<OpCode> op_code::from_wire(double number) {
  if (!(number >= 0 && number <= 25) || number != std::floor(number)) return std::nullopt;
  return static_cast<OpCode>(static_cast<int>(number));
}

// Packs the colour as 0xAARRGGBB, so opaque red is 0xFFFF0000. Channels are clamped to 0..1 first
// and then truncated, not rounded: 0.5 gives 127.
std::uint32_t wire_color(const Color& color) {
  const auto channel = [](double c) -> std::uint32_t {
    if (!(c > 0)) return 0;  // NaN too
    if (c >= 1) return 255;
    return static_cast<std::uint32_t>(c * 255);
  };
  return (channel(color.a) << 24) | (channel(color.r) << 16) | (channel(color.g) << 8) | channel(color.b);
}

// Writes a number with at most six decimals by rounding it to whole millionths and printing that
// integer by hand: 1.5 becomes 1500000 and then "1.5", and 2 gives "2". A value that rounds to
// zero prints as "0" without a sign, because the sign is taken from the integer.
void push_wire_num(std::string& out, double value) {
  const double scaled = std::round(value * 1e6);
  // 9e15 lies just below 2^53, so past this test the cast to a 64-bit integer is in range and
  // exact. Infinities land here as well as finite values from about 9e9 upwards.
  if (std::isnan(scaled) || std::abs(scaled) >= 9e15) {
    if (std::isnan(value)) {
      out += "nan";
    } else if (std::isinf(value)) {
      out += value < 0 ? "-inf" : "inf";
    } else {
      // Large finite values use the shortest text that reads back to the same double, which may
      // have an exponent: 1e20 gives "1e+20". 32 characters hold any such text.
      std::array<char, 32> buf{};
      const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value);
      out.append(buf.data(), res.ptr);
    }
    return;
  }
  const auto micro = static_cast<std::int64_t>(scaled);
  const std::uint64_t mag = micro < 0 ? static_cast<std::uint64_t>(-micro) : static_cast<std::uint64_t>(micro);
  if (micro < 0) out.push_back('-');
  out += std::to_string(mag / 1000000);
  std::uint64_t frac = mag % 1000000;
  if (frac != 0) {
    char digits[7];
    // Filled from the last place backwards so that leading zeros survive: for 1.05 the fraction
    // 50000 becomes "050000".
    for (int i = 5; i >= 0; --i) {
      digits[i] = static_cast<char>('0' + frac % 10);
      frac /= 10;
    }
    // Trailing zeros are cut, "050000" to "05". The fraction is not zero here, so at least one
    // digit remains after the point.
    int len = 6;
    while (len > 0 && digits[len - 1] == '0') --len;
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(len));
  }
}

namespace {

// Appends one letter and then each number with a space before it, as in "M 10 20". Control points
// come before the end point, in the same order as path_numbers uses.
void push_seg_text(std::string& out, const PathSeg& seg) {
  const auto nums = [&](std::initializer_list<double> vs) {
    for (double v : vs) {
      out.push_back(' ');
      push_wire_num(out, v);
    }
  };
  std::visit(
      [&](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, PathSeg::MoveTo>) {
          out.push_back('M');
          nums({s.x, s.y});
        } else if constexpr (std::is_same_v<S, PathSeg::LineTo>) {
          out.push_back('L');
          nums({s.x, s.y});
        } else if constexpr (std::is_same_v<S, PathSeg::QuadTo>) {
          out.push_back('Q');
          nums({s.cx, s.cy, s.x, s.y});
        } else if constexpr (std::is_same_v<S, PathSeg::CubicTo>) {
          out.push_back('C');
          nums({s.c1x, s.c1y, s.c2x, s.c2y, s.x, s.y});
        } else {
          out.push_back('Z');
        }
      },
      seg.seg);
}

// 64-bit FNV-1a hash over bytes, used for the geometry keys. The order of the bytes fed in is part
// of the result.
class Fnv {
public:
  void byte(std::uint8_t b) {
    h_ ^= b;
    h_ *= 1099511628211ULL;
  }
  void number(double v) {
    // Equal shapes must give equal keys: -0 hashes as 0 and every NaN alike.
    if (v == 0) v = 0;
    if (std::isnan(v)) v = std::numeric_limits<double>::quiet_NaN();
    const auto bits = std::bit_cast<std::uint64_t>(v);
    // Bytes are taken by shifting, lowest first, so the key does not depend on the byte order of
    // the machine.
    for (int i = 0; i < 8; ++i) byte(static_cast<std::uint8_t>(bits >> (8 * i)));
  }
  // Keeps the low 53 bits, the widest integer range a double holds without gaps, so the key passes
  // through the number list unchanged. 0 is turned into 1 because geometry_key returns 0 for
  // shapes that have no key.
  double key() const {
    const std::uint64_t k = h_ & ((1ULL << 53) - 1);
    return static_cast<double>(k == 0 ? 1 : k);
  }

private:
  std::uint64_t h_ = 14695981039346656037ULL;
};

}  // namespace

// Segments are joined by single spaces, for example "M 0 0 L 10 0 Z". An empty path gives an empty
// string.
std::string encode_path(const Path& path) {
  std::string out;
  for (std::size_t i = 0; i < path.segs.size(); ++i) {
    if (i > 0) out.push_back(' ');
    push_seg_text(out, path.segs[i]);
  }
  return out;
}

// Gives "0,0 10,5" for two points: a comma within a point, a space between points.
std::string encode_points(std::span<const Point> points) {
  std::string out;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i > 0) out.push_back(' ');
    push_wire_num(out, points[i].x);
    out.push_back(',');
    push_wire_num(out, points[i].y);
  }
  return out;
}

// Appends to g without clearing it. Each segment starts with its kind, 0 to 4, which fixes how
// many coordinates follow (2, 2, 4, 6 or 0), so the flat list can be walked without separators. A
// move to (1, 2) and a close give 0, 1, 2, 4.
void path_numbers(const Path& path, std::vector<double>& g) {
  for (const auto& seg : path.segs) {
    std::visit(
        [&](const auto& s) {
          using S = std::decay_t<decltype(s)>;
          if constexpr (std::is_same_v<S, PathSeg::MoveTo>) {
            g.insert(g.end(), {0, s.x, s.y});
          } else if constexpr (std::is_same_v<S, PathSeg::LineTo>) {
            g.insert(g.end(), {1, s.x, s.y});
          } else if constexpr (std::is_same_v<S, PathSeg::QuadTo>) {
            g.insert(g.end(), {2, s.cx, s.cy, s.x, s.y});
          } else if constexpr (std::is_same_v<S, PathSeg::CubicTo>) {
            g.insert(g.end(), {3, s.c1x, s.c1y, s.c2x, s.c2y, s.x, s.y});
          } else {
            g.push_back(4);
          }
        },
        seg.seg);
  }
}

// Two plain numbers per point with no kind in front, unlike path_numbers, so a triangle adds six.
void point_numbers(std::span<const Point> points, std::vector<double>& g) {
  for (const auto& p : points) g.insert(g.end(), {p.x, p.y});
}

// A key for polygons and paths, made from the geometry alone; paint and stroke do not enter it.
// The first byte, 5 or 6, separates the two kinds, and a path also hashes its fill rule. Other
// shapes give 0. Being a hash, equal keys do not strictly prove equal shapes.
double geometry_key(const Shape& shape) {
  if (const auto* poly = std::get_if<Shape::Polygon>(&shape.form)) {
    Fnv f;
    f.byte(5);
    for (const auto& p : poly->points) {
      f.number(p.x);
      f.number(p.y);
    }
    return f.key();
  }
  if (const auto* ps = std::get_if<Shape::PathShape>(&shape.form)) {
    Fnv f;
    f.byte(6);
    f.byte(ps->path.even_odd ? 1 : 0);
    std::vector<double> nums;
    for (const auto& seg : ps->path.segs) {
      f.byte(static_cast<std::uint8_t>(seg.seg.index()));
      nums.clear();
      // Reuses path_numbers on a one-segment path to get the coordinates in order. Its fill rule
      // is a dummy that path_numbers does not read, and the loop starts at 1 because the kind was
      // already hashed as the variant index.
      path_numbers(Path{{seg}, false}, nums);
      for (std::size_t i = 1; i < nums.size(); ++i) f.number(nums[i]);
    }
    return f.key();
  }
  return 0;
}

namespace {

using Args = std::array<double, 8>;

// Turns operations into flat records plus side tables. A record that needs text does not say which
// string is its own: strings match records by order alone, so each code path must push its texts
// in step with its records.
class Encoder {
public:
  // The palette is taken once here, so every ink of a run resolves against the same one.
  explicit Encoder(bool with_geometry) : geometry_(with_geometry), palette_(Palette::current()) {}

  // The variant picks the matching encode overload for each operation. The result is moved out at
  // the end, so an encoder serves a single run.
  EncodedOps run(std::span<const DrawOp> ops) {
    for (const auto& op : ops) std::visit([&](const auto& o) { encode(o); }, op.op);
    return std::move(out_);
  }

private:
  // Appends nine numbers, the code and eight arguments. A shorter brace list at the call is filled
  // up with zeros, so {} gives eight of them.
  void record(OpCode code, const Args& args) {
    out_.numbers.push_back(static_cast<double>(code));
    out_.numbers.insert(out_.numbers.end(), args.begin(), args.end());
  }
  void text(std::string s) { out_.strings.push_back(std::move(s)); }

  // Records a gradient when there is one; the colour the shape record carries.
  double paint(const Paint& p) {
    // A plain ink needs no record of its own; its resolved colour goes straight into the shape
    // record.
    if (const auto* ink = std::get_if<Ink>(&p.value)) return wire_color(ink->resolve(palette_));
    Args a{};
    const std::vector<GradientStop>* stops = nullptr;
    if (const auto* lg = std::get_if<LinearGradient>(&p.value)) {
      // Slot 5 tells the gradient kinds apart: 0 linear, 1 radial, 2 conic. Slot 4 is left 0 here
      // and receives the stop count once the kind is known.
      a = {lg->start.x, lg->start.y, lg->end.x, lg->end.y, 0, 0, 0, 0};
      stops = &lg->stops;
    } else if (const auto* rg = std::get_if<RadialGradient>(&p.value)) {
      a = {rg->center.x, rg->center.y, rg->radius, 0, 0, 1, 0, 0};
      stops = &rg->stops;
    } else {
      const auto& cg = std::get<ConicGradient>(p.value);
      a = {cg.center.x, cg.center.y, cg.start_angle, 0, 0, 2, 0, 0};
      stops = &cg.stops;
    }
    a[4] = static_cast<double>(stops->size());
    record(OpCode::Gradient, a);
    // Must yield at least one offset per stop, as the loop below indexes both lists with the same
    // i.
    const auto offsets = normalized_offsets(*stops);
    std::string s;
    static const char* hex = "0123456789abcdef";
    for (std::size_t i = 0; i < stops->size(); ++i) {
      if (i > 0) s.push_back(' ');
      push_wire_num(s, offsets[i]);
      s.push_back(',');
      const std::uint32_t c = wire_color((*stops)[i].ink.resolve(palette_));
      // Always eight digits, highest first, so alpha keeps its leading zero. A stop reads like
      // "0.5,80ff0000".
      for (int k = 7; k >= 0; --k) s.push_back(hex[(c >> (4 * k)) & 15]);
    }
    text(std::move(s));
    return static_cast<double>(wire_color(Color::white()));
  }

  // Polygon or path geometry: to the geometry list, or as text; returns (start, count).
  std::pair<double, double> geometry(const Shape& shape) {
    // Start and count are in numbers, not points: a triangle added after ten existing numbers
    // returns (10, 6).
    if (geometry_) {
      const std::size_t before = out_.geometry.size();
      if (const auto* poly = std::get_if<Shape::Polygon>(&shape.form)) {
        point_numbers(poly->points, out_.geometry);
      } else {
        path_numbers(std::get<Shape::PathShape>(shape.form).path, out_.geometry);
      }
      // The empty string keeps the string table in step: one entry per geometry in both modes, so
      // later texts keep their positions.
      text({});
      return {static_cast<double>(before), static_cast<double>(out_.geometry.size() - before)};
    }
    if (const auto* poly = std::get_if<Shape::Polygon>(&shape.form)) {
      text(encode_points(poly->points));
    } else {
      text(encode_path(std::get<Shape::PathShape>(shape.form).path));
    }
    return {0, 0};
  }

  // Width and colour sit in slots 6 and 7 for every shape, and the width is 0 for a fill. Arc and
  // Line have one code for both uses, so there the width is the only difference.
  void shape_record(const Shape& shape, bool stroke, double width, double color) {
    const double w = stroke ? width : 0;
    std::visit(
        [&](const auto& f) {
          using F = std::decay_t<decltype(f)>;
          if constexpr (std::is_same_v<F, Shape::Rect>) {
            record(stroke ? OpCode::RectStroke : OpCode::RectFill, {f.x, f.y, f.width, f.height, 0, 0, w, color});
          } else if constexpr (std::is_same_v<F, Shape::RoundedRect>) {
            record(stroke ? OpCode::RoundedRectStroke : OpCode::RoundedRectFill,
                   {f.x, f.y, f.width, f.height, f.radius, 0, w, color});
          } else if constexpr (std::is_same_v<F, Shape::Ellipse>) {
            record(stroke ? OpCode::EllipseStroke : OpCode::EllipseFill, {f.x, f.y, f.width, f.height, 0, 0, w, color});
          } else if constexpr (std::is_same_v<F, Shape::Arc>) {
            record(OpCode::Arc, {f.x, f.y, f.width, f.height, f.start, f.sweep, w, color});
          } else if constexpr (std::is_same_v<F, Shape::Line>) {
            record(OpCode::Line, {f.x1, f.y1, f.x2, f.y2, 0, 0, w, color});
          } else if constexpr (std::is_same_v<F, Shape::Polygon>) {
            const double key = geometry_key(shape);
            const auto [start, count] = geometry(shape);
            record(stroke ? OpCode::PolygonStroke : OpCode::PolygonFill, {key, start, count, 0, 0, 0, w, color});
          } else {
            const double key = geometry_key(shape);
            const auto [start, count] = geometry(shape);
            record(stroke ? OpCode::PathStroke : OpCode::PathFill,
                   {key, start, count, 0, 0, f.path.even_odd ? 1.0 : 0.0, w, color});
          }
        },
        shape.form);
  }

  // Writes nothing for a plain style. Otherwise the dash text is pushed even when there are no
  // dashes, because the record has been written and the string order must hold.
  void style_record(const StrokeStyle& s) {
    if (s.is_plain()) return;
    record(OpCode::StrokeStyle, {static_cast<double>(s.cap), static_cast<double>(s.join), s.miter_limit,
                                 s.dash_phase, static_cast<double>(s.dashes.size()), 0, 0, 0});
    std::string d;
    for (std::size_t i = 0; i < s.dashes.size(); ++i) {
      if (i > 0) d.push_back(' ');
      push_wire_num(d, s.dashes[i]);
    }
    text(std::move(d));
  }

  // paint runs while the arguments are evaluated, so a gradient record always lands before the
  // record of the shape it colours.
  void encode(const DrawOp::Fill& f) { shape_record(f.shape, false, 0, paint(f.paint)); }
  void encode(const DrawOp::ShapeFill& f) { shape_record(f.shape, false, 0, paint(f.paint)); }

  // The order is style, gradient, shape. The colour is fetched in its own statement to keep the
  // gradient's record and text ahead of the shape's.
  void encode(const DrawOp::Stroke& s) {
    style_record(s.style);
    const double c = paint(s.paint);
    shape_record(s.shape, true, s.style.width, c);
  }

  void encode(const DrawOp::Text& t) {
    if (t.font && t.font->has_style()) {
      record(OpCode::Font, {static_cast<double>(t.font->css_weight()), static_cast<double>(t.font->style), 0, 0, 0, 0, 0, 0});
      std::string families;
      if (t.font->family) {
        const auto names = t.font->family_names();
        for (std::size_t i = 0; i < names.size(); ++i) {
          if (i > 0) families += ", ";
          families += names[i];
        }
      }
      // Pushed even when no family is set, since the Font record has already been written.
      text(std::move(families));
    }
    record(OpCode::Text, {t.x, t.y, 0, 0, t.size, t.anchor.pack(), 0, static_cast<double>(wire_color(t.color))});
    text(t.text);
  }

  void encode(const DrawOp::Stamp& s) {
    // Leaves before paint, so an empty stamp does not leave a stray gradient behind.
    if (s.points.empty()) return;
    const double c = paint(s.paint);
    record(OpCode::StampHeader, {static_cast<double>(s.points.size()), 0, 0, 0, 0, 0, 0, 0});
    // Four points fit one record. Six points take two, the second ending in four zeros; the count
    // in the header tells padding from real points at the origin.
    for (std::size_t i = 0; i < s.points.size(); i += 4) {
      Args a{};
      for (std::size_t k = 0; k < 4 && i + k < s.points.size(); ++k) {
        a[2 * k] = s.points[i + k].x;
        a[2 * k + 1] = s.points[i + k].y;
      }
      record(OpCode::StampPoints, a);
    }
    if (s.stroke) style_record(*s.stroke);
    shape_record(s.shape, s.stroke.has_value(), s.stroke ? s.stroke->width : 0, c);
  }

  void encode(const DrawOp::Image& im) {
    // The source rectangle has its own record ahead of the image, written only when one is set.
    if (im.source) {
      record(OpCode::ImageSource, {im.source->x(), im.source->y(), im.source->width(), im.source->height(), 0, 0, 0, 0});
    }
    record(OpCode::Image, {im.dest.x(), im.dest.y(), im.dest.width(), im.dest.height(),
                           static_cast<double>(im.bitmap.raw), im.opacity, 0, 0});
  }

  void encode(const DrawOp::Clip& c) {
    std::visit(
        [&](const auto& f) {
          using F = std::decay_t<decltype(f)>;
          if constexpr (std::is_same_v<F, Shape::RoundedRect>) {
            record(OpCode::Clip, {f.x, f.y, f.width, f.height, f.radius, 1, 0, 0});
          } else if constexpr (std::is_same_v<F, Shape::Ellipse>) {
            record(OpCode::Clip, {f.x, f.y, f.width, f.height, 0, 2, 0, 0});
          } else if constexpr (std::is_same_v<F, Shape::PathShape>) {
            const double key = geometry_key(c.shape);
            const auto [start, count] = geometry(c.shape);
            // Slot 5 holds the kind of clip, so the fill rule sits in slot 4 here, not in slot 5
            // as in a path's shape record.
            record(OpCode::Clip, {key, start, count, 0, f.path.even_odd ? 1.0 : 0.0, 3, 0, 0});
          } else if constexpr (std::is_same_v<F, Shape::Polygon>) {
            const double key = geometry_key(c.shape);
            const auto [start, count] = geometry(c.shape);
            record(OpCode::Clip, {key, start, count, 0, 0, 4, 0, 0});
          } else {
            // Rectangles end up here, and so do arcs and lines, which clip to their bounding box.
            const auto b = c.shape.bounds();
            record(OpCode::Clip, {b.x(), b.y(), b.width(), b.height(), 0, 0, 0, 0});
          }
        },
        c.shape.form);
  }

  void encode(const DrawOp::Shadow& s) {
    // No shadow still writes a record, with all slots zero.
    if (!s.shadow) {
      record(OpCode::Shadow, {});
      return;
    }
    const double blur = s.shadow->blur > 0 ? s.shadow->blur : 0;  // NaN too
    record(OpCode::Shadow, {s.shadow->dx, s.shadow->dy, blur, 0, 0, 0, 0,
                            static_cast<double>(wire_color(s.shadow->ink.resolve(palette_)))});
  }

  void encode(const DrawOp::Blend& b) { record(OpCode::Blend, {static_cast<double>(b.mode), 0, 0, 0, 0, 0, 0, 0}); }
  void encode(const DrawOp::Save&) { record(OpCode::Save, {}); }
  void encode(const DrawOp::Restore&) { record(OpCode::Restore, {}); }
  void encode(const DrawOp::Concat& c) {
    const auto& t = c.transform;
    record(OpCode::Transform, {t.a, t.b, t.c, t.d, t.tx, t.ty, 0, 0});
  }

  // True sends polygon and path coordinates to the number list, false writes them as text.
  bool geometry_;
  Palette palette_;
  EncodedOps out_;
};

}  // namespace

EncodedOps encode_ops(std::span<const DrawOp> ops) { return Encoder(false).run(ops); }
EncodedOps encode_ops_with_geometry(std::span<const DrawOp> ops) { return Encoder(true).run(ops); }

}  // namespace qiv_spec
