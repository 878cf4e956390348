// MVT decoding and encoding.
//
// Sections: reader · values · geometry · layers · encoding.
#include "qiv_piece_map_canvas/mvt.hpp"

#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "qiv_process/env.hpp"

namespace qiv_piece_map_canvas::mvt {

namespace {

// Carries a failure from any depth of the decoder up to decode, which turns it into a Result.
// Reader's methods throw it too, and since the type is local to this source file, code elsewhere
// that uses a Reader cannot catch it by name.
struct DecodeError {
  std::string message;
};

[[noreturn]] void fail_with(std::string message) { throw DecodeError{std::move(message)}; }

// Undoes the encoding that keeps small negative numbers short: 3 gives 1 ^ -1 = -2, and 4 gives 2
// ^ 0 = 2.
std::int64_t zigzag(std::uint64_t v) { return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1); }
std::uint64_t zigzag_encode(std::int64_t v) {
  // The shift to the left is done unsigned, and v >> 63 is all ones for a negative number, so -2
  // becomes 3.
  return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}

}  // namespace

// ---- reader

std::pair<std::uint32_t, std::uint32_t> Reader::key() {
  // The low three bits are the wire type and the rest is the field number: 26 is field 3, wire
  // type 2.
  std::uint64_t k = varint();
  return {static_cast<std::uint32_t>(k >> 3), static_cast<std::uint32_t>(k & 7)};
}

// Seven bits per byte, lowest group first, with the top bit set while more follow: AC 02 gives 44
// + (2 << 7) = 300. Ten bytes cover 64 bits, so a longer run is refused.
std::uint64_t Reader::varint() {
  std::uint64_t v = 0;
  for (int i = 0; i < 10; ++i) {
    if (p_ >= end_) fail_with("truncated varint");
    std::uint8_t b = *p_++;
    v |= static_cast<std::uint64_t>(b & 0x7f) << (7 * i);
    if (!(b & 0x80)) return v;
  }
  fail_with("varint longer than ten bytes");
}

std::uint32_t Reader::uint32() {
  std::uint64_t v = varint();
  if (v > 0xffffffffu) fail_with("uint32 out of range");
  return static_cast<std::uint32_t>(v);
}

// Returns a view into the input, not a copy, so the input must outlive it. The length is compared
// with what is left before the pointer moves.
std::span<const std::uint8_t> Reader::bytes() {
  std::uint64_t len = varint();
  if (len > static_cast<std::uint64_t>(INT64_MAX)) fail_with("length overflow");
  if (len > left()) fail_with("truncated field");
  std::span<const std::uint8_t> out(p_, static_cast<std::size_t>(len));
  p_ += len;
  return out;
}

double Reader::fixed_double() {
  if (left() < 8) fail_with("truncated field");
  double d;
  // Copied because p_ may not be aligned for a double.
  std::memcpy(&d, p_, 8);
  p_ += 8;
  return d;
}

float Reader::fixed_float() {
  if (left() < 4) fail_with("truncated field");
  float f;
  std::memcpy(&f, p_, 4);
  p_ += 4;
  return f;
}

// Steps over a field the caller does not know, so that unknown fields do not stop decoding. The
// wire type alone tells how many bytes to pass.
void Reader::skip(std::uint32_t wire_type) {
  switch (wire_type) {
    case 0: varint(); break;
    case 1:
      if (left() < 8) fail_with("truncated field");
      p_ += 8;
      break;
    case 2: bytes(); break;
    case 5:
      if (left() < 4) fail_with("truncated field");
      p_ += 4;
      break;
    default: fail_with("wire type " + std::to_string(wire_type));
  }
}

