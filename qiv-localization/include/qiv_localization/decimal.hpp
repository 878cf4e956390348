// Locale-aware decimal and percent numbers. The forms without _in use the current locale and
// track it, so reactive text built with them follows language switches.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qiv_localization {

namespace decimal {

// value with exactly min(fraction_digits, 20) fraction digits, grouped as the locale groups.
std::string format_decimal_in(std::string_view locale, unsigned fraction_digits, double value);
std::string format_decimal(unsigned fraction_digits, double value);
// A fraction (0.25 means 25 %) written as a percentage.
std::string format_percent_in(std::string_view locale, unsigned fraction_digits, double value);
std::string format_percent(unsigned fraction_digits, double value);
// The (prefix, suffix) that make a formatted number a percentage in the locale.
std::pair<std::string, std::string> percent_affixes(std::string_view locale, std::string_view number_text);

}  // namespace decimal

struct NumberFormat {
  unsigned fraction_digits = 0;
  bool percent = false;

  std::string format_in(std::string_view locale, double value) const;
  std::string format(double value) const;
  // The value a user typed in the locale's own digits and separators; nullopt when rejected.
  std::optional<double> parse_in(std::string_view locale, std::string_view text) const;
  std::optional<double> parse(std::string_view text) const;
};

}  // namespace qiv_localization
