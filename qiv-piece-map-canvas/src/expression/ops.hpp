#pragma once
// The operator families register their parsers here.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "expr.hpp"

namespace qiv_piece_map_canvas::expression {

struct Registry {
  std::map<std::string, OperatorParser, std::less<>> parsers;
  void add(std::string name, OperatorParser p) { parsers[std::move(name)] = p; }
};

void register_core(Registry& r);
void register_lookup(Registry& r);
void register_decision(Registry& r);
void register_curves(Registry& r);
void register_compound(Registry& r);
void register_text(Registry& r);

// Number(value) of JavaScript, none for NaN.
std::optional<double> js_number(const Value& v);
// A colour from [r, g, b(, a)] with the reference's messages.
std::optional<Color> rgba_from(const ValueArray& items, std::string& error);

}  // namespace qiv_piece_map_canvas::expression
