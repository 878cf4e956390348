// Legacy filters, property functions and token strings, converted as the reference converts
// them.
#include "legacy.hpp"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>

#include "expr.hpp"

namespace qiv_piece_map_canvas::legacy {

namespace {

// Turns older style syntax into expression JSON. For filters, convert walks the tree, returns any
// part that is_expression_filter recognises unchanged, and gathers the types compared under each
// "any" branch so that type_checks can guard that branch. For functions, convert_function checks
// the stops and wraps their outputs before a zoom, property or combined builder lays them out;
// input without stops goes to identity_function. The curve builders share append_stop and
// fix_degenerate_step. Errors are thrown inside, TooDeep from filters and Failure or JSON
// exceptions from functions, and become a ParseError at the public entry points.
struct TooDeep {};

constexpr int kMaxDepth = Expression::kMaxDepth;

// Follows JavaScript's typeof, so null, arrays and objects all give "object". type_checks compares
// these names with the result of the "typeof" expression.
std::string js_type(const Json& v) {
  if (v.is_string()) return "string";
  if (v.is_number()) return "number";
  if (v.is_boolean()) return "boolean";
  return "object";
}

Json get_of(const Json& property) {
  if (property == "$id") return Json::array({"id"});
  return Json::array({"get", property});
}

// Builds one comparison and, when types is given, notes the value's type under the property name
// for the enclosing "any". $type returns before that and null values are skipped, so neither is
// recorded.
Json comparison(const Json& property, const Json& value, const std::string& op, std::map<std::string, std::string>* types) {
  if (property == "$type") return Json::array({op, Json::array({"geometry-type"}), value});
  if (types && !value.is_null() && property.is_string()) (*types)[property.get<std::string>()] = js_type(value);
  // A missing property also reads as null, so equality with null first demands that the property
  // exists. The "!=" form below is the exact negation: absent, or present and not null.
  if (op == "==" && property != "$id" && value.is_null())
    return Json::array({"all", Json::array({"has", property}), Json::array({"==", get_of(property), nullptr})});
  if (op == "!=" && property != "$id" && value.is_null())
    return Json::array({"any", Json::array({"!", Json::array({"has", property})}), Json::array({"!=", get_of(property), nullptr})});
  return Json::array({op, get_of(property), value});
}

Json in_op(const Json& property, std::vector<Json> values, bool negate) {
  // Without values "in" is false and "!in" is true, which is just negate.
  if (values.empty()) return negate;
  Json get = property == "$type" ? Json::array({"geometry-type"}) : get_of(property);
  std::string type = js_type(values[0]);
  bool uniform = std::all_of(values.begin(), values.end(), [&](const Json& v) { return js_type(v) == type; });
  // Sorting puts equal values side by side so that unique can drop them: ["in", "x", "b", "a",
  // "b"] becomes ["match", ["get", "x"], ["a", "b"], true, false].
  if (uniform && (type == "string" || type == "number")) {
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return Json::array({"match", get, values, !negate, negate});
  }
  // Mixed types, and types other than string and number, get one comparison per value: ["in", "x",
  // 1, "a"] becomes an "any" of two "==" tests.
  Json out = Json::array({negate ? "all" : "any"});
  for (const auto& v : values) out.push_back(Json::array({negate ? "!=" : "==", get, v}));
  return out;
}

Json has_op(const Json& property) {
  // Every feature has a geometry type, so this is constant. The id is no property, so its presence
  // is tested by comparing it with null.
  if (property == "$type") return true;
  if (property == "$id") return Json::array({"!=", Json::array({"id"}), nullptr});
  return Json::array({"has", property});
}

// One typeof test per recorded property, in the map's name order. No entries give plain true,
// which the caller uses to leave out the guard; a single test is returned without an "all" around
// it.
Json type_checks(const std::map<std::string, std::string>& types) {
  Json conditions = Json::array();
  for (const auto& [property, type] : types)
    conditions.push_back(Json::array({"==", Json::array({"typeof", get_of(property)}), type}));
  if (conditions.empty()) return true;
  if (conditions.size() == 1) return conditions[0];
  Json all = Json::array({"all"});
  for (auto& c : conditions) all.push_back(c);
  return all;
}

Json convert(const Json& filter, std::map<std::string, std::string>* types, int depth) {
  if (depth > kMaxDepth) throw TooDeep{};
  // This must come before the operator tests, since operators such as "==" and "any" exist in both
  // syntaxes.
  if (is_expression_filter(filter)) return filter;
  if (filter.is_null() || filter == false) return true;
  if (!filter.is_array() || filter.empty()) return true;
  std::string op = filter[0].is_string() ? filter[0].get<std::string>() : "";
  // A bare operator such as ["none"] gives true. Past this line filter[1] exists, which the
  // branches below rely on.
  if (filter.size() <= 1) return op != "any";
  if (op == "==" || op == "!=" || op == "<" || op == ">" || op == "<=" || op == ">=")
    return comparison(filter[1], filter.size() > 2 ? filter[2] : Json(), op, types);
  // Each child gets a type map of its own, so a property of the wrong type makes just that child
  // false: ["==", "h", 5] becomes ["case", ["==", ["typeof", ["get", "h"]], "number"], ["==",
  // ["get", "h"], 5], false].
  if (op == "any") {
    Json out = Json::array({"any"});
    for (std::size_t i = 1; i < filter.size(); ++i) {
      std::map<std::string, std::string> child_types;
      Json child = convert(filter[i], &child_types, depth + 1);
      Json checks = type_checks(child_types);
      out.push_back(checks == true ? child : Json::array({"case", checks, child, false}));
    }
    return out;
  }
  // The caller's map is passed on, so comparisons in an "all" are guarded by the nearest "any"
  // above it. At the top level the map is null and no guard is made.
  if (op == "all") {
    Json out = Json::array({"all"});
    for (std::size_t i = 1; i < filter.size(); ++i) out.push_back(convert(filter[i], types, depth + 1));
    return out.size() > 2 ? out : out[1];
  }
  // Handled as the negation of an "any" over the same children, which gives them the per-child
  // type guards as well.
  if (op == "none") {
    Json any = Json::array({"any"});
    for (std::size_t i = 1; i < filter.size(); ++i) any.push_back(filter[i]);
    return Json::array({"!", convert(any, nullptr, depth + 1)});
  }
  if (op == "in" || op == "!in") {
    std::vector<Json> values(filter.begin() + 2, filter.end());
    return in_op(filter[1], std::move(values), op == "!in");
  }
  if (op == "has") return has_op(filter[1]);
  if (op == "!has") return Json::array({"!", has_op(filter[1])});
  return true;
}

// Without the wrapper an array value would be read as an operator call: ["a", "b"] becomes
// ["literal", ["a", "b"]].
Json literal(const Json& v) { return v.is_object() || v.is_array() ? Json::array({"literal", v}) : v; }

std::string function_type(const Json& f, const style::PropertySpec& spec) {
  if (f.contains("type") && f["type"].is_string()) return f["type"].get<std::string>();
  return spec.interpolated ? "exponential" : "interval";
}

std::string interpolate_operator(const Json& f) {
  std::string space = f.value("colorSpace", "");
  if (space == "hcl") return "interpolate-hcl";
  if (space == "lab") return "interpolate-lab";
  return "interpolate";
}

// Appends one input and output pair. An input equal to the one just before it is dropped, so the
// first output wins: interpolation stops 5, 5, 8 keep the first 5 and the 8.
void append_stop(Json& curve, const Json& input, const Json& output, bool step) {
  if (curve.size() > 3 && input == curve[curve.size() - 2]) return;
  // The first output of a "step" has no input, since it covers everything below the second stop:
  // stops [0, "a"], [10, "b"] give "a", 10, "b".
  if (!(step && curve.size() == 2)) curve.push_back(input);
  curve.push_back(output);
}

// A step with one output gets a stop that keeps it (the reference appends its own new stop,
// turning every input above 0 into 0).
void fix_degenerate_step(Json& e) {
  if (e[0] == "step" && e.size() == 3) {
    // Copied first, because push_back may reallocate the array that e[2] lives in.
    Json keep = e[2];
    e.push_back(0);
    e.push_back(keep);
  }
}

struct Failure {
  std::string message;
};

Json fallback(const Json& f, const style::PropertySpec& spec) {
  Json d = f.contains("default") ? f["default"] : style::default_of(spec);
  if (d.is_null() && spec.type == "resolvedImage") return "";
  return literal(d);
}

// The curve asserts that its input is a number. With a default, the typeof test diverts missing
// and non-number properties to it before that assertion is evaluated.
Json with_default(const Json& f, const Json& get, Json expression) {
  if (!f.contains("default")) return expression;
  return Json::array({"case", Json::array({"==", Json::array({"typeof", get}), "number"}), expression, literal(f["default"])});
}

Json property_function(const Json& f, const style::PropertySpec& spec, const Json& stops) {
  std::string type = function_type(f, spec);
  Json get = Json::array({"get", f.value("property", Json())});
  // "match" takes strings and numbers as labels, not booleans, so boolean stops become a chain of
  // "==" tests in a "case".
  if (type == "categorical" && !stops.empty() && stops[0][0].is_boolean()) {
    Json e = Json::array({"case"});
    for (const auto& s : stops) {
      e.push_back(Json::array({"==", get, s[0]}));
      e.push_back(s[1]);
    }
    e.push_back(fallback(f, spec));
    return e;
  }
  if (type == "categorical") {
    Json e = Json::array({"match", get});
    for (const auto& s : stops) append_stop(e, s[0], s[1], false);
    e.push_back(fallback(f, spec));
    return e;
  }
  if (type == "interval") {
    Json e = Json::array({"step", Json::array({"number", get})});
    for (const auto& s : stops) append_stop(e, s[0], s[1], true);
    fix_degenerate_step(e);
    return with_default(f, get, e);
  }
  if (type == "exponential") {
    // A base of 1, also used when none is given, is plain linear interpolation; 1.5 would give
    // ["exponential", 1.5].
    double base = f.contains("base") && f["base"].is_number() ? f["base"].get<double>() : 1;
    Json e = Json::array({interpolate_operator(f), base == 1 ? Json::array({"linear"}) : Json::array({"exponential", base}),
                          Json::array({"number", get})});
    for (const auto& s : stops) append_stop(e, s[0], s[1], false);
    return with_default(f, get, e);
  }
  throw Failure{"Unknown property function type " + type};
}

Json zoom_function(const Json& f, const style::PropertySpec& spec, const Json& stops) {
  std::string type = function_type(f, spec);
  Json e;
  bool step = false;
  if (type == "interval") {
    e = Json::array({"step", Json::array({"zoom"})});
    step = true;
  } else if (type == "exponential") {
    double base = f.contains("base") && f["base"].is_number() ? f["base"].get<double>() : 1;
    e = Json::array({interpolate_operator(f), base == 1 ? Json::array({"linear"}) : Json::array({"exponential", base}),
                     Json::array({"zoom"})});
  } else {
    throw Failure{"Unknown zoom function type \"" + type + "\""};
  }
  for (const auto& s : stops) append_stop(e, s[0], s[1], step);
  fix_degenerate_step(e);
  return e;
}

Json zoom_and_property_function(const Json& f, const style::PropertySpec& spec, const Json& stops) {
  // Keeps the zooms in order of first appearance. The map alone would sort them as text and put
  // "10" before "2", while a curve needs ascending inputs.
  std::vector<Json> zooms;
  std::map<std::string, Json> groups;  // zoom (as JSON text) → stops
  for (const auto& s : stops) {
    Json zoom = s[0].value("zoom", Json());
    std::string key = zoom.dump();
    if (!groups.contains(key)) {
      zooms.push_back(zoom);
      groups[key] = Json::array();
    }
    groups[key].push_back(Json::array({s[0].value("value", Json()), s[1]}));
  }
  // The empty object makes the property spec alone choose the outer zoom curve; the function's own
  // type applies to the inner property curves.
  bool exponential = function_type(Json::object(), spec) == "exponential";
  Json e = exponential ? Json::array({interpolate_operator(f), Json::array({"linear"}), Json::array({"zoom"})})
                       : Json::array({"step", Json::array({"zoom"})});
  for (const auto& z : zooms) {
    Json params = Json::object();
    if (f.contains("type")) params["type"] = f["type"];
    if (f.contains("property")) params["property"] = f["property"];
    if (f.contains("default")) params["default"] = f["default"];
    // The output at each zoom is itself a property curve. Stops at zoom 0 for values 0 and 10 and
    // at zoom 5 for value 0 give two outputs, the first with two stops and the second with one.
    append_stop(e, z, property_function(params, spec, groups[z.dump()]), !exponential);
  }
  if (!exponential) fix_degenerate_step(e);
  return e;
}

Json identity_function(const Json& f, const style::PropertySpec& spec) {
  Json get = Json::array({"get", f.value("property", Json())});
  if (!f.contains("default")) return spec.type == "string" ? Json::array({"string", get}) : get;
  // A value outside the enum's list falls to the default through the "match".
  if (spec.type == "enum") {
    Json values = Json::array();
    for (auto v : spec.values) values.push_back(std::string(v));
    return Json::array({"match", get, values, get, f["default"]});
  }
  std::string op = spec.type == "color" ? "to-color" : std::string(spec.type);
  Json e = Json::array({op, get, literal(f["default"])});
  if (spec.type == "array") {
    // Both inserts go to position 1, so the item type, inserted last, ends up before the length:
    // ["array", item, length, get, default]. A null stands for an open length.
    e.insert(e.begin() + 1, spec.length ? Json(*spec.length) : Json());
    e.insert(e.begin() + 1, std::string(spec.item));
  }
  return e;
}

}  // namespace

bool is_expression_filter(const Json& f) {
  if (f.is_boolean()) return true;
  if (!f.is_array() || f.empty()) return false;
  if (!f[0].is_string()) return true;
  std::string op = f[0].get<std::string>();
  // ["has", "x"] reads the same in both syntaxes and passes; $id and $type mark the older form.
  if (op == "has") return f.size() >= 2 && f[1] != "$id" && f[1] != "$type";
  // ["in", "x", ["a", "b"]] passes as an expression, while ["in", "x", "a", "b"] lists its values
  // inline and is converted.
  if (op == "in") return f.size() >= 3 && (!f[1].is_string() || f[2].is_array());
  if (op == "!in" || op == "!has" || op == "none") return false;
  // With exactly two operands and no array among them, the first is taken as a property name:
  // ["==", "a", 1] is converted, ["==", ["get", "a"], 1] is not.
  if (op == "==" || op == "!=" || op == ">" || op == ">=" || op == "<" || op == "<=")
    return f.size() != 3 || f[1].is_array() || f[2].is_array();
  if (op == "any" || op == "all") {
    // One older child makes the whole group older. convert then looks at each child again, so the
    // two syntaxes may be mixed.
    for (std::size_t i = 1; i < f.size(); ++i)
      if (!is_expression_filter(f[i]) && !f[i].is_boolean()) return false;
    return true;
  }
  return true;
}

ParseResult<Json> convert_filter(const Json& filter) {
  try {
    return convert(filter, nullptr, 0);
  } catch (const TooDeep&) {
    return qiv_spec::result_error(ParseError{"", "expression nested deeper than 256 levels"});
  }
}

ParseResult<Json> convert_function(const Json& f, const style::PropertySpec& spec) {
  try {
    if (!f.contains("stops")) return identity_function(f, spec);
    const Json& raw = f["stops"];
    if (!raw.is_array() || raw.empty()) return qiv_spec::result_error(ParseError{"", "Expected at least one stop."});
    // Every stop is checked before any is indexed; the builders read s[0] and s[1] without
    // testing.
    for (const auto& s : raw)
      if (!s.is_array() || s.size() != 2) return qiv_spec::result_error(ParseError{"", "Each stop must be an array of two items."});
    // The first stop decides for all: an object input such as {"zoom": 5, "value": 1} means zoom
    // and property together. Otherwise "property" selects a property function, and its absence a
    // zoom function.
    bool zoom_and_feature = raw[0][0].is_object();
    bool feature = zoom_and_feature || f.contains("property");
    bool zoom = zoom_and_feature || !feature;
    Json stops = Json::array();
    for (const auto& s : raw) {
      // Tokens are expanded in pure zoom functions only. Other outputs are wrapped here, so the
      // builders must not wrap them again.
      Json out = !feature && spec.tokens && s[1].is_string() ? token_string(s[1].get<std::string>()) : literal(s[1]);
      stops.push_back(Json::array({s[0], out}));
    }
    if (zoom_and_feature) return zoom_and_property_function(f, spec, stops);
    if (zoom) return zoom_function(f, spec, stops);
    return property_function(f, spec, stops);
  } catch (const Failure& e) {
    return qiv_spec::result_error(ParseError{"", e.message});
  } catch (const nlohmann::json::exception& e) {
    return qiv_spec::result_error(ParseError{"", e.what()});
  }
}

Json token_string(const std::string& s) {
  Json result = Json::array({"concat"});
  std::size_t pos = 0;
  for (std::size_t open = s.find('{'); open != std::string::npos; open = s.find('{', open + 1)) {
    std::size_t close = s.find_first_of("{}", open + 1);
    // Skips an unclosed brace, an empty "{}" and a brace followed by another "{". In "{a{b}" the
    // first brace stays text, giving "{a" and then ["get", "b"].
    if (close == std::string::npos || s[close] != '}' || close == open + 1) continue;
    if (open > pos) result.push_back(s.substr(pos, open - pos));
    result.push_back(Json::array({"get", s.substr(open + 1, close - open - 1)}));
    pos = close + 1;
    open = close;
  }
  // No token was found, so the text is returned as a plain string and not as a "concat".
  if (result.size() == 1) return s;
  // Adds the text after the last token. A lone token such as "{ref}" has none and becomes
  // ["to-string", ["get", "ref"]], so the result is still a string.
  if (pos < s.size()) result.push_back(s.substr(pos));
  else if (result.size() == 2) return Json::array({"to-string", result[1]});
  return result;
}

bool is_expression(const Json& v) {
  return v.is_array() && !v.empty() && v[0].is_string() && expression::find_operator(v[0].get<std::string>()) != nullptr;
}

}  // namespace qiv_piece_map_canvas::legacy