namespace {

// Called before the payload is read, because the wire type decides how many bytes the field takes.
void expect_wire(std::uint32_t field, std::uint32_t wire, std::uint32_t want) {
  if (wire != want) fail_with("field " + std::to_string(field) + " has wire type " + std::to_string(wire));
}

// Calls f for each uint32 of a packed (or single unpacked) repeated field.
template <class F>
void each_uint32(Reader& r, std::uint32_t wire, F&& f) {
  if (wire == 2) {
    // The inner reader ends where the field ends, so a number cut off there fails and cannot run
    // on into the next field.
    Reader packed(r.bytes());
    while (!packed.done()) f(packed.uint32());
  } else if (wire == 0) {
    f(r.uint32());
  } else if (wire == 1 || wire == 5) {
    fail_with("repeated uint32 with a fixed-size wire type");
  } else {
    fail_with("wire type " + std::to_string(wire));
  }
}

std::string utf8_text(std::span<const std::uint8_t> bytes, const char* what) {
  std::string_view s(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!qiv_process::valid_utf8(s)) fail_with(std::string(what) + " is not UTF-8");
  return std::string(s);
}

// ---- values

Value decode_value(std::span<const std::uint8_t> bytes) {
  Reader r(bytes);
  // A message without a known field stays null; if several are present, the last one wins.
  Value v;
  while (!r.done()) {
    auto [field, wire] = r.key();
    switch (field) {
      case 1: expect_wire(field, wire, 2); v = utf8_text(r.bytes(), "string value"); break;
      case 2: expect_wire(field, wire, 5); v = static_cast<double>(r.fixed_float()); break;
      case 3: expect_wire(field, wire, 1); v = r.fixed_double(); break;
      // The casts to double are needed: a 64-bit integer would match the bool, int and double
      // constructors equally. Integers beyond 2^53 may be rounded.
      case 4: expect_wire(field, wire, 0); v = static_cast<double>(static_cast<std::int64_t>(r.varint())); break;
      case 5: expect_wire(field, wire, 0); v = static_cast<double>(r.varint()); break;
      case 6: expect_wire(field, wire, 0); v = static_cast<double>(zigzag(r.varint())); break;
      case 7: expect_wire(field, wire, 0); v = r.varint() != 0; break;
      default: r.skip(wire);
    }
  }
  return v;
}

// ---- geometry

void decode_geometry(Reader& g, GeomType type, Layer& layer) {
  // The cursor runs through the whole feature, as parameters are offsets from the previous point
  // and ClosePath does not move it. The numbers 9 10 6 18 4 0 0 8 15 read as MoveTo (5,3), LineTo
  // (7,3) and (7,7), then ClosePath, which adds (5,3) again: one part of four points.
  std::int64_t x = 0, y = 0;
  bool have_part = false;
  auto point_now = [&] { return TilePoint{static_cast<double>(x), static_cast<double>(y)}; };
  while (!g.done()) {
    std::uint32_t command = g.uint32();
    // The low three bits are the command and the rest its repeat count: 18 is LineTo twice.
    std::uint32_t id = command & 7, count = command >> 3;
    if (id == 1 || id == 2) {
      if (count == 0) fail_with("geometry command with count 0");
      // Every parameter takes at least one byte: refuse a count the stream cannot hold before
      // growing anything for it.
      if (2ull * count > g.left()) fail_with("geometry command overruns the stream");
      if (id == 2 && !have_part) fail_with("LineTo before any MoveTo");
      for (std::uint32_t i = 0; i < count; ++i) {
        // The check on count assumes one byte per parameter; longer ones can still use up the
        // stream early, so it is tested again before each read.
        if (g.done()) fail_with("geometry command overruns the stream");
        x += zigzag(g.uint32());
        if (g.done()) fail_with("geometry command overruns the stream");
        y += zigzag(g.uint32());
        if (id == 1) {
          // Every MoveTo point opens a part, so a multipoint of three points becomes three parts
          // of one point each.
          auto begin = static_cast<std::uint32_t>(layer.points.size());
          layer.parts.push_back(Part{begin, begin});
          have_part = true;
        }
        layer.points.push_back(point_now());
        layer.parts.back().end = static_cast<std::uint32_t>(layer.points.size());
      }
    } else if (id == 7) {
      if (!have_part) fail_with("ClosePath before any MoveTo");
      Part& part = layer.parts.back();
      TilePoint first = layer.points[part.begin];
      // Closes the ring explicitly by repeating its first point, unless the last point already
      // equals it.
      if (part.end > part.begin && !(layer.points[part.end - 1] == first)) {
        layer.points.push_back(first);
        part.end = static_cast<std::uint32_t>(layer.points.size());
      }
    } else {
      fail_with("geometry command " + std::to_string(id));
    }
  }
  (void)type;
}

// Appends one feature to the layer's shared tag, part and point arrays and records the index
// ranges it owns. The layer's keys and values must already be filled, since tag indices are
// checked against their sizes.
void decode_feature(std::span<const std::uint8_t> bytes, Layer& layer) {
  Reader r(bytes);
  Feature f;
  f.tag_begin = f.tag_end = static_cast<std::uint32_t>(layer.tags.size());
  // Held back until all fields are read; if the field is repeated, only the last geometry is
  // decoded.
  std::optional<std::span<const std::uint8_t>> geometry;
  std::uint32_t geometry_wire = 2;
  // Counted across the whole feature, because the tags may arrive in several runs and a pair may
  // be split between two of them.
  std::size_t tag_values = 0;
  while (!r.done()) {
    auto [field, wire] = r.key();
    switch (field) {
      case 1: expect_wire(field, wire, 0); f.id = r.varint(); break;
      case 2:
        each_uint32(r, wire, [&](std::uint32_t v) {
          if (tag_values++ % 2 == 0) {
            if (v >= layer.keys.size()) fail_with("tag key index " + std::to_string(v) + " out of range");
            // The value index is a placeholder until the next number arrives; a missing one is
            // caught by the parity check after the loop.
            layer.tags.push_back(Tag{v, 0});
          } else {
            if (v >= layer.values.size()) fail_with("tag value index " + std::to_string(v) + " out of range");
            layer.tags.back().value = v;
          }
        });
        break;
      case 3: {
        expect_wire(field, wire, 0);
        std::uint64_t t = r.varint();
        if (t > 3) fail_with("geometry type " + std::to_string(t));
        f.type = static_cast<GeomType>(t);
        break;
      }
      case 4:
        if (wire == 1 || wire == 5) fail_with("repeated uint32 with a fixed-size wire type");
        if (wire != 2) fail_with("wire type " + std::to_string(wire));
        geometry = r.bytes();
        geometry_wire = wire;
        break;
      default: r.skip(wire);
    }
  }
  (void)geometry_wire;
  if (tag_values % 2) fail_with("feature tags are not key/value pairs");
  f.tag_end = static_cast<std::uint32_t>(layer.tags.size());
  f.part_begin = f.part_end = static_cast<std::uint32_t>(layer.parts.size());
  if (geometry) {
    Reader g(*geometry);
    decode_geometry(g, f.type, layer);
  }
  f.part_end = static_cast<std::uint32_t>(layer.parts.size());
  layer.features.push_back(f);
}

// ---- layers

Layer decode_layer(std::span<const std::uint8_t> bytes) {
  Reader r(bytes);
  Layer layer;
  bool named = false;
  std::vector<std::span<const std::uint8_t>> features, keys, values;
  while (!r.done()) {
    auto [field, wire] = r.key();
    switch (field) {
      case 1: expect_wire(field, wire, 2); layer.name = utf8_text(r.bytes(), "layer name"); named = true; break;
      case 2: expect_wire(field, wire, 2); features.push_back(r.bytes()); break;
      case 3: expect_wire(field, wire, 2); keys.push_back(r.bytes()); break;
      case 4: expect_wire(field, wire, 2); values.push_back(r.bytes()); break;
      case 5: expect_wire(field, wire, 0); layer.extent = r.uint32(); break;
      case 15: expect_wire(field, wire, 0); layer.version = r.uint32(); break;
      default: r.skip(wire);
    }
  }
  // The name is mandatory even when empty: a flag records that the field was seen, so an empty
  // name passes.
  if (!named) fail_with("layer without a name");
  // A zero extent would leave tile coordinates without a scale.
  if (layer.extent == 0) fail_with("layer extent 0");
  layer.keys.reserve(keys.size());
  for (auto k : keys) layer.keys.push_back(utf8_text(k, "key"));
  layer.values.reserve(values.size());
  for (auto v : values) layer.values.push_back(decode_value(v));
  layer.features.reserve(features.size());
  // Every point takes at least two bytes of its feature: an upper bound that saves regrowing.
  std::size_t feature_bytes = 0;
  for (auto f : features) feature_bytes += f.size();
  layer.points.reserve(feature_bytes / 2);
  layer.parts.reserve(features.size());
  for (auto f : features) decode_feature(f, layer);
  return layer;
}

}  // namespace

