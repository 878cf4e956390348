// Types, runtime values and their text and JSON forms.
#include <cmath>
#include <nlohmann/json.hpp>

#include "expr.hpp"
#include "qiv_piece_map_canvas/number_text.hpp"

namespace qiv_piece_map_canvas {

// An array type without an item type equals one whose items are value, so both spellings of a
// plain array compare equal.
bool Type::operator==(const Type& o) const {
  if (kind != o.kind || length != o.length) return false;
  if (kind != Kind::Array) return true;
  return (item ? *item : Type::value()) == (o.item ? *o.item : Type::value());
}

Type Type::array(Type item, std::optional<std::size_t> length) {
  return Type{Kind::Array, std::make_shared<const Type>(std::move(item)), length};
}

std::string Type::to_string() const {
  switch (kind) {
    case Kind::Null: return "null";
    case Kind::Number: return "number";
    case Kind::String: return "string";
    case Kind::Boolean: return "boolean";
    case Kind::Color: return "color";
    case Kind::Object: return "object";
    case Kind::Value: return "value";
    case Kind::Formatted: return "formatted";
    case Kind::ResolvedImage: return "resolvedImage";
    case Kind::Collator: return "collator";
    case Kind::Error: return "error";
    case Kind::Array: {
      const Type& it = item ? *item : Type::value();
      // The length is tested first: two items of type value print as "array<value, 2>", and only
      // without a length does the name shrink to "array".
      if (length) return "array<" + it.to_string() + ", " + std::to_string(*length) + ">";
      if (it.kind == Kind::Value) return "array";
      return "array<" + it.to_string() + ">";
    }
  }
  return "value";
}

// Reads the names that to_string writes, apart from "error", which gives no type, as does any
// unknown name.
std::optional<Type> Type::parse(std::string_view text) {
  static const std::pair<std::string_view, Kind> kinds[] = {
      {"null", Kind::Null},       {"number", Kind::Number},     {"string", Kind::String},
      {"boolean", Kind::Boolean}, {"color", Kind::Color},       {"object", Kind::Object},
      {"value", Kind::Value},     {"formatted", Kind::Formatted}, {"resolvedImage", Kind::ResolvedImage},
      {"collator", Kind::Collator}};
  for (auto [name, kind] : kinds)
    if (text == name) return Type{kind};
  if (text == "array") return Type::array();
  if (text.starts_with("array<") && text.ends_with(">")) {
    // Cuts off the 6 characters of "array<" and the closing bracket: "array<number, 3>" has 16
    // characters, and the 9 from position 6 are "number, 3".
    std::string_view inner = text.substr(6, text.size() - 7);
    std::optional<std::size_t> n;
    if (auto comma = inner.find(','); comma != std::string_view::npos) {
      std::string_view count = inner.substr(comma + 1);
      while (!count.empty() && count.front() == ' ') count.remove_prefix(1);
      auto v = js_string_to_number(count);
      // The count must be a whole number of zero or more. Empty text converts to 0 in JavaScript,
      // so "array<number,>" needs the separate test for an empty count.
      if (!v || *v < 0 || *v != std::floor(*v) || count.empty()) return std::nullopt;
      n = static_cast<std::size_t>(*v);
      inner = inner.substr(0, comma);
    }
    auto item = parse(inner);
    if (!item) return std::nullopt;
    return Type::array(*item, n);
  }
  return std::nullopt;
}

// The case numbers are positions in the storage variant of Value. The conversions below switch on
// the same numbers, so a change in the order of the alternatives must be carried through all of
// them.
Type type_of(const Value& v) {
  switch (v.storage().index()) {
    case 0: return Type::null();
    case 1: return Type::boolean();
    case 2: return Type::number();
    case 3: return Type::string();
    case 4: return Type::color();
    case 5: {
      const auto& items = v.as_array();
      // Items of one type give that type and mixed items give value: [1, 2] is array<number, 2>
      // and [1, "a"] is array<value, 2>. Lengths are part of the comparison, so [[1], [1, 2]] also
      // has items of type value. An empty array becomes array<value, 0>, which check_subtype
      // treats specially.
      std::optional<Type> item;
      for (const auto& e : items) {
        Type t = type_of(e);
        if (!item) item = t;
        else if (!(*item == t)) {
          item = Type::value();
          break;
        }
      }
      return Type::array(item.value_or(Type::value()), items.size());
    }
    case 6: return Type::object();
    case 7: return Type::formatted();
    case 8: return Type::resolved_image();
    default: return Type::collator();
  }
}

namespace {

// JSON has no NaN or infinity, so these become null. Below 2^53 whole doubles are exact and fit
// the integer cast; larger ones stay floating point. Negative zero turns into plain 0.
Json number_json(double d) {
  if (!std::isfinite(d)) return nullptr;
  // Whole numbers stay integers so that they print as JavaScript prints them.
  if (d == std::trunc(d) && std::fabs(d) < 9007199254740992.0) return static_cast<std::int64_t>(d);
  return d;
}

}  // namespace

// Colours, formatted text and images have no JSON type of their own and are written as the
// expressions that would build them: opaque red becomes ["rgba", 255, 0, 0, 1].
Json value_to_json(const Value& v) {
  switch (v.storage().index()) {
    case 0: return nullptr;
    case 1: return v.as_bool();
    case 2: return number_json(v.as_number());
    case 3: return v.as_string();
    case 4: {
      const Color& c = v.as_color();
      return Json::array({"rgba", number_json(c.r * 255), number_json(c.g * 255), number_json(c.b * 255), number_json(c.a)});
    }
    case 5: {
      Json out = Json::array();
      for (const auto& e : v.as_array()) out.push_back(value_to_json(e));
      return out;
    }
    case 6: {
      Json out = Json::object();
      for (const auto& [k, e] : v.as_object()) out[k] = value_to_json(e);
      return out;
    }
    case 7: {
      Json out = Json::array({"format"});
      // Each section adds two elements, its content and an options object, and the object is
      // written even when empty so that the pairs stay aligned.
      for (const auto& s : v.as_formatted().sections) {
        if (s.image) out.push_back(Json::array({"image", s.image->name}));
        else out.push_back(s.text);
        Json options = Json::object();
        if (s.scale) options["font-scale"] = number_json(*s.scale);
        // The "literal" wrapper is needed because a bare array of font names would be parsed as a
        // call to an operator named after the first font.
        if (s.font_stack) options["text-font"] = Json::array({"literal", *s.font_stack});
        if (s.color) options["text-color"] = value_to_json(Value(*s.color));
        out.push_back(options);
      }
      return out;
    }
    case 8: return Json::array({"image", v.as_image().name});
    default: return nullptr;
  }
}

// All JSON numbers become doubles, so integers beyond 2^53 may be rounded. Null falls to the
// default and gives an empty Value.
Value value_from_json(const Json& j) {
  switch (j.type()) {
    case Json::value_t::boolean: return j.get<bool>();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return j.get<double>();
    case Json::value_t::string: return j.get_ref<const std::string&>();
    case Json::value_t::array: {
      ValueArray out;
      out.reserve(j.size());
      for (const auto& e : j) out.push_back(value_from_json(e));
      return out;
    }
    case Json::value_t::object: {
      ValueObject out;
      for (auto it = j.begin(); it != j.end(); ++it) out.emplace_back(it.key(), value_from_json(it.value()));
      return out;
    }
    default: return Value();
  }
}

namespace {

// JSON.stringify of a value (JavaScript numbers, no spaces).
void stringify(const Value& v, std::string& out) {
  switch (v.storage().index()) {
    case 0: out += "null"; break;
    case 1: out += v.as_bool() ? "true" : "false"; break;
    case 2: out += std::isfinite(v.as_number()) ? js_number_to_string(v.as_number()) : "null"; break;
    // The replace handler puts U+FFFD in place of invalid UTF-8, where the default handler of the
    // library would throw.
    case 3: out += Json(v.as_string()).dump(-1, ' ', false, Json::error_handler_t::replace); break;
    case 5: {
      out += '[';
      bool first = true;
      for (const auto& e : v.as_array()) {
        if (!first) out += ',';
        first = false;
        stringify(e, out);
      }
      out += ']';
      break;
    }
    case 6: {
      out += '{';
      bool first = true;
      for (const auto& [k, e] : v.as_object()) {
        if (!first) out += ',';
        first = false;
        out += Json(k).dump(-1, ' ', false, Json::error_handler_t::replace);
        out += ':';
        stringify(e, out);
      }
      out += '}';
      break;
    }
    // A colour, formatted text or image inside an array or object appears as its quoted text, such
    // as "rgba(255,0,0,1)".
    default: out += Json(value_to_string(v)).dump(); break;
  }
}

}  // namespace

// At the top level null is empty text and a string has no quotes; nested in an array or object,
// both follow JSON, so [null, "a"] prints exactly like that without the space.
std::string value_to_string(const Value& v) {
  switch (v.storage().index()) {
    case 0: return "";
    case 1: return v.as_bool() ? "true" : "false";
    case 2: return js_number_to_string(v.as_number());
    case 3: return v.as_string();
    case 4: {
      const Color& c = v.as_color();
      // Channels are scaled from 0..1 and rounded, so 0.5 gives 127.5 and prints as 128. Alpha
      // keeps its fraction.
      auto channel = [](double x) { return js_number_to_string(std::round(x * 255)); };
      return "rgba(" + channel(c.r) + "," + channel(c.g) + "," + channel(c.b) + "," + js_number_to_string(c.a) + ")";
    }
    case 7: return v.as_formatted().text();
    case 8: return v.as_image().name;
    default: {
      std::string out;
      stringify(v, out);
      return out;
    }
  }
}

// Tags are pairs of indexes into the key and value tables of the layer, and both must lie within
// those tables. The list is built anew on each call.
ValueObject MvtFeatureView::properties() const {
  ValueObject out;
  for (const auto& t : layer_->tags_of(*feature_)) out.emplace_back(layer_->keys[t.key], layer_->values[t.value]);
  return out;
}

std::string FeatureView::geometry_type_name() const {
  switch (geometry_type()) {
    case mvt::GeomType::Point: return "Point";
    case mvt::GeomType::LineString: return "LineString";
    case mvt::GeomType::Polygon: return "Polygon";
    default: return "Unknown";
  }
}

// More than one part makes the type a "Multi" one. For polygons only exterior rings are counted,
// so a polygon with a hole has two parts and is still a "Polygon".
std::string MvtFeatureView::geometry_type_name() const {
  auto parts = layer_->parts_of(*feature_);
  std::size_t n = parts.size();
  if (feature_->type == mvt::GeomType::Polygon) {
    n = 0;
    for (const auto& part : parts) {
      auto pts = layer_->points_of(part);
      double area = 0;
      // The shoelace sum, twice the signed area. The index j trails i and starts at the last
      // point, which closes the ring: the square (0,0), (1,0), (1,1), (0,1) gives 2. An empty ring
      // never enters the loop.
      for (std::size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) area += pts[j].x * pts[i].y - pts[i].x * pts[j].y;
      if (area > 0) ++n;  // exterior rings have positive area in tile coordinates
    }
  }
  std::string base = FeatureView::geometry_type_name();
  return n > 1 && base != "Unknown" ? "Multi" + base : base;
}

std::optional<Value> MvtFeatureView::id() const {
  if (!feature_->id) return std::nullopt;
  // The id becomes a double like every other number, so ids above 2^53 may be rounded.
  return Value(static_cast<double>(*feature_->id));
}

namespace expression {

std::string type_name_of(const Value& v) { return type_of(v).to_string(); }

// Throws the type that constant folding and try_evaluate catch.
[[noreturn]] void runtime_error(std::string message) { throw RuntimeError{std::move(message)}; }

// No value means that t fits and a message means that it does not, so "!check_subtype(...)" reads
// as "is a subtype".
std::optional<std::string> check_subtype(const Type& expected, const Type& t) {
  using K = Type::Kind;
  if (t.kind == K::Error) return std::nullopt;
  if (expected.kind == K::Array) {
    if (t.kind == K::Array) {
      const Type& ti = t.item ? *t.item : Type::value();
      const Type& ei = expected.item ? *expected.item : Type::value();
      // An empty array says nothing about its items, so array<value, 0> fits any item type. The
      // length is still compared: it fits array<number> but not array<number, 2>.
      bool item_ok = (t.length == std::size_t{0} && ti.kind == K::Value) || !check_subtype(ei, ti);
      if (item_ok && (!expected.length || expected.length == t.length)) return std::nullopt;
    }
  } else if (expected.kind == t.kind) {
    return std::nullopt;
  } else if (expected.kind == K::Value) {
    // The type value accepts whatever one of these members accepts. A collator is not among them
    // and is refused.
    static const Type members[] = {Type::null(),  Type::number(), Type::string(),    Type::boolean(),
                                   Type::color(), Type::formatted(), Type::object(), Type::array(),
                                   Type::resolved_image()};
    for (const auto& m : members)
      if (!check_subtype(m, t)) return std::nullopt;
  }
  return "Expected " + expected.to_string() + " but found " + t.to_string() + " instead.";
}

}  // namespace expression

}  // namespace qiv_piece_map_canvas
