/*
 * Converts between doubles and text by JavaScript's Number rules, in both directions. The
 * formatter takes the shortest digits that read back to the same double and places the point or
 * exponent itself. The parser trims JavaScript whitespace, tries the prefixed radix forms, then
 * checks the decimal grammar by hand before std::from_chars computes the value. Text that doesn't
 * fit the grammar gives nullopt rather than NaN.
 */
#include "qiv_piece_map_canvas/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace qiv_piece_map_canvas {

std::string js_number_to_string(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "Infinity" : "-Infinity";
  // Negative zero also compares equal to 0, so it prints without a sign.
  if (x == 0) return "0";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  std::size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits += c;
  int exp = 0;
  std::string_view exp_text = sci.substr(e + 1);
  bool neg_exp = exp_text.front() == '-';
  // from_chars accepts a minus but not a plus, so the sign is stripped here and applied
  // afterwards.
  if (exp_text.front() == '+' || exp_text.front() == '-') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp);
  if (neg_exp) exp = -exp;
  int k = static_cast<int>(digits.size());
  // n is where the decimal point falls, counted from the start of digits. 1234.5 gives digits
  // 12345, k = 5 and n = 4, so the second branch prints 1234.5. 1e21 has n = 22 and prints as
  // 1e+21, while 0.000001 has n = -5 and is still written out in full.
  int n = exp + 1;
  std::string out = x < 0 ? "-" : "";
  if (k <= n && n <= 21) {
    out += digits;
    out.append(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out += digits.substr(0, static_cast<std::size_t>(n));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(n));
  } else if (-6 < n && n <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-n), '0');
    out += digits;
  } else {
    out += digits[0];
    if (k > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += n - 1 < 0 ? '-' : '+';
    out += std::to_string(std::abs(n - 1));
  }
  return out;
}

namespace {

// Sets len to the byte length of the UTF-8 whitespace character at i, and leaves len alone when
// there is none. i must be below s.size().
bool is_js_space(std::string_view s, std::size_t i, std::size_t& len) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return len = 1, true;
  auto starts = [&](std::string_view p) { return s.substr(i, p.size()) == p && (len = p.size(), true); };
  return starts("\xc2\xa0") || starts("\xef\xbb\xbf") || starts("\xe2\x80\xa8") || starts("\xe2\x80\xa9") ||
         starts("\xe1\x9a\x80") || starts("\xe2\x80\xaf") || starts("\xe2\x81\x9f") || starts("\xe3\x80\x80") ||
         (s.substr(i, 2) == "\xe2\x80" && i + 2 < s.size() && static_cast<unsigned char>(s[i + 2]) >= 0x80 &&
          static_cast<unsigned char>(s[i + 2]) <= 0x8a && (len = 3, true));
}

std::string_view trim_js(std::string_view s) {
  std::size_t len = 0;
  while (!s.empty() && is_js_space(s, 0, len)) s.remove_prefix(len);
  // Trailing: scan for the last non-space start.
  std::size_t end = 0, i = 0;
  while (i < s.size()) {
    if (is_js_space(s, i, len)) {
      i += len;
    } else {
      // Stepping bytewise through a multi-byte character can't match a space by accident, since no
      // pattern begins with a continuation byte.
      ++i;
      end = i;
    }
  }
  return s.substr(0, end);
}

// The value builds up in a double, so long input loses precision instead of wrapping. ff in radix
// 16 gives 15 * 16 + 15 = 255.
std::optional<double> radix_integer(std::string_view digits, int radix) {
  if (digits.empty()) return std::nullopt;
  double v = 0;
  for (char c : digits) {
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'z' ? c - 'a' + 10 : c >= 'A' && c <= 'Z' ? c - 'A' + 10 : 99;
    if (d >= radix) return std::nullopt;
    v = v * radix + d;
  }
  return v;
}

}  // namespace

std::optional<double> js_string_to_number(std::string_view text) {
  std::string_view s = trim_js(text);
  if (s.empty()) return 0.0;
  // A bare 0x is too short for this branch and fails below on the leftover x. A signed form such
  // as -0x10 fails there too, because s[0] is the sign.
  if (s.size() > 2 && s[0] == '0') {
    char p = static_cast<char>(s[1] | 0x20);
    if (p == 'x') return radix_integer(s.substr(2), 16);
    if (p == 'o') return radix_integer(s.substr(2), 8);
    if (p == 'b') return radix_integer(s.substr(2), 2);
  }
  bool negative = false;
  std::string_view body = s;
  if (body[0] == '+' || body[0] == '-') {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (body == "Infinity") return negative ? -INFINITY : INFINITY;
  // StrDecimalLiteral: digits [. digits] [e[+-]digits], at least one digit in the mantissa.
  std::size_t i = 0, mantissa_digits = 0;
  while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++mantissa_digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++mantissa_digits;
  }
  if (mantissa_digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  // from_chars would accept inf and nan and would stop quietly at trailing text, so the whole body
  // must have matched the grammar first.
  if (i != body.size()) return std::nullopt;
  std::string plain(body);
  if (plain.front() == '.') plain.insert(plain.begin(), '0');
  double v = 0;
  auto res = std::from_chars(plain.data(), plain.data() + plain.size(), v);
  if (res.ec == std::errc::result_out_of_range) {
    // from_chars leaves v unset: overflow is infinity, underflow zero.
    bool tiny = plain.find("e-") != std::string::npos || plain.find("E-") != std::string::npos;
    v = tiny ? 0.0 : INFINITY;
  } else if (res.ec != std::errc{}) {
    return std::nullopt;
  }
  return negative ? -v : v;
}

}  // namespace qiv_piece_map_canvas