// Decodes layer by layer and skips other fields. Any failure rejects the whole tile, including
// layers already decoded; empty input gives a tile with no layers.
Result<Tile> decode(std::span<const std::uint8_t> bytes) {
  try {
    Tile tile;
    Reader r(bytes);
    std::unordered_set<std::string> names;
    while (!r.done()) {
      auto [field, wire] = r.key();
      if (field == 3) {
        expect_wire(field, wire, 2);
        tile.layers.push_back(decode_layer(r.bytes()));
        // Names must be unique, as Tile::layer looks layers up by name and returns the first
        // match.
        if (!names.insert(tile.layers.back().name).second)
          fail_with("repeated layer name \"" + tile.layers.back().name + "\"");
      } else {
        r.skip(wire);
      }
    }
    return tile;
  } catch (const DecodeError& e) {
    return fail(Error::invalid("mvt: " + e.message));
  }
}

// Returns the first tag with this key, or nullptr when there is none. The pointer goes into the
// layer's values, so an add_feature call that grows them can invalidate it.
const Value* Layer::property(const Feature& f, std::string_view key) const {
  for (std::uint32_t i = f.tag_begin; i < f.tag_end; ++i)
    if (keys[tags[i].key] == key) return &values[tags[i].value];
  return nullptr;
}

