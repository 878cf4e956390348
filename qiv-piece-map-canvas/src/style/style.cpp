// Style documents: parsing, properties with their defaults, and the label language rewrite.
//
// Sections: properties · layers and sources · style · localize.
#include "qiv_piece_map_canvas/style.hpp"

#include <nlohmann/json.hpp>

#include "expression/legacy.hpp"
#include "json_parse.hpp"

namespace qiv_piece_map_canvas {

namespace style {

// ---- properties

namespace {

// Maps the type name of a spec to the type its expression must produce. Names without a branch,
// such as "padding", become Type::value(); an array takes its item type and optional length from
// the spec, so "text-offset" expects two numbers.
Type expected_type(const PropertySpec& s) {
  if (s.type == "number") return Type::number();
  if (s.type == "color") return Type::color();
  if (s.type == "string" || s.type == "enum") return Type::string();
  if (s.type == "boolean") return Type::boolean();
  if (s.type == "formatted") return Type::formatted();
  if (s.type == "resolvedImage") return Type::resolved_image();
  if (s.type == "array") return Type::array(s.item == "string" ? Type::string() : Type::number(), s.length);
  return Type::value();
}

// Color defaults are parsed here so that default_ holds a real Color, which Property::color can
// return without parsing again. A null default becomes an empty Value.
Value default_for(const PropertySpec& s) {
  Json d = default_of(s);
  if (d.is_null()) return Value();
  if (s.type == "color" && d.is_string()) {
    if (auto c = parse_css_color(d.get<std::string>())) return *c;
  }
  return value_from_json(d);
}

// The closing brace must follow the first opening one: "{name}" counts, "}{" doesn't.
bool has_tokens(const std::string& s) {
  auto open = s.find('{');
  return open != std::string::npos && s.find('}', open) != std::string::npos;
}

}  // namespace

// Only the pointer to the spec is kept, so the spec must outlive the property; rows returned by
// find_spec do. A null spec gives a null default.
Property::Property(const PropertySpec* spec, std::optional<Expression> expression)
    : spec_(spec), expression_(std::move(expression)), default_(spec ? default_for(*spec) : Value()) {}

// The default stands in for three cases: no expression, a null result and a RuntimeError during
// evaluation. The typed getters below all start from this value.
Value Property::value(const EvalContext& context) const {
  if (!expression_) return default_;
  try {
    Value v = expression_->evaluate(context);
    return v.is_null() ? default_ : v;
  } catch (const RuntimeError&) {
    return default_;
  }
}

// A result of the wrong type falls back to the default, and to 0 if that isn't a number either.
double Property::number(const EvalContext& c) const {
  Value v = value(c);
  if (v.is_number()) return v.as_number();
  return default_.is_number() ? default_.as_number() : 0;
}

bool Property::boolean(const EvalContext& c) const {
  Value v = value(c);
  if (v.is_bool()) return v.as_bool();
  return default_.is_bool() && default_.as_bool();
}

// An expression may yield a color as text, so strings are parsed here; unparseable text falls
// through to the default, then to an all-zero Color.
Color Property::color(const EvalContext& c) const {
  Value v = value(c);
  if (v.is_color()) return v.as_color();
  if (v.is_string())
    if (auto parsed = parse_css_color(v.as_string())) return *parsed;
  return default_.is_color() ? default_.as_color() : Color{0, 0, 0, 0};
}

std::string Property::text(const EvalContext& c) const {
  Value v = value(c);
  if (v.is_formatted()) return v.as_formatted().text();
  return value_to_string(v);
}

// For enum words: a "line-cap" whose expression gives a number ends up as the default "butt".
std::string Property::token(const EvalContext& c) const {
  Value v = value(c);
  if (v.is_string()) return v.as_string();
  return default_.is_string() ? default_.as_string() : std::string();
}

std::string Property::image(const EvalContext& c) const {
  Value v = value(c);
  if (v.is_image()) return v.as_image().name;
  return v.is_string() ? v.as_string() : std::string();
}

// A bare number counts as a list of one, so 4 and [4] both give {4}. Elements that aren't numbers
// are dropped, which can make the result shorter than the array.
std::vector<double> Property::numbers(const EvalContext& c) const {
  Value v = value(c);
  std::vector<double> out;
  if (v.is_number()) out.push_back(v.as_number());
  if (v.is_array())
    for (const auto& e : v.as_array())
      if (e.is_number()) out.push_back(e.as_number());
  return out;
}

std::vector<std::string> Property::strings(const EvalContext& c) const {
  Value v = value(c);
  std::vector<std::string> out;
  if (v.is_array())
    for (const auto& e : v.as_array())
      if (e.is_string()) out.push_back(e.as_string());
  return out;
}

// Brings each accepted notation into expression form, then parses it once against the type of the
// spec. The order of the tests matters: an array is only taken as plain data after is_expression
// has turned it down.
ParseResult<Property> parse_property(const Json& value, const PropertySpec& spec) {
  Json expr;
  if (value.is_object()) {
    auto converted = legacy::convert_function(value, spec);
    if (!ok(converted)) return qiv_spec::result_error(error_of(converted));
    expr = value_of(converted);
  } else if (legacy::is_expression(value)) {
    expr = value;
  } else if (value.is_array()) {
    // Without the "literal" wrapper, the expression parser would read the first element of an
    // array such as [0,0] as an operator.
    expr = Json::array({"literal", value});
  } else if (spec.tokens && value.is_string() && has_tokens(value.get<std::string>())) {
    expr = legacy::token_string(value.get<std::string>());
  } else {
    expr = value;
  }
  auto parsed = Expression::parse_with_options(expr, expected_type(spec), spec.type == "string");
  if (!ok(parsed)) return qiv_spec::result_error(error_of(parsed));
  const Expression& e = value_of(parsed);
  // Rejects input that depends on more than the spec allows: "line-miter-limit" has feature off,
  // so an expression reading a feature attribute fails here, even if its type is right.
  if (!spec.feature && !e.is_feature_constant()) return qiv_spec::result_error(ParseError{"", "data expressions not supported"});
  if (!spec.zoom && !e.is_zoom_constant()) return qiv_spec::result_error(ParseError{"", "zoom expressions not supported"});
  return Property(&spec, e);
}

// Gives the layer's own property or, if the style doesn't set it, one without an expression that
// evaluates to the default of the spec. A name absent from the table gets a null default, so
// callers never have to test for a missing property.
const Property& Layer::prop(std::string_view name) const {
  if (auto it = properties.find(name); it != properties.end()) return it->second;
  // One cache per thread, so no lock is needed. Map nodes stay put when others are added, which
  // keeps returned references valid until the thread ends; don't hand them to a thread that may
  // outlive it.
  static thread_local std::map<std::string, Property, std::less<>> unset;
  auto it = unset.find(name);
  if (it == unset.end()) it = unset.emplace(std::string(name), Property(find_spec(name), std::nullopt)).first;
  return it->second;
}

// ---- layers and sources

namespace {

// Unknown types aren't an error. They become Other, which no row of the property table uses, so
// parse_layer skips all their properties.
LayerKind kind_of(const std::string& type) {
  if (type == "background") return LayerKind::Background;
  if (type == "fill") return LayerKind::Fill;
  if (type == "line") return LayerKind::Line;
  if (type == "circle") return LayerKind::Circle;
  if (type == "symbol") return LayerKind::Symbol;
  return LayerKind::Other;
}

// Invalid input is reported with its place in the style; an empty key on line-width of layer
// "roads" gives "layers.roads.paint.line-width: data expressions not supported".
Error property_error(const std::string& path, const ParseError& e) {
  std::string message = path + e.key + ": " + e.message;
  return e.unsupported ? Error::unsupported(e.message) : Error::invalid(message);
}

// A bad filter or property value fails the layer, and Style::parse then rejects the whole style.
// Zoom limits and source names that are absent or of the wrong type leave the Layer defaults in
// place.
Result<Layer> parse_layer(const Json& j) {
  if (!j.is_object()) return fail(Error::invalid("layer is not an object"));
  if (!j.contains("id") || !j["id"].is_string()) return fail(Error::invalid("layer without an id"));
  Layer layer;
  layer.id = j["id"].get<std::string>();
  layer.type = j.value("type", "");
  layer.kind = kind_of(layer.type);
  if (j.contains("source") && j["source"].is_string()) layer.source = j["source"].get<std::string>();
  if (j.contains("source-layer") && j["source-layer"].is_string()) layer.source_layer = j["source-layer"].get<std::string>();
  if (j.contains("minzoom") && j["minzoom"].is_number()) layer.min_zoom = j["minzoom"].get<double>();
  if (j.contains("maxzoom") && j["maxzoom"].is_number()) layer.max_zoom = j["maxzoom"].get<double>();
  std::string base = "layers." + layer.id + ".";
  if (j.contains("filter")) {
    auto filter = Expression::parse_filter(j["filter"]);
    if (!ok(filter)) return fail(property_error(base + "filter", error_of(filter)));
    layer.filter = value_of(filter);
  }
  // Both sections fill one map. As emplace doesn't overwrite, a name found in both keeps its
  // layout value.
  for (const char* section : {"layout", "paint"}) {
    auto it = j.find(section);
    if (it == j.end() || !it->is_object()) continue;
    for (auto p = it->begin(); p != it->end(); ++p) {
      // Handled before the lookup because the property table has no row for it. Only the exact
      // value "none" hides the layer.
      if (p.key() == "visibility") {
        layer.visible = !(p.value() == "none");
        continue;
      }
      const PropertySpec* spec = find_spec(p.key());
      if (!spec || spec->layer != layer.kind) continue;  // properties of kinds not drawn here
      auto parsed = parse_property(p.value(), *spec);
      if (!ok(parsed)) return fail(property_error(base + section + "." + p.key(), error_of(parsed)));
      layer.properties.emplace(p.key(), value_of(parsed));
    }
  }
  return layer;
}

// Has no error path of its own: an entry that isn't an object comes back as a default SourceSpec,
// and the problem is left to whoever opens the source.
SourceSpec parse_source(const Json& j) {
  SourceSpec s;
  if (!j.is_object()) return s;
  s.type = j.value("type", "");
  if (j.contains("url") && j["url"].is_string()) s.url = j["url"].get<std::string>();
  if (j.contains("tiles") && j["tiles"].is_array())
    for (const auto& t : j["tiles"])
      if (t.is_string()) s.tiles.push_back(t.get<std::string>());
  if (j.contains("minzoom") && j["minzoom"].is_number()) s.min_zoom = j["minzoom"].get<double>();
  if (j.contains("maxzoom") && j["maxzoom"].is_number()) s.max_zoom = j["maxzoom"].get<double>();
  s.tms = j.value("scheme", "") == "tms";
  // Taken whole or not at all: [-10,40,5,55] is stored, while three numbers or a string among the
  // four leave bounds unset.
  if (j.contains("bounds") && j["bounds"].is_array() && j["bounds"].size() == 4 &&
      std::all_of(j["bounds"].begin(), j["bounds"].end(), [](const Json& v) { return v.is_number(); }))
    s.bounds = std::array<double, 4>{j["bounds"][0].get<double>(), j["bounds"][1].get<double>(), j["bounds"][2].get<double>(),
                                     j["bounds"][3].get<double>()};
  if (j.contains("attribution") && j["attribution"].is_string()) s.attribution = j["attribution"].get<std::string>();
  return s;
}

}  // namespace

// ---- localize

Json token_expression(const std::string& text) { return legacy::token_string(text); }

namespace {

// ["coalesce", ["get", "name:<lang>"], field]; a zoom curve keeps its place at the top (zoom may
// only feed a top-level curve) and each of its outputs is wrapped instead.
Json with_language(Json field, std::string_view lang) {
  // With lang "de" and field ["get","name"], this builds
  // ["coalesce",["get","name:de"],["get","name"]], so features without a German name keep the
  // original label.
  auto wrap = [&](Json out) { return Json::array({"coalesce", Json::array({"get", "name:" + std::string(lang)}), std::move(out)}); };
  bool curve = field.is_array() && field.size() > 2 && field[0].is_string() &&
               (field[0] == "step" || field[0] == "interpolate" || field[0] == "interpolate-hcl" || field[0] == "interpolate-lab");
  // The input sits at index 1 in ["step",input,...] but at 2 in an interpolate form, where the
  // interpolation type comes first.
  std::size_t input = field.is_array() && field.size() > 2 && field[0] == "step" ? 1 : 2;
  if (!curve || field.size() <= input || field[input] != Json::array({"zoom"})) return wrap(std::move(field));
  // Outputs alternate with stops. In ["step",["zoom"],a,8,b] they are at 2 and 4; in
  // ["interpolate",["linear"],["zoom"],5,a,10,b] at 4 and 6. The stops between them must stay bare
  // numbers.
  std::size_t first = field[0] == "step" ? 2 : 4;
  for (std::size_t i = first; i < field.size(); i += 2) field[i] = wrap(std::move(field[i]));
  return field;
}

}  // namespace

// Works on its own copy of the document and returns it, unchanged if the language is blank or
// there is no layers array. Localizing a result again wraps it once more, so the latest language
// is tried first and earlier ones remain as fallbacks.
Json localize(Json document, std::string_view language) {
  // Trimmed so that " de " looks up "name:de" and a language of spaces alone counts as none.
  std::string_view lang = language;
  while (!lang.empty() && std::isspace(static_cast<unsigned char>(lang.front()))) lang.remove_prefix(1);
  while (!lang.empty() && std::isspace(static_cast<unsigned char>(lang.back()))) lang.remove_suffix(1);
  if (lang.empty() || !document.is_object() || !document.contains("layers") || !document["layers"].is_array()) return document;
  // Dereferenced below without a null test, so the table must keep its "text-field" row.
  const PropertySpec* spec = find_spec("text-field");
  for (auto& layer : document["layers"]) {
    if (!layer.is_object() || layer.value("type", "") != "symbol") continue;
    auto layout = layer.find("layout");
    if (layout == layer.end() || !layout->is_object() || !layout->contains("text-field")) continue;
    Json field = (*layout)["text-field"];
    // Tokens and functions become expressions first, or the coalesce would show "{name}".
    if (field.is_string()) {
      field = legacy::token_string(field.get<std::string>());
    } else if (field.is_object()) {
      auto converted = legacy::convert_function(field, *spec);
      if (ok(converted)) field = value_of(converted);
    }
    (*layout)["text-field"] = with_language(std::move(field), lang);
  }
  return document;
}

}  // namespace style

// ---- style

const style::Layer* Style::layer(std::string_view id) const {
  // With duplicate ids the first layer wins. The pointer refers into layers and is valid only
  // while that vector is unchanged.
  for (const auto& l : layers)
    if (l.id == id) return &l;
  return nullptr;
}

Result<Style> Style::parse_str(std::string_view text) {
  std::string error;
  auto json = parse_json(text, error);
  if (!json) return fail(Error::invalid("style JSON: " + error));
  return parse(*json);
}

// Sources and layers are optional, but one bad layer fails the whole style rather than being left
// out.
Result<Style> Style::parse(const Json& j) {
  if (!j.is_object()) return fail(Error::invalid("style is not an object"));
  // The number 8 is required; the string "8" is refused.
  if (!j.contains("version") || !j["version"].is_number() || j["version"].get<double>() != 8)
    return fail(Error::invalid("style version must be 8"));
  Style s;
  if (j.contains("name") && j["name"].is_string()) s.name = j["name"].get<std::string>();
  if (j.contains("sprite") && j["sprite"].is_string()) s.sprite = j["sprite"].get<std::string>();
  if (j.contains("sources") && j["sources"].is_object())
    for (auto it = j["sources"].begin(); it != j["sources"].end(); ++it) {
      s.sources[it.key()] = style::parse_source(it.value());
      // Records the order in which the JSON lists the sources, since load_style opens them in that
      // order.
      s.source_order.push_back(it.key());
    }
  if (j.contains("layers") && j["layers"].is_array())
    for (const auto& l : j["layers"]) {
      auto layer = style::parse_layer(l);
      if (!ok(layer)) return fail(error_of(layer));
      s.layers.push_back(std::move(value_of(layer)));
    }
  return s;
}

}  // namespace qiv_piece_map_canvas
