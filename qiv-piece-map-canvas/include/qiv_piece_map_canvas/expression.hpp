#pragma once
// Style expressions: a type-checked tree of operators parsed from JSON, evaluated for a zoom
// and a feature. Parse errors come back as values (the first one, with its key path);
// evaluation errors are RuntimeError values from `try_evaluate`.
//
//   auto e = Expression::parse(json, Type::number());
//   double w = value_of(e).evaluate({.zoom = 4}).as_number();

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qiv_piece_map_canvas/error.hpp"
#include "qiv_piece_map_canvas/mvt.hpp"
#include "qiv_piece_map_canvas/value.hpp"

namespace qiv_piece_map_canvas {

using Json = nlohmann::ordered_json;

struct Type {
  enum class Kind : std::uint8_t {
    Null, Number, String, Boolean, Color, Object, Value, Formatted, ResolvedImage, Collator, Error, Array,
  };
  Kind kind = Kind::Value;
  std::shared_ptr<const Type> item;  // arrays
  std::optional<std::size_t> length;  // arrays

  bool operator==(const Type& other) const;
  // "number", "array<number, 2>", "array<string>", "array".
  std::string to_string() const;

  static Type null() { return {Kind::Null}; }
  static Type number() { return {Kind::Number}; }
  static Type string() { return {Kind::String}; }
  static Type boolean() { return {Kind::Boolean}; }
  static Type color() { return {Kind::Color}; }
  static Type object() { return {Kind::Object}; }
  static Type value() { return {Kind::Value}; }
  static Type formatted() { return {Kind::Formatted}; }
  static Type resolved_image() { return {Kind::ResolvedImage}; }
  static Type collator() { return {Kind::Collator}; }
  static Type error() { return {Kind::Error}; }
  static Type array(Type item = value(), std::optional<std::size_t> length = std::nullopt);
  // The type written as text ("color", "array<number, 2>"); none when it is not one.
  static std::optional<Type> parse(std::string_view text);
};

// The runtime type of a value (arrays as array<T, N> with their common item type).
Type type_of(const Value& value);
// The expression language's text of a value: what "to-string" gives.
std::string value_to_string(const Value& value);
// JSON to a value (objects keep their order) and back; colours become ["rgba", r, g, b, a].
Value value_from_json(const Json& json);
Json value_to_json(const Value& value);
// A CSS colour: names, #rgb(a), #rrggbb(aa), rgb(a)(), hsl(a)().
std::optional<Color> parse_css_color(std::string_view text);

struct RuntimeError {
  std::string message;
  bool operator==(const RuntimeError&) const = default;
};

struct ParseError {
  std::string key;  // "", "[1]", "[2][0]"
  std::string message;
  bool unsupported = false;  // an operator this renderer refuses ("within expression")
  bool operator==(const ParseError&) const = default;
  std::string to_string() const { return key.empty() ? message : key + ": " + message; }
};

template <class T>
using ParseResult = qiv_spec::Result<T, ParseError>;

// What an expression reads of a feature.
class FeatureView {
 public:
  virtual ~FeatureView() = default;
  virtual const Value* property(std::string_view key) const = 0;
  virtual ValueObject properties() const = 0;
  virtual std::optional<Value> id() const = 0;
  virtual mvt::GeomType geometry_type() const = 0;
  // "Point", "MultiPoint", "LineString", "MultiLineString", "Polygon", "MultiPolygon", "Unknown".
  virtual std::string geometry_type_name() const;
};

// A feature of a decoded tile layer.
class MvtFeatureView final : public FeatureView {
 public:
  MvtFeatureView(const mvt::Layer& layer, const mvt::Feature& feature) : layer_(&layer), feature_(&feature) {}
  const Value* property(std::string_view key) const override { return layer_->property(*feature_, key); }
  ValueObject properties() const override;
  std::optional<Value> id() const override;
  mvt::GeomType geometry_type() const override { return feature_->type; }
  std::string geometry_type_name() const override;

 private:
  const mvt::Layer* layer_;
  const mvt::Feature* feature_;
};

struct EvalContext {
  double zoom = 0;
  const FeatureView* feature = nullptr;
  const ValueObject* global_state = nullptr;
};

namespace expression {
class Expr;
}

struct ParseOptions {
  // Legacy function and filter syntax converted first.
  bool legacy = false;
};

class Expression {
 public:
  static constexpr int kMaxDepth = 256;

  // Parses against an expected type (Type::value() accepts anything).
  static ParseResult<Expression> parse(const Json& json, const Type& expected = Type::value());
  // `coerce`: a value where the expected type is asked is converted, not asserted.
  static ParseResult<Expression> parse_with_options(const Json& json, const Type& expected, bool coerce);
  // A filter: an expression filter, or a legacy one (converted); the result is boolean.
  static ParseResult<Expression> parse_filter(const Json& json);
  static Expression constant(Value value);

  // Throws RuntimeError.
  Value evaluate(const EvalContext& context) const;
  qiv_spec::Result<Value, RuntimeError> try_evaluate(const EvalContext& context) const;

  const Type& type() const;
  bool is_zoom_constant() const { return zoom_constant_; }
  bool is_feature_constant() const { return feature_constant_; }
  // The top-level "step" or "interpolate" on ["zoom"], when there is one.
  const expression::Expr* zoom_curve() const { return zoom_curve_; }
  const expression::Expr& root() const { return *root_; }

  explicit Expression(std::shared_ptr<const expression::Expr> root);

 private:
  std::shared_ptr<const expression::Expr> root_;
  const expression::Expr* zoom_curve_ = nullptr;
  bool zoom_constant_ = true;
  bool feature_constant_ = true;
};

}  // namespace qiv_piece_map_canvas