// Copies the geometry as given, without closing rings, and reuses keys and values the layer
// already holds. Both searches are linear, so the cost of each property grows with the number of
// distinct keys and values.
void Layer::add_feature(GeomType type, std::optional<std::uint64_t> id,
                        const std::vector<std::vector<TilePoint>>& geometry,
                        const std::vector<std::pair<std::string, Value>>& properties) {
  Feature f{id, type};
  f.part_begin = static_cast<std::uint32_t>(parts.size());
  for (const auto& part : geometry) {
    auto begin = static_cast<std::uint32_t>(points.size());
    points.insert(points.end(), part.begin(), part.end());
    parts.push_back(Part{begin, static_cast<std::uint32_t>(points.size())});
  }
  f.part_end = static_cast<std::uint32_t>(parts.size());
  f.tag_begin = static_cast<std::uint32_t>(tags.size());
  for (const auto& [k, v] : properties) {
    std::uint32_t ki = 0, vi = 0;
    // The empty loop stops at the match, or at keys.size(), which is then the index of the newly
    // added key.
    for (ki = 0; ki < keys.size() && keys[ki] != k; ++ki) {}
    if (ki == keys.size()) keys.push_back(k);
    for (vi = 0; vi < values.size() && !(values[vi] == v); ++vi) {}
    if (vi == values.size()) values.push_back(v);
    tags.push_back(Tag{ki, vi});
  }
  f.tag_end = static_cast<std::uint32_t>(tags.size());
  features.push_back(f);
}

// The pointer goes into layers and does not survive a change to that vector.
const Layer* Tile::layer(std::string_view name) const {
  for (const auto& l : layers)
    if (l.name == name) return &l;
  return nullptr;
}

