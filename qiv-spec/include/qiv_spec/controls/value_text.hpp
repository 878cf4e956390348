#pragma once
// Numbers as controls show and report them: never through the C locale (GTK sets
// LC_NUMERIC), always "." as the decimal point.
//
//   fmt_value(2, 2)              // "2.00"
//   parse_value_text(" 7 ")      // 7
//   parse_value_text("nan")      // none: only finite numbers count

#include <optional>
#include <string>
#include <string_view>

namespace qiv_spec::controls {

// The value with exactly `decimals` fraction digits (at most 17); negative zero prints as
// zero; NaN and the infinities print as "nan", "inf" and "-inf".
std::string fmt_value(double value, unsigned decimals);

// A decimal number after trimming white space ("7", "-2.5", "1e3"); none for anything else,
// including text that only begins with a number and the non-finite words.
std::optional<double> parse_value_text(std::string_view text);

}  // namespace qiv_spec::controls
