/*
 * Writes already rounded decimal digits in a locale's symbols. Creation first proves that ICU can
 * format for the locale, then learns symbols, grouping and sign affixes, and compares the own
 * writer with ICU on probe numbers. That result decides which of the two writers serves later
 * calls. The ICU path builds one formatter per digit shape and keeps it in a map, and it reuses
 * one scratch string, so formatting changes the object even when only text is wanted.
 */
#include "number/decimal_formatter.hpp"

#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>

#include "number/icu_support.hpp"

namespace qiv_localization::detail {

using icu::number::IntegerWidth;
using icu::number::NumberFormatter;
using icu::number::Precision;

std::unique_ptr<DecimalFormatter> DecimalFormatter::create(const icu::Locale& locale, bool grouping) {
  icu::number::LocalizedNumberFormatter f =
      NumberFormatter::withLocale(locale)
          .grouping(grouping ? UNUM_GROUPING_AUTO : UNUM_GROUPING_OFF)
          .precision(Precision::unlimited());
  // The builder calls above report no errors themselves; a bad locale or setting shows up only
  // when something is formatted, hence this trial run.
  UErrorCode status = U_ZERO_ERROR;
  icu::number::FormattedNumber probe = f.formatDouble(1.5, status);
  if (U_FAILURE(status)) return nullptr;
  std::unique_ptr<DecimalFormatter> d(new DecimalFormatter(std::move(f)));
  // Learning writes numbers through ICU, so it needs the finished object with its base formatter
  // in place. If it fails, the object still works, only by way of ICU.
  d->fast_ = d->learn(locale, grouping);
  return d;
}

const icu::number::LocalizedNumberFormatter& DecimalFormatter::shaped(std::size_t fraction,
                                                                      std::size_t integer_width) {
  const std::uint32_t key = static_cast<std::uint32_t>((integer_width << 8) | fraction);
  auto it = shapes_.find(key);
  if (it != shapes_.end()) return it->second;
  const int frac = static_cast<int>(fraction);
  // Equal minimum and maximum keep trailing zeros: "1.50" asks for exactly two fraction digits and
  // stays "1.50".
  auto f = base_.precision(Precision::minMaxFraction(frac, frac));
  if (integer_width > 1) f = f.integerWidth(IntegerWidth::zeroFillTo(static_cast<int>(integer_width)));
  // References into an unordered_map survive rehashing, so the returned formatter stays valid when
  // other shapes are added.
  return shapes_.emplace(key, std::move(f)).first->second;
}

icu::number::FormattedNumber DecimalFormatter::format(const fluent::PlainNumber& n, UErrorCode& status) {
  scratch_.clear();
  if (n.negative) scratch_ += '-';
  scratch_ += n.integer;
  if (!n.fraction.empty()) {
    scratch_ += '.';
    scratch_ += n.fraction;
  }
  // ICU drops leading zeros from the decimal string, so they are asked for again as a width: "007"
  // gives 3, while "0" and "12" give 1.
  const std::size_t width = n.integer.size() > 1 && n.integer[0] == '0' ? n.integer.size() : 1;
  return shaped(n.fraction.size(), width)
      .formatDecimal(icu::StringPiece(scratch_.data(), static_cast<std::int32_t>(scratch_.size())), status);
}

void DecimalFormatter::write_icu(const fluent::PlainNumber& n, std::string& out) {
  UErrorCode status = U_ZERO_ERROR;
  icu::number::FormattedNumber f = format(n, status);
  icu::UnicodeString s = f.toString(status);
  // One check covers both calls above, as ICU calls do nothing once the status has failed. The
  // number then comes out in plain ASCII.
  if (U_FAILURE(status)) {
    if (n.negative) out += '-';
    out += n.integer;
    if (!n.fraction.empty()) {
      out += '.';
      out += n.fraction;
    }
    return;
  }
  s.toUTF8String(out);
}

void DecimalFormatter::write(const fluent::PlainNumber& n, std::string& out) {
  if (fast_) {
    write_own(n, out);
  } else {
    write_icu(n, out);
  }
}

// The integer and fraction must hold ASCII digits only, since each character minus '0' indexes the
// digit table.
void DecimalFormatter::write_own(const fluent::PlainNumber& n, std::string& out) const {
  out += n.negative ? minus_prefix_ : plus_prefix_;
  const int len = static_cast<int>(n.integer.size());
  const bool grouped = primary_ > 0 && len >= primary_ + min_grouping_;
  for (int k = 0; k < len; ++k) {
    out += digits_[n.integer[static_cast<std::size_t>(k)] - '0'];
    const int left = len - 1 - k;  // digits still to come
    if (grouped && left > 0) {
      // With sizes 3 and 2, 1234567 gets separators where 5 and 3 digits are left: 12,34,567.
      // Testing left > primary_ first matters, because with 1 left (1 - 3) % 2 is also 0.
      if (left == primary_ || (left > primary_ && (left - primary_) % secondary_ == 0)) out += group_;
    }
  }
  if (!n.fraction.empty()) {
    out += decimal_;
    for (char c : n.fraction) out += digits_[c - '0'];
  }
  out += n.negative ? minus_suffix_ : plus_suffix_;
}

bool DecimalFormatter::learn(const icu::Locale& locale, bool grouping) {
  UErrorCode status = U_ZERO_ERROR;
  icu::DecimalFormatSymbols symbols(locale, status);
  if (U_FAILURE(status)) return false;
  for (int k = 0; k < 10; ++k) {
    digits_[k] = to_utf8(symbols.getConstDigitSymbol(k));
  }
  decimal_ = to_utf8(symbols.getConstSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol));
  group_ = to_utf8(symbols.getConstSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol));
  std::unique_ptr<icu::NumberFormat> nf(icu::NumberFormat::createInstance(locale, status));
  auto* df = dynamic_cast<icu::DecimalFormat*>(nf.get());
  if (U_FAILURE(status) || !df) return false;
  if (grouping && df->isGroupingUsed()) {
    primary_ = df->getGroupingSize();
    secondary_ = df->getSecondaryGroupingSize();
    // A locale without a secondary size repeats the primary one; this also keeps the modulus in
    // write_own from dividing by zero.
    if (secondary_ <= 0) secondary_ = primary_;
  }
  if (primary_ < 0) primary_ = 0;
  if (primary_ > 0) {
    // The locale's minimum grouping digits (2 in es and pl: 1234 but 12 345) only shows in
    // ICU's output, not in the legacy pattern.
    min_grouping_ = 4;
    // With a primary size of 3 this tries 1111, 11111 and 111111 and stops at the first that ICU
    // separates. If none is, 4 stays.
    for (int m = 1; m <= 3; ++m) {
      std::string text;
      write_icu({false, std::string(static_cast<std::size_t>(primary_ + m), '1'), ""}, text);
      if (!group_.empty() && text.find(group_) != std::string::npos) {
        min_grouping_ = m;
        break;
      }
    }
  }
  // Sign affixes: whatever ICU writes around the digits of 7 and -7.
  auto affixes = [&](const fluent::PlainNumber& n, std::string& prefix, std::string& suffix) {
    std::string text;
    const_cast<DecimalFormatter*>(this)->write_icu(n, text);
    // The digit table must be filled by now: the locale's own seven marks where the prefix ends
    // and the suffix begins.
    const std::size_t at = text.find(digits_[7]);
    if (at == std::string::npos) return false;
    prefix = text.substr(0, at);
    suffix = text.substr(at + digits_[7].size());
    return true;
  };
  if (!affixes({false, "7", ""}, plus_prefix_, plus_suffix_)) return false;
  if (!affixes({true, "7", ""}, minus_prefix_, minus_suffix_)) return false;
  // Keep the own writer only where it agrees with ICU.
  static const fluent::PlainNumber probes[] = {
      {false, "0", ""},           {false, "1", ""},         {true, "1", "5"},
      {false, "12", ""},          {false, "123", "45"},     {false, "1234", ""},
      {true, "12345", ""},        {false, "123456", "7"},   {false, "1234567", ""},
      {false, "12345678", "90"},  {false, "123456789012", ""}, {false, "0", "0012"},
      {false, "007", ""},         {false, "00001", ""},     {true, "9876543210", "000"},
      {false, "10000", ""},       {false, "100000", ""},    {false, "1000000", "125"},
  };
  std::string ours, theirs;
  for (const fluent::PlainNumber& p : probes) {
    ours.clear();
    theirs.clear();
    write_own(p, ours);
    const_cast<DecimalFormatter*>(this)->write_icu(p, theirs);
    // One differing byte in any probe is enough to leave all writing to ICU.
    if (ours != theirs) return false;
  }
  return true;
}

}  // namespace qiv_localization::detail