// ---- encoding

namespace {

// Appends fields to a byte buffer. A nested message is built in a Writer of its own first, because
// its length has to be written before its bytes.
class Writer {
 public:
  std::vector<std::uint8_t> out;
  void varint(std::uint64_t v) {
    while (v >= 0x80) {
      // The cast keeps the low eight bits, of which the top one marks that more follow: 300 is
      // written as AC, then 02.
      out.push_back(static_cast<std::uint8_t>(v | 0x80));
      v >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(v));
  }
  void key(std::uint32_t field, std::uint32_t wire) { varint((static_cast<std::uint64_t>(field) << 3) | wire); }
  void bytes(std::uint32_t field, std::string_view data) {
    key(field, 2);
    varint(data.size());
    out.insert(out.end(), data.begin(), data.end());
  }
  void message(std::uint32_t field, const Writer& inner) {
    key(field, 2);
    varint(inner.out.size());
    out.insert(out.end(), inner.out.begin(), inner.out.end());
  }
  void packed(std::uint32_t field, const std::vector<std::uint32_t>& values) {
    // An empty list writes no field at all, which the decoder reads as no tags or no geometry.
    if (values.empty()) return;
    Writer inner;
    for (auto v : values) inner.varint(v);
    message(field, inner);
  }
  void fixed64(std::uint32_t field, double d) {
    key(field, 1);
    std::uint8_t b[8];
    std::memcpy(b, &d, 8);
    out.insert(out.end(), b, b + 8);
  }
};

// The dedup key of a scalar value; empty for values MVT cannot hold.
std::string value_key(const Value& v) {
  // The leading letter keeps kinds apart: the string "t" becomes "st" while true is "t". It also
  // makes the key of an empty string non-empty, so that it is not taken for an unsupported value.
  if (v.is_string()) return "s" + v.as_string();
  if (v.is_bool()) return v.as_bool() ? "t" : "f";
  if (v.is_number()) {
    double d = v.as_number();
    std::string k = "n";
    // Numbers are keyed by their bytes, so no digits are lost to text formatting.
    k.append(reinterpret_cast<const char*>(&d), sizeof d);
    return k;
  }
  return {};
}

// Expects a string, boolean or number, which is what value_key lets through; with any other kind
// as_number throws.
void encode_value(Writer& w, const Value& v) {
  Writer inner;
  if (v.is_string()) {
    inner.bytes(1, v.as_string());
  } else if (v.is_bool()) {
    inner.key(7, 0);
    inner.varint(v.as_bool() ? 1 : 0);
  } else {
    double d = v.as_number();
    // Whole numbers go out as varints, usually shorter than eight bytes: 5 is written in field 5
    // as 5, and -5 in field 6 as 9. The bound lies just under 2^53, where doubles still hold every
    // integer exactly and the cast cannot overflow.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9e15) {
      auto i = static_cast<std::int64_t>(d);
      if (i >= 0) {
        inner.key(5, 0);
        inner.varint(static_cast<std::uint64_t>(i));
      } else {
        inner.key(6, 0);
        inner.varint(zigzag_encode(i));
      }
    } else {
      inner.fixed64(3, d);
    }
  }
  w.message(4, inner);
}

std::uint32_t command(std::uint32_t id, std::uint32_t count) { return (count << 3) | id; }

