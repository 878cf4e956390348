/*
 * Feeds small inline style documents and expressions to the parser and checks the exact results.
 * Covered are error texts, default property values, zoom ranges, the rewriting of text fields for
 * a language, and nesting limits. Where a result may be an error, ok() is tested before value_of
 * reads it. The localizing test chains the steps: the JSON is rewritten, the result is parsed into
 * a Style, and its text fields are evaluated against a stub feature.
 */
#include "qiv_piece_map_canvas/style.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace qiv_piece_map_canvas {
namespace {

Json parse(const char* text) { return Json::parse(text); }

TEST(Style, DocumentErrors) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"[]", "invalid: style is not an object"},
      {R"({"version": 7})", "invalid: style version must be 8"},
      {R"({"version": 8, "layers": [5]})", "invalid: layer is not an object"},
      {R"({"version": 8, "layers": [{"type": "fill"}]})", "invalid: layer without an id"},
      {R"({"version": 8, "layers": [{"id": "w", "type": "fill", "paint": {"fill-color": ["within", {}]}}]})",
       "unsupported: within expression"},
      {R"({"version": 8, "layers": [{"id": "w", "type": "line", "paint": {"line-width": ["+", 1, "x"]}}]})",
       "invalid: layers.w.paint.line-width[2]: Expected number but found string instead."},
  };
  for (const auto& c : cases) {
    auto s = Style::parse_str(c.text);
    ASSERT_FALSE(ok(s)) << c.text;
    // The whole string is compared, so the prefix, path and wording are all fixed here. In the
    // last case the operator "+" has index 0, which makes "x" index 2.
    EXPECT_EQ(error_of(s).to_string(), c.error);
  }
  // Only the prefix is compared, so the description of the syntax error after it may change.
  EXPECT_TRUE(error_of(Style::parse_str("{")).to_string().starts_with("invalid: style JSON: "));
}

TEST(Style, PropertiesTakeDefaultsAndLayersTheirZoomRange) {
  auto s = Style::parse_str(R"({"version": 8, "name": "t", "sources": {"s": {"type": "vector", "tiles": ["https://x/{z}"], "maxzoom": 9}},
      "layers": [{"id": "l", "type": "symbol", "source": "s", "minzoom": 3, "maxzoom": 9, "layout": {"visibility": "visible"}},
                 {"id": "hidden", "type": "line", "layout": {"visibility": "none"}}]})");
  ASSERT_TRUE(ok(s)) << error_of(s).to_string();
  const Style& style = value_of(s);
  EXPECT_EQ(style.sources.at("s").max_zoom, 9);
  const auto& l = *style.layer("l");
  // The layer sets nothing but its visibility, so the five values read at zoom 5 are all defaults.
  EvalContext c{5};
  EXPECT_EQ(l.prop("text-size").number(c), 16);
  EXPECT_EQ(l.prop("text-max-angle").number(c), 45);
  EXPECT_EQ(l.prop("symbol-spacing").number(c), 250);
  EXPECT_EQ(l.prop("text-color").color(c), (Color{0, 0, 0, 1}));
  EXPECT_EQ(l.prop("text-font").strings(c), (std::vector<std::string>{"Open Sans Regular", "Arial Unicode MS Regular"}));
  // The range is half open: minzoom 3 already shows at 3, while maxzoom 9 no longer shows at 9.
  EXPECT_TRUE(l.shows_at(3));
  EXPECT_FALSE(l.shows_at(9));
  EXPECT_FALSE(style.layer("hidden")->shows_at(5));
}

TEST(Style, LocalizingWrapsTextFieldsOnceAndTurnsTokensIntoExpressions) {
  Json doc = parse(R"({"version": 8, "layers": [
      {"id": "a", "type": "symbol", "layout": {"text-field": ["get", "name"]}},
      {"id": "b", "type": "symbol", "layout": {"text-field": "{name}"}},
      {"id": "c", "type": "symbol", "layout": {"text-field": {"stops": [[0, "{name}"]]}}},
      {"id": "d", "type": "fill"}]})");
  // The spaces around the language are dropped: the keys expected below are "name:fr".
  Json fr = style::localize(doc, " fr ");
  EXPECT_EQ(fr["layers"][0]["layout"]["text-field"], parse(R"(["coalesce", ["get", "name:fr"], ["get", "name"]])"));
  EXPECT_EQ(fr["layers"][1]["layout"]["text-field"], parse(R"(["coalesce", ["get", "name:fr"], ["to-string", ["get", "name"]]])"));
  // The zoom function became a step on zoom, which stays on top with each output wrapped.
  EXPECT_EQ(fr["layers"][2]["layout"]["text-field"][0], "step");
  // A step holds its input at index 1, so index 2 is its first output.
  EXPECT_EQ(fr["layers"][2]["layout"]["text-field"][2][0], "coalesce");
  EXPECT_FALSE(fr["layers"][3].contains("layout"));
  EXPECT_EQ(style::localize(doc, ""), doc);
  // A feature without the French name shows its own name, never "{name}".
  auto s = Style::parse(fr);
  ASSERT_TRUE(ok(s)) << error_of(s).to_string();
  class OnlyName final : public FeatureView {
   public:
    // Returning null for "name:fr" is what makes coalesce go on to "name". The pointer refers to a
    // member, so it stays valid as long as the feature does.
    const Value* property(std::string_view key) const override { return key == "name" ? &name_ : nullptr; }
    ValueObject properties() const override { return {{"name", name_}}; }
    std::optional<Value> id() const override { return std::nullopt; }
    mvt::GeomType geometry_type() const override { return mvt::GeomType::Point; }
    Value name_ = Value("Oslo");
  } feature;
  for (const char* id : {"a", "b", "c"}) EXPECT_EQ(value_of(s).layer(id)->prop("text-field").text({1, &feature}), "Oslo") << id;
}

TEST(Style, NestingIsLimited) {
  Json deep = 1;
  // Each turn wraps the previous value once more, giving 300 levels against the limit of 256.
  for (int i = 0; i < 300; ++i) deep = Json::array({"-", deep});
  auto e = Expression::parse(deep);
  ASSERT_FALSE(ok(e));
  EXPECT_EQ(error_of(e).message, "expression nested deeper than 256 levels");
  Json filter = Json::array({"==", "a", 1});
  for (int i = 0; i < 300; ++i) filter = Json::array({"none", filter});
  EXPECT_EQ(error_of(Expression::parse_filter(filter)).message, "expression nested deeper than 256 levels");
  // The brackets balance, so the text is well-formed JSON and only its 600 levels can make it
  // fail.
  std::string text(600, '[');
  text += std::string(600, ']');
  auto s = Style::parse_str(text);
  EXPECT_EQ(error_of(s).message, "style JSON: JSON nested deeper than 512 levels");
}

}  // namespace
}  // namespace qiv_piece_map_canvas
