/*
 * Holds the table of style properties that the parser accepts, with lookup by name and decoding of
 * defaults. Parsing a layer goes through find_spec to learn which layer kind a property belongs
 * to, then uses the row for the expected type and for whether zoom or feature data may drive the
 * value. default_of turns the default text of a row into JSON, which each Property converts once
 * when it is built. All of this rests on one constant table that is shared by the whole program.
 */
#include "qiv_piece_map_canvas/style_properties.hpp"

#include <nlohmann/json.hpp>

namespace qiv_piece_map_canvas::style {

namespace {
using L = LayerKind;
}  // namespace

// Rows are filled by position, so a value in the wrong column can compile and still change the
// meaning; check new rows against the column list below. Only "icon-image" and "text-field" give
// the last column, tokens, which makes parse_property expand text such as "{name}". The default
// column holds JSON text, so a string needs its own inner quotes: "\"butt\"" is valid, while a
// bare butt would make default_of throw. A type that expected_type doesn't know is accepted as any
// value, as happens with "padding".
const std::vector<PropertySpec>& spec() {
  // name, layer, layout, type, item, length, default, values, zoom, feature, interpolated, tokens
  static const std::vector<PropertySpec> table = {
      {"background-color", L::Background, false, "color", "", {}, "\"#000000\"", {}, true, false, true},
      {"background-opacity", L::Background, false, "number", "", {}, "1", {}, true, false, true},
      {"background-pattern", L::Background, false, "resolvedImage", "", {}, "", {}, true, false, false},

      {"fill-antialias", L::Fill, false, "boolean", "", {}, "true", {}, true, false, false},
      {"fill-opacity", L::Fill, false, "number", "", {}, "1", {}, true, true, true},
      {"fill-color", L::Fill, false, "color", "", {}, "\"#000000\"", {}, true, true, true},
      {"fill-outline-color", L::Fill, false, "color", "", {}, "", {}, true, true, true},
      {"fill-translate", L::Fill, false, "array", "number", 2, "[0,0]", {}, true, false, true},
      {"fill-pattern", L::Fill, false, "resolvedImage", "", {}, "", {}, true, true, false},
      {"fill-sort-key", L::Fill, true, "number", "", {}, "", {}, true, true, false},

      {"line-cap", L::Line, true, "enum", "", {}, "\"butt\"", {"butt", "round", "square"}, true, true, false},
      {"line-join", L::Line, true, "enum", "", {}, "\"miter\"", {"bevel", "round", "miter"}, true, true, false},
      {"line-miter-limit", L::Line, true, "number", "", {}, "2", {}, true, false, true},
      {"line-round-limit", L::Line, true, "number", "", {}, "1.05", {}, true, false, true},
      {"line-sort-key", L::Line, true, "number", "", {}, "", {}, true, true, false},
      {"line-opacity", L::Line, false, "number", "", {}, "1", {}, true, true, true},
      {"line-color", L::Line, false, "color", "", {}, "\"#000000\"", {}, true, true, true},
      {"line-translate", L::Line, false, "array", "number", 2, "[0,0]", {}, true, false, true},
      {"line-width", L::Line, false, "number", "", {}, "1", {}, true, true, true},
      {"line-gap-width", L::Line, false, "number", "", {}, "0", {}, true, true, true},
      {"line-offset", L::Line, false, "number", "", {}, "0", {}, true, true, true},
      {"line-blur", L::Line, false, "number", "", {}, "0", {}, true, true, true},
      {"line-dasharray", L::Line, false, "array", "number", {}, "", {}, true, false, false},
      {"line-pattern", L::Line, false, "resolvedImage", "", {}, "", {}, true, true, false},

      {"circle-sort-key", L::Circle, true, "number", "", {}, "", {}, true, true, false},
      {"circle-radius", L::Circle, false, "number", "", {}, "5", {}, true, true, true},
      {"circle-color", L::Circle, false, "color", "", {}, "\"#000000\"", {}, true, true, true},
      {"circle-blur", L::Circle, false, "number", "", {}, "0", {}, true, true, true},
      {"circle-opacity", L::Circle, false, "number", "", {}, "1", {}, true, true, true},
      {"circle-translate", L::Circle, false, "array", "number", 2, "[0,0]", {}, true, false, true},
      {"circle-stroke-width", L::Circle, false, "number", "", {}, "0", {}, true, true, true},
      {"circle-stroke-color", L::Circle, false, "color", "", {}, "\"#000000\"", {}, true, true, true},
      {"circle-stroke-opacity", L::Circle, false, "number", "", {}, "1", {}, true, true, true},

      {"symbol-placement", L::Symbol, true, "enum", "", {}, "\"point\"", {"point", "line", "line-center"}, true, false, false},
      {"symbol-spacing", L::Symbol, true, "number", "", {}, "250", {}, true, false, true},
      {"symbol-avoid-edges", L::Symbol, true, "boolean", "", {}, "false", {}, true, false, false},
      {"symbol-sort-key", L::Symbol, true, "number", "", {}, "", {}, true, true, false},
      {"symbol-z-order", L::Symbol, true, "enum", "", {}, "\"auto\"", {"auto", "viewport-y", "source"}, true, false, false},
      {"icon-allow-overlap", L::Symbol, true, "boolean", "", {}, "false", {}, true, false, false},
      {"icon-ignore-placement", L::Symbol, true, "boolean", "", {}, "false", {}, true, false, false},
      {"icon-optional", L::Symbol, true, "boolean", "", {}, "false", {}, true, false, false},
      {"icon-rotation-alignment", L::Symbol, true, "enum", "", {}, "\"auto\"", {"map", "viewport", "auto"}, true, false, false},
      {"icon-size", L::Symbol, true, "number", "", {}, "1", {}, true, true, true},
      {"icon-image", L::Symbol, true, "resolvedImage", "", {}, "", {}, true, true, false, true},
      {"icon-rotate", L::Symbol, true, "number", "", {}, "0", {}, true, true, true},
      {"icon-padding", L::Symbol, true, "padding", "", {}, "[2]", {}, true, true, true},
      {"icon-offset", L::Symbol, true, "array", "number", 2, "[0,0]", {}, true, true, true},
      {"icon-anchor", L::Symbol, true, "enum", "", {}, "\"center\"",
       {"center", "left", "right", "top", "bottom", "top-left", "top-right", "bottom-left", "bottom-right"}, true, true, false},
      {"text-rotation-alignment", L::Symbol, true, "enum", "", {}, "\"auto\"", {"map", "viewport", "viewport-glyph", "auto"}, true, false, false},
      {"text-field", L::Symbol, true, "formatted", "", {}, "\"\"", {}, true, true, false, true},
      {"text-font", L::Symbol, true, "array", "string", {}, "[\"Open Sans Regular\",\"Arial Unicode MS Regular\"]", {}, true, true, false},
      {"text-size", L::Symbol, true, "number", "", {}, "16", {}, true, true, true},
      {"text-max-width", L::Symbol, true, "number", "", {}, "10", {}, true, true, true},
      {"text-line-height", L::Symbol, true, "number", "", {}, "1.2", {}, true, false, true},
      {"text-letter-spacing", L::Symbol, true, "number", "", {}, "0", {}, true, true, true},
      {"text-justify", L::Symbol, true, "enum", "", {}, "\"center\"", {"auto", "left", "center", "right"}, true, true, false},
      {"text-anchor", L::Symbol, true, "enum", "", {}, "\"center\"",
       {"center", "left", "right", "top", "bottom", "top-left", "top-right", "bottom-left", "bottom-right"}, true, true, false},
      {"text-max-angle", L::Symbol, true, "number", "", {}, "45", {}, true, false, true},
      {"text-rotate", L::Symbol, true, "number", "", {}, "0", {}, true, true, true},
      {"text-padding", L::Symbol, true, "number", "", {}, "2", {}, true, false, true},
      {"text-transform", L::Symbol, true, "enum", "", {}, "\"none\"", {"none", "uppercase", "lowercase"}, true, true, false},
      {"text-offset", L::Symbol, true, "array", "number", 2, "[0,0]", {}, true, true, true},
      {"text-allow-overlap", L::Symbol, true, "boolean", "", {}, "false", {}, true, false, false},
      {"text-ignore-placement", L::Symbol, true, "boolean", "", {}, "false", {}, true, false, false},
      {"text-optional", L::Symbol, true, "boolean", "", {}, "false", {}, true, false, false},
      {"icon-opacity", L::Symbol, false, "number", "", {}, "1", {}, true, true, true},
      {"icon-color", L::Symbol, false, "color", "", {}, "\"#000000\"", {}, true, true, true},
      {"icon-halo-color", L::Symbol, false, "color", "", {}, "\"rgba(0, 0, 0, 0)\"", {}, true, true, true},
      {"icon-halo-width", L::Symbol, false, "number", "", {}, "0", {}, true, true, true},
      {"text-opacity", L::Symbol, false, "number", "", {}, "1", {}, true, true, true},
      {"text-color", L::Symbol, false, "color", "", {}, "\"#000000\"", {}, true, true, true},
      {"text-halo-color", L::Symbol, false, "color", "", {}, "\"rgba(0, 0, 0, 0)\"", {}, true, true, true},
      {"text-halo-width", L::Symbol, false, "number", "", {}, "0", {}, true, true, true},
      {"text-halo-blur", L::Symbol, false, "number", "", {}, "0", {}, true, true, true},
  };
  // The table is built on the first call, which C++ makes thread-safe for a local static, and is
  // const from then on. Properties keep pointers to its rows, so it must stay a single static
  // object; returning a fresh vector would leave those pointers dangling.
  return table;
}

// Scans the rows in order and returns the first match, so names must stay unique. The layer kind
// isn't considered here: asking for "line-width" succeeds whatever layer it was found in, and
// parse_layer compares the kind itself. The cost grows with the table, which matters little while
// parsing, and Layer::prop caches what it looks up for unset names.
const PropertySpec* find_spec(std::string_view name) {
  for (const auto& s : spec())
    if (s.name == name) return &s;
  // Null is a normal answer for names outside the table. parse_layer ignores such properties, and
  // Layer::prop builds a Property with a null default from it.
  return nullptr;
}

// Parses the text again on each call, so it's meant for setup rather than for drawing; Property
// calls it through default_for in its constructor and keeps the result. For "line-round-limit" the
// text 1.05 becomes the number 1.05, and for "line-cap" the quoted text becomes the string butt.
nlohmann::ordered_json default_of(const PropertySpec& s) {
  // Here nullptr converts to a JSON null, which default_for turns into an empty Value. The early
  // return is also needed because parsing empty text would throw.
  if (s.default_json.empty()) return nullptr;
  // Malformed text throws a parse error that nothing here catches, so a typo in a row shows up
  // when a Property for it is first built, not at compile time.
  return nlohmann::ordered_json::parse(s.default_json);
}

}  // namespace qiv_piece_map_canvas::style
