#pragma once
// The older syntaxes turned into expressions: filters, property functions, token strings.

#include "qiv_piece_map_canvas/expression.hpp"
#include "qiv_piece_map_canvas/style_properties.hpp"

namespace qiv_piece_map_canvas::legacy {

bool is_expression_filter(const Json& filter);
ParseResult<Json> convert_filter(const Json& filter);
// An object with "stops" or "property"; errors "Unknown zoom function type \"{}\"" and
// "Unknown property function type {}".
ParseResult<Json> convert_function(const Json& function, const style::PropertySpec& spec);
// "{name} street" → ["concat", ["get", "name"], " street"]; text without tokens stays.
Json token_string(const std::string& text);
// An expression array: a non-empty array whose first item names an operator.
bool is_expression(const Json& value);

}  // namespace qiv_piece_map_canvas::legacy
