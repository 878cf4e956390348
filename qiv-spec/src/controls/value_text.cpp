/*
 * Converts numbers to fixed-point text and back with to_chars and from_chars, which ignore the
 * locale: the decimal separator is always a point.
 */
#include "qiv_spec/controls/value_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace qiv_spec::controls {

std::string fmt_value(double value, unsigned decimals) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // With at most 17 decimals, even the largest double (309 integer digits) with sign and point
  // fits the buffer.
  decimals = std::min(decimals, 17u);
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, static_cast<int>(decimals));
  if (ec != std::errc()) return "nan";
  std::string out(buffer, end);
  // "-0.00" reads as zero.
  if (out.front() == '-' && out.find_first_not_of("-0.") == std::string::npos) out.erase(0, 1);
  return out;
}

std::optional<double> parse_value_text(std::string_view text) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // The whole text must be consumed, so "12px" fails; "1e3" passes, while "inf" and "nan" parse
  // but are refused as not finite.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace qiv_spec::controls
