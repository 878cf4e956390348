#pragma once
// Style documents (version 8): sources and layers with typed, parsed properties.
//
//   auto style = Style::parse_str(text);           // Result<Style>
//   const Layer& water = *value_of(style).layer("water");
//   Color c = water.prop("fill-color").color({.zoom = 3});

#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qiv_piece_map_canvas/error.hpp"
#include "qiv_piece_map_canvas/expression.hpp"
#include "qiv_piece_map_canvas/source_options.hpp"
#include "qiv_piece_map_canvas/style_properties.hpp"

namespace qiv_piece_map_canvas {

namespace style {

// A parsed property value: unset (the style format's default), a constant or an expression.
class Property {
 public:
  Property() = default;
  Property(const PropertySpec* spec, std::optional<Expression> expression);

  bool is_set() const { return expression_.has_value(); }
  const PropertySpec* spec() const { return spec_; }
  const std::optional<Expression>& expression() const { return expression_; }
  bool is_zoom_constant() const { return !expression_ || expression_->is_zoom_constant(); }
  bool is_feature_constant() const { return !expression_ || expression_->is_feature_constant(); }

  // The value for a zoom and feature; the default when unset, when evaluation fails or when it
  // gives null.
  Value value(const EvalContext& context) const;
  double number(const EvalContext& context) const;
  bool boolean(const EvalContext& context) const;
  // A colour; a string that does not parse takes the default (transparent without one).
  Color color(const EvalContext& context) const;
  std::string text(const EvalContext& context) const;   // formatted text as plain text
  std::string token(const EvalContext& context) const;  // enumerations
  std::string image(const EvalContext& context) const;
  std::vector<double> numbers(const EvalContext& context) const;
  std::vector<std::string> strings(const EvalContext& context) const;
  const Value& default_value() const { return default_; }

 private:
  const PropertySpec* spec_ = nullptr;
  std::optional<Expression> expression_;
  Value default_;
};

// Parses a property value against its spec: a constant, an expression or a legacy function.
ParseResult<Property> parse_property(const Json& value, const PropertySpec& spec);

struct Layer {
  std::string id;
  LayerKind kind = LayerKind::Other;
  std::string type;  // as written
  std::string source;
  std::string source_layer;
  double min_zoom = 0;
  double max_zoom = 24;
  std::optional<Expression> filter;
  bool visible = true;
  std::map<std::string, Property, std::less<>> properties;

  // The layer's property (an unset one when the style does not give it).
  const Property& prop(std::string_view name) const;
  // Whether the layer shows at a zoom: visible, minzoom <= zoom < maxzoom.
  bool shows_at(double zoom) const { return visible && zoom >= min_zoom && zoom < max_zoom; }
};

}  // namespace style

class Style {
 public:
  std::optional<std::string> name;
  std::map<std::string, SourceSpec> sources;  // by name
  std::vector<std::string> source_order;
  std::optional<std::string> sprite;
  std::vector<style::Layer> layers;  // drawing order, bottom first

  const style::Layer* layer(std::string_view id) const;

  // "style JSON: {}" for text that is not JSON.
  static Result<Style> parse_str(std::string_view text);
  // "style is not an object", "style version must be 8", "layer is not an object", "layer
  // without an id", and property errors with their path.
  static Result<Style> parse(const Json& json);
};

namespace style {
// The label language rewrite, applied to a style document before it is parsed: every symbol
// layer's text-field becomes ["coalesce", ["get", "name:" + language], field]. Token strings
// and legacy functions are turned into expressions first. An empty language does nothing.
Json localize(Json document, std::string_view language);
// A token string as an expression.
Json token_expression(const std::string& text);
}  // namespace style

}  // namespace qiv_piece_map_canvas
