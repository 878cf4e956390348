/*
 * Parses an optionally signed decimal from the front of a string, digit by digit and without
 * exponents, and can report the length consumed.
 */
#include "styled_codec/common.hpp"

#include <optional>

namespace qiv_spec::codec {

std::optional<double> parse_decimal(std::string_view s, std::size_t* used) {
  std::size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    neg = s[i] == '-';
    ++i;
  }
  double v = 0;
  bool digits = false;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    v = v * 10 + (s[i] - '0');
    digits = true;
    ++i;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    double scale = 0.1;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      v += (s[i] - '0') * scale;
      scale /= 10;
      digits = true;
      ++i;
    }
  }
  // A lone sign or point fails, while "5." and ".5" pass; on failure the caller's count stays
  // untouched.
  if (!digits) return std::nullopt;
  if (used) *used = i;
  return neg ? -v : v;
}

}  // namespace qiv_spec::codec
