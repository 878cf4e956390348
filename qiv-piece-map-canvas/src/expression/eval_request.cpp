/*
 * Runs one expression or style property described by a JSON request and returns the result as JSON
 * text. The request is parsed first, then the optional zoom, feature and global state fill an
 * evaluation context, and the result is serialized last. A request that can't be used ends as
 * Unusable, while a failure to parse or evaluate the expression ends as Error.
 */
#include "qiv_piece_map_canvas/eval_request.hpp"

#include "json_parse.hpp"

#include <nlohmann/json.hpp>

#include "qiv_piece_map_canvas/expression.hpp"
#include "qiv_piece_map_canvas/style.hpp"

namespace qiv_piece_map_canvas {

namespace {

// Presents a JSON feature through the FeatureView interface. It converts id and properties once on
// construction, so lookups don't go back to the JSON.
class JsonFeature final : public FeatureView {
 public:
  explicit JsonFeature(const Json& f) {
    std::string type = f.value("type", "");
    // Matching is exact, so a type such as MultiPoint maps to Unknown here, while name_ keeps the
    // original text.
    type_ = type == "Point" ? mvt::GeomType::Point
          : type == "LineString" ? mvt::GeomType::LineString
          : type == "Polygon" ? mvt::GeomType::Polygon
                              : mvt::GeomType::Unknown;
    name_ = type;
    // A null id is treated like a missing one.
    if (f.contains("id") && !f["id"].is_null()) id_ = value_from_json(f["id"]);
    if (f.contains("properties") && f["properties"].is_object()) {
      Value p = value_from_json(f["properties"]);
      properties_ = p.as_object();
    }
  }
  // The pointer refers into properties_, so it is valid only while this feature lives.
  const Value* property(std::string_view key) const override { return object_member(properties_, key); }
  ValueObject properties() const override { return properties_; }
  std::optional<Value> id() const override { return id_; }
  mvt::GeomType geometry_type() const override { return type_; }
  std::string geometry_type_name() const override { return name_.empty() ? "Unknown" : name_; }

 private:
  mvt::GeomType type_ = mvt::GeomType::Unknown;
  std::string name_;
  std::optional<Value> id_;
  ValueObject properties_;
};

EvalOutcome error(std::string text, std::optional<std::string> key = std::nullopt) {
  EvalOutcome o;
  o.kind = EvalOutcome::Kind::Error;
  o.error = std::move(text);
  o.key = std::move(key);
  return o;
}

}  // namespace

EvalOutcome evaluate_request(const Json& request) {
  EvalOutcome unusable;
  unusable.kind = EvalOutcome::Kind::Unusable;
  if (!request.is_object() || !request.contains("expression")) {
    unusable.error = "the request needs an object with \"expression\"";
    return unusable;
  }
  const Json& e = request["expression"];
  std::optional<Expression> expression;
  std::optional<style::Property> property;
  // An empty key is passed on as no key at all, so callers can tell the two apart.
  auto from_parse = [](const ParseError& p) { return error(p.message, p.key.empty() ? std::nullopt : std::optional(p.key)); };
  if (request.contains("property")) {
    // A property that is not a string takes the same path as an unknown name, because spec stays
    // null.
    const auto* spec = request["property"].is_string() ? style::find_spec(request["property"].get<std::string>()) : nullptr;
    if (!spec) {
      unusable.error = "unknown style property";
      return unusable;
    }
    auto parsed = style::parse_property(e, *spec);
    if (!ok(parsed)) return from_parse(error_of(parsed));
    property = value_of(parsed);
  } else {
    // Without a property, type selects the parser: filter has its own, and other names must be
    // accepted by Type::parse. The default is value.
    std::string type = request.value("type", "value");
    if (type == "filter") {
      auto parsed = Expression::parse_filter(e);
      if (!ok(parsed)) return from_parse(error_of(parsed));
      expression = value_of(parsed);
    } else {
      auto t = Type::parse(type);
      if (!t) {
        unusable.error = "unknown type \"" + type + "\"";
        return unusable;
      }
      auto parsed = Expression::parse(e, *t);
      if (!ok(parsed)) return from_parse(error_of(parsed));
      expression = value_of(parsed);
    }
  }
  EvalContext context;
  if (request.contains("zoom")) {
    if (!request["zoom"].is_number()) {
      unusable.error = "\"zoom\" must be a number";
      return unusable;
    }
    context.zoom = request["zoom"].get<double>();
  }
  // Declared outside the if because the context keeps only a pointer, which must still be valid at
  // evaluation. A feature that is not an object is ignored, unlike a zoom of the wrong type.
  std::optional<JsonFeature> feature;
  if (request.contains("feature") && request["feature"].is_object()) {
    feature.emplace(request["feature"]);
    context.feature = &*feature;
  }
  // Has to outlive the evaluation for the same reason as feature.
  ValueObject global;
  if (request.contains("globalState") && request["globalState"].is_object()) {
    global = value_from_json(request["globalState"]).as_object();
    context.global_state = &global;
  }
  Value result;
  // The branches above set either property or expression or have already returned, so the
  // dereference in the else branch has a value. Only try_evaluate can report an evaluation error
  // here.
  if (property) {
    result = property->value(context);
  } else {
    auto r = expression->try_evaluate(context);
    if (!ok(r)) return error(error_of(r).message);
    result = value_of(r);
  }
  EvalOutcome out;
  out.value_json = dump_js(value_to_json(result));
  return out;
}

}  // namespace qiv_piece_map_canvas
