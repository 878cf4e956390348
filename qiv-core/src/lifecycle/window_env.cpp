/*
 * Takes the window size from QIV_WINDOW, in a form such as 1024x768, and leaves the options
 * unchanged if the text does not parse.
 */
#include "qiv_core/lifecycle/window_env.hpp"

#include "qiv_process/env.hpp"

namespace qiv_core {
namespace {
std::string_view trim(std::string_view s) {
  constexpr std::string_view ws = " \t\n\r\f\v";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}
// Plain decimal notation: digits with at most one point (no sign, exponent or "inf").
std::optional<double> decimal(std::string_view s) {
  bool digit = false, point = false;
  for (char c : s) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return std::nullopt;
    }
  }
  if (!digit) return std::nullopt;
  return qiv_process::parse_number<double>(s);
}
}  // namespace

// Splits at the first lowercase x and trims each half, so " 800 x 600.5 " is accepted. "800x600x2"
// fails because its second half is no plain decimal.
std::optional<qiv_geometry::Size> parse_window_size(std::string_view text) {
  auto x = text.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  auto w = decimal(trim(text.substr(0, x)));
  auto h = decimal(trim(text.substr(x + 1)));
  // Zero is refused, and the negated comparison would refuse NaN as well.
  if (!w || !h || !(*w > 0) || !(*h > 0)) return std::nullopt;
  return qiv_geometry::Size{*w, *h};
}

void apply_window_env(qiv_spec::WindowOptions& options) {
  if (auto text = qiv_process::env("QIV_WINDOW"))
    if (auto size = parse_window_size(*text)) options.size = *size;
}

}  // namespace qiv_core
