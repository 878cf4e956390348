// A locale's decimal formatter for one grouping setting. It writes digits that were already
// rounded by the caller; only symbols, digit shapes and grouping come from the locale.
//
// ICU's formatter is slow for what it does here, so the formatter learns the locale's digits,
// separators, sign affixes and grouping sizes once and writes numbers itself; it keeps doing
// so only if its own output matched ICU's on a set of probe numbers, else every call goes
// through ICU.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include <unicode/numberformatter.h>

#include "qiv_localization/fluent_decimal_text.hpp"

namespace qiv_localization::detail {

class DecimalFormatter {
 public:
  // nullptr when ICU cannot make a formatter for the locale.
  static std::unique_ptr<DecimalFormatter> create(const icu::Locale& locale, bool grouping);

  void write(const fluent::PlainNumber& n, std::string& out);
  // The number written through ICU, kept for plural selection on the visible digits.
  icu::number::FormattedNumber format(const fluent::PlainNumber& n, UErrorCode& status);
  bool uses_own_writer() const { return fast_; }

 private:
  explicit DecimalFormatter(icu::number::LocalizedNumberFormatter base) : base_(std::move(base)) {}
  const icu::number::LocalizedNumberFormatter& shaped(std::size_t fraction, std::size_t integer_width);
  void write_icu(const fluent::PlainNumber& n, std::string& out);
  void write_own(const fluent::PlainNumber& n, std::string& out) const;
  bool learn(const icu::Locale& locale, bool grouping);

  icu::number::LocalizedNumberFormatter base_;
  std::unordered_map<std::uint32_t, icu::number::LocalizedNumberFormatter> shapes_;
  std::string scratch_;

  bool fast_ = false;
  std::string digits_[10];
  std::string decimal_;
  std::string group_;
  std::string plus_prefix_, plus_suffix_, minus_prefix_, minus_suffix_;
  int primary_ = 0;    // 0: no grouping
  int secondary_ = 0;
  int min_grouping_ = 1;
};

}  // namespace qiv_localization::detail
