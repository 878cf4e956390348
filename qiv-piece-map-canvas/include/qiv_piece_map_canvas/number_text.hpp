#pragma once
// Numbers to and from text as JavaScript converts them (Number.prototype.toString and
// Number(string)), independent of the C locale.

#include <optional>
#include <string>
#include <string_view>

namespace qiv_piece_map_canvas {

// "1", "0.1", "1e+21", "1e-7", "-0" is "0", "NaN", "Infinity".
std::string js_number_to_string(double value);
// Number(text): white space trimmed, "" is 0, decimal, "0x"/"0o"/"0b" integers, "Infinity";
// none where JavaScript gives NaN.
std::optional<double> js_string_to_number(std::string_view text);

}  // namespace qiv_piece_map_canvas