// Writes the commands decode_geometry reads, with the cursor starting at the origin for each
// feature.
void encode_geometry(const Layer& layer, const Feature& f, std::vector<std::uint32_t>& out) {
  std::int64_t cx = 0, cy = 0;
  auto param = [&](const TilePoint& p) {
    // Points are rounded before the difference is taken, so rounding errors do not add up: x
    // values 0.4, 0.8, 1.2 become 0, 1, 1 and the offsets 0, 1, 0.
    auto x = static_cast<std::int64_t>(std::llround(p.x)), y = static_cast<std::int64_t>(std::llround(p.y));
    out.push_back(static_cast<std::uint32_t>(zigzag_encode(x - cx)));
    out.push_back(static_cast<std::uint32_t>(zigzag_encode(y - cy)));
    cx = x;
    cy = y;
  };
  auto parts = layer.parts_of(f);
  // All points share a single MoveTo whose count comes first, so they are totalled before any is
  // written.
  if (f.type == GeomType::Point) {
    std::uint32_t total = 0;
    for (const auto& part : parts) total += part.end - part.begin;
    if (total == 0) return;
    out.push_back(command(1, total));
    for (const auto& part : parts)
      for (const auto& p : layer.points_of(part)) param(p);
    return;
  }
  for (const auto& part : parts) {
    auto pts = layer.points_of(part);
    if (pts.empty()) continue;
    std::size_t n = pts.size();
    bool ring = f.type == GeomType::Polygon;
    // ClosePath implies the closing point, and decode_geometry adds it back. A closed ring of four
    // points is written as MoveTo, LineTo twice, ClosePath.
    if (ring && n > 1 && pts[n - 1] == pts[0]) --n;
    out.push_back(command(1, 1));
    param(pts[0]);
    // A lone point gets no LineTo, because a count of 0 is refused on decoding.
    if (n > 1) {
      out.push_back(command(2, static_cast<std::uint32_t>(n - 1)));
      for (std::size_t i = 1; i < n; ++i) param(pts[i]);
    }
    if (ring) out.push_back(command(7, 1));
  }
}

}  // namespace

// Rebuilds each layer's key and value tables in order of first use, so entries no written tag
// refers to are left out. The tables hold views and pointers into the tile, which must stay
// unchanged during the call.
std::vector<std::uint8_t> encode(const Tile& tile) {
  Writer w;
  for (const auto& layer : tile.layers) {
    Writer lw;
    lw.key(15, 0);
    // The version written is 2, whatever layer.version holds.
    lw.varint(2);
    lw.bytes(1, layer.name);
    std::vector<std::string_view> keys;
    std::unordered_map<std::string_view, std::uint32_t> key_index;
    std::vector<const Value*> values;
    std::unordered_map<std::string, std::uint32_t> value_index;
    std::vector<std::uint32_t> tags, geometry;
    for (const auto& f : layer.features) {
      Writer fw;
      if (f.id) {
        fw.key(1, 0);
        fw.varint(*f.id);
      }
      tags.clear();
      for (const auto& t : layer.tags_of(f)) {
        const Value& v = layer.values[t.value];
        std::string vk = value_key(v);
        // Values that are not text, boolean or number are dropped before the key is registered, so
        // a dropped property adds no unused key.
        if (vk.empty()) continue;
        std::string_view k = layer.keys[t.key];
        auto [kit, knew] = key_index.try_emplace(k, static_cast<std::uint32_t>(keys.size()));
        if (knew) keys.push_back(k);
        // Equal values share one entry across the layer's features; the index is the position the
        // value takes in the list written below.
        auto [vit, vnew] = value_index.try_emplace(std::move(vk), static_cast<std::uint32_t>(values.size()));
        if (vnew) values.push_back(&v);
        tags.push_back(kit->second);
        tags.push_back(vit->second);
      }
      fw.packed(2, tags);
      fw.key(3, 0);
      fw.varint(static_cast<std::uint64_t>(f.type));
      geometry.clear();
      encode_geometry(layer, f, geometry);
      fw.packed(4, geometry);
      lw.message(2, fw);
    }
    // The tables are complete only after the last feature, so they follow the features;
    // decode_layer accepts either order.
    for (auto k : keys) lw.bytes(3, k);
    for (const auto* v : values) encode_value(lw, *v);
    lw.key(5, 0);
    lw.varint(layer.extent);
    w.message(3, lw);
  }
  return std::move(w.out);
}

}  // namespace qiv_piece_map_canvas::mvt
