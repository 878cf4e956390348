// Decimal and percent formatting, percent affixes and number parsing.
#include "qiv_localization/decimal.hpp"

#include <charconv>
#include <cmath>

#include <unicode/uchar.h>

#include "qiv_localization/fluent_decimal_text.hpp"
#include "number/caches.hpp"
#include "number/icu_support.hpp"

namespace qiv_localization {

namespace {

std::string non_finite(double value) {
  if (std::isnan(value)) return "NaN";
  return value < 0 ? "-inf" : "inf";
}

bool contains_arabic_indic_digit(std::string_view s) {
  for (std::size_t k = 0; k + 1 < s.size(); ++k) {
    // U+0660..U+0669 is D9 A0..D9 A9 in UTF-8.
    if (static_cast<unsigned char>(s[k]) == 0xD9) {
      const auto b = static_cast<unsigned char>(s[k + 1]);
      if (b >= 0xA0 && b <= 0xA9) return true;
    }
  }
  return false;
}

// The float itself (its exact binary value, not the shortest decimal) in plain ASCII with
// exactly d fraction digits, rounded there, no grouping: 0.1 at 20 digits is
// 0.10000000000000000555, and 2.675 (just below it) at 2 is 2.67.
std::string plain_fixed(double value, unsigned d) {
  // A double's exact expansion ends within 1074 fraction digits; the rest are zeros.
  constexpr unsigned kExact = 1074;
  const unsigned written = std::min(d, kExact);
  // The largest double has 309 digits before the point, so 330 extra bytes also hold the sign and
  // the point.
  std::string out(static_cast<std::size_t>(written) + 330, '\0');
  auto r = std::to_chars(out.data(), out.data() + out.size(), value, std::chars_format::fixed, static_cast<int>(written));
  out.resize(r.ec == std::errc() ? static_cast<std::size_t>(r.ptr - out.data()) : 0);
  if (d > written) out.append(d - written, '0');
  return out;
}

}  // namespace

namespace decimal {

std::string format_decimal_in(std::string_view locale, unsigned fraction_digits, double value) {
  if (!std::isfinite(value)) return non_finite(value);
  if (detail::DecimalFormatter* f = detail::decimal_formatter(locale, true)) {
    // The formatter path stops at 20 fraction digits, while the plain form below honours the full
    // request. d is both the rounding position and the number of digits asked for.
    const int d = static_cast<int>(std::min(fraction_digits, 20u));
    fluent::Decimal dec = fluent::shortest_decimal(value);
    fluent::round_fraction(dec, d);
    std::string out;
    f->write(fluent::plain_number(dec, 1, d), out);
    return out;
  }
  return plain_fixed(value, fraction_digits);
}

std::string format_percent_in(std::string_view locale, unsigned fraction_digits, double value) {
  std::string text = format_decimal_in(locale, fraction_digits, value * 100);
  // NaN and infinities are returned bare, without a percent sign.
  if (!std::isfinite(value)) return text;
  auto [prefix, suffix] = percent_affixes(locale, text);
  return prefix + text + suffix;
}

std::pair<std::string, std::string> percent_affixes(std::string_view locale, std::string_view text) {
  const std::string_view language = detail::language_of(locale);
  std::string_view region;
  if (language.size() < locale.size()) {
    // Only the subtag right after the language is considered, and only if it has two characters:
    // de-CH gives CH, while de-Latn-CH gives no region and takes the general German form.
    std::string_view rest = locale.substr(language.size() + 1);
    const std::size_t k = rest.find_first_of("-_");
    region = k == std::string_view::npos ? rest : rest.substr(0, k);
    if (region.size() != 2) region = {};
  }
  // The digits actually written decide this, not the language, so Arabic text with Latin digits
  // goes on to the rules below.
  if (contains_arabic_indic_digit(text)) return {"", "\u066A"};
  if (language == "fr") return {"", region == "CH" ? "%" : "\u202F%"};
  if (language == "de") return {"", region == "CH" || region == "LI" ? "%" : "\u00A0%"};
  for (std::string_view l : {"es", "ca", "sv", "nb", "nn", "no", "da", "fi", "ru", "cs", "sk"}) {
    if (language == l) return {"", "\u00A0%"};
  }
  if (language == "tr") return {"%", ""};
  if (language == "eu") return {"%\u00A0", ""};
  return {"", "%"};
}

}  // namespace decimal

std::string NumberFormat::format_in(std::string_view locale, double value) const {
  return percent ? decimal::format_percent_in(locale, fraction_digits, value)
                 : decimal::format_decimal_in(locale, fraction_digits, value);
}

namespace {

// Decodes to code points so that parse_in can compare symbols one by one. A byte that cannot start
// a character becomes U+FFFD and decoding resumes at the next byte; a character cut off by the end
// becomes one U+FFFD and ends the text.
std::u32string decode(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  std::size_t k = 0;
  while (k < s.size()) {
    const auto c = static_cast<unsigned char>(s[k]);
    char32_t cp;
    std::size_t len;
    if (c < 0x80) {
      cp = c;
      len = 1;
    } else if ((c >> 5) == 0x6) {
      cp = c & 0x1F;
      len = 2;
    } else if ((c >> 4) == 0xE) {
      cp = c & 0x0F;
      len = 3;
    } else if ((c >> 3) == 0x1E) {
      cp = c & 0x07;
      len = 4;
    } else {
      out += U'\uFFFD';
      ++k;
      continue;
    }
    if (k + len > s.size()) {
      out += U'\uFFFD';
      break;
    }
    for (std::size_t j = 1; j < len; ++j) cp = (cp << 6) | (static_cast<unsigned char>(s[k + j]) & 0x3F);
    out += cp;
    k += len;
  }
  return out;
}

bool is_directional_mark(char32_t c) {
  return c == 0x200E || c == 0x200F || c == 0x061C || (c >= 0x2066 && c <= 0x2069);
}

bool is_space(char32_t c) { return detail::is_unicode_space(static_cast<UChar32>(c)); }

void trim(std::u32string& s) {
  std::size_t a = 0;
  while (a < s.size() && is_space(s[a])) ++a;
  std::size_t b = s.size();
  while (b > a && is_space(s[b - 1])) --b;
  s = s.substr(a, b - a);
}

// The characters one locale writes numbers with, learned by parse_in from formatted samples rather
// than from a table.
struct Symbols {
  char32_t digits[10] = {};
  char32_t decimal = 0;
  char32_t group = 0;  // 0: none
};

// Finds the separator in a formatted sample: the first character that is neither a digit nor a
// directional mark, or 0 if there is none. The digits in s must be filled in before this is
// called.
char32_t first_symbol(const std::u32string& text, const Symbols& s) {
  for (char32_t c : text) {
    if (is_directional_mark(c)) continue;
    bool digit = false;
    for (char32_t d : s.digits) digit = digit || d == c;
    if (!digit) return c;
  }
  return 0;
}

// The shape of grouped digits: 'd' for a digit, ',' for a separator; everything else dropped.
std::u32string shape(const std::u32string& text, const Symbols& s, bool space_groups) {
  // ASCII and locale digits both become d, and with space groups every kind of space becomes a
  // comma, so typed and formatted numbers can be compared: 1,234 gives d,ddd.
  std::u32string out;
  for (char32_t c : text) {
    bool digit = c >= U'0' && c <= U'9';
    for (char32_t d : s.digits) digit = digit || d == c;
    if (digit) {
      out += U'd';
    } else if (c == s.group || (space_groups && is_space(c))) {
      out += U',';
    }
  }
  return out;
}

}  // namespace

std::optional<double> NumberFormat::parse_in(std::string_view locale, std::string_view text) const {
  Symbols sym;
  // Formatting 0 to 9 shows the locale's digits. Directional marks are passed over, as they may
  // precede the digit.
  for (int k = 0; k < 10; ++k) {
    const std::u32string d = decode(decimal::format_decimal_in(locale, 0, k));
    for (char32_t c : d) {
      if (!is_directional_mark(c)) {
        sym.digits[k] = c;
        break;
      }
    }
  }
  sym.decimal = first_symbol(decode(decimal::format_decimal_in(locale, 1, 1.1)), sym);
  // Without a decimal separator in the sample for 1.1, the locale's number syntax is unknown and
  // nothing is parsed.
  if (sym.decimal == 0) return std::nullopt;
  // Nine digits are long enough to show a group separator. If none appears, group stays 0 and
  // grouped input is rejected.
  sym.group = first_symbol(decode(decimal::format_decimal_in(locale, 0, 123456789)), sym);
  const bool space_groups = sym.group != 0 && is_space(sym.group);

  std::u32string input;
  for (char32_t c : decode(text)) {
    if (!is_directional_mark(c)) input += c;
  }
  trim(input);
  // One percent sign is accepted at either end, and none is required. It goes before the sign is
  // read, because a prefix form such as Turkish puts it outside the minus: %-5.
  if (percent && !input.empty()) {
    if (input.front() == U'%' || input.front() == U'\u066A') {
      input.erase(0, 1);
    } else if (input.back() == U'%' || input.back() == U'\u066A') {
      input.pop_back();
    }
    trim(input);
  }
  if (input.empty()) return std::nullopt;
  bool negative = false;
  std::size_t k = 0;
  if (input[0] == U'-' || input[0] == U'\u2212') {
    negative = true;
    k = 1;
  } else if (input[0] == U'+') {
    k = 1;
  }
  std::string ascii;
  bool seen_decimal = false;
  bool grouped = false;
  std::u32string integer_part;
  for (; k < input.size(); ++k) {
    const char32_t c = input[k];
    int digit = -1;
    if (c >= U'0' && c <= U'9') digit = static_cast<int>(c - U'0');
    for (int d = 0; d < 10 && digit < 0; ++d) {
      if (sym.digits[d] == c) digit = d;
    }
    if (digit >= 0) {
      ascii += static_cast<char>('0' + digit);
      if (!seen_decimal) integer_part += c;
      continue;
    }
    if (c == sym.decimal && !seen_decimal) {
      seen_decimal = true;
      ascii += '.';
      continue;
    }
    // Groups are accepted only before the decimal separator. Where the locale groups with a space,
    // any Unicode space will do, so an ordinary space typed for a no-break one passes.
    if (!seen_decimal && sym.group != 0 && (c == sym.group || (space_groups && is_space(c)))) {
      grouped = true;
      integer_part += c;
      continue;
    }
    return std::nullopt;
  }
  // A decimal separator needs a digit after it but not before it: 5. is rejected and .5 is read as
  // 0.5.
  if (ascii.empty() || ascii.back() == '.') return std::nullopt;
  if (ascii.front() == '.') ascii = std::string(1, '0') + ascii;
  double value = 0;
  auto res = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
  // The whole text must be consumed, and a number too large for a double is rejected rather than
  // returned as infinity.
  if (res.ec != std::errc() || res.ptr != ascii.data() + ascii.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  // Separators must stand where the locale itself would put them, so the whole part is formatted
  // again and the shapes compared. In English 12,34 reads as 1234, which formats as d,ddd and not
  // dd,dd, so it is rejected. Input without separators skips this check.
  if (grouped) {
    const std::size_t dot = ascii.find('.');
    double whole = 0;
    std::from_chars(ascii.data(), ascii.data() + (dot == std::string::npos ? ascii.size() : dot), whole);
    const std::u32string again = decode(decimal::format_decimal_in(locale, 0, whole));
    if (shape(again, sym, space_groups) != shape(integer_part, sym, space_groups)) return std::nullopt;
  }
  // The sign comes after the grouping check, which compares unsigned digits. Dividing by 100
  // undoes format_percent_in: 12% gives 0.12.
  if (negative) value = -value;
  if (percent) value /= 100;
  return value;
}

}  // namespace qiv_localization
