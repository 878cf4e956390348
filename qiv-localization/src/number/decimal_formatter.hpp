// A locale's decimal formatter for one grouping setting. It writes digits that were already
// rounded by the caller; only symbols, digit shapes and grouping come from the locale.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include <unicode/numberformatter.h>

#include "fluent/decimal_text.hpp"

namespace qiv_localization::detail {

class DecimalFormatter {
 public:
  // nullptr when ICU cannot make a formatter for the locale.
  static std::unique_ptr<DecimalFormatter> create(const icu::Locale& locale, bool grouping);

  void write(const fluent::PlainNumber& n, std::string& out);
  // The number written through ICU, kept for plural selection on the visible digits.
  icu::number::FormattedNumber format(const fluent::PlainNumber& n, UErrorCode& status);

 private:
  explicit DecimalFormatter(icu::number::LocalizedNumberFormatter base) : base_(std::move(base)) {}
  const icu::number::LocalizedNumberFormatter& shaped(std::size_t fraction, std::size_t integer_width);

  icu::number::LocalizedNumberFormatter base_;
  std::unordered_map<std::uint32_t, icu::number::LocalizedNumberFormatter> shapes_;
  std::string scratch_;
};

}  // namespace qiv_localization::detail
