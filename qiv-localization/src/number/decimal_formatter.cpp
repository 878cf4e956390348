#include "number/decimal_formatter.hpp"

namespace qiv_localization::detail {

using icu::number::IntegerWidth;
using icu::number::NumberFormatter;
using icu::number::Precision;

std::unique_ptr<DecimalFormatter> DecimalFormatter::create(const icu::Locale& locale, bool grouping) {
  icu::number::LocalizedNumberFormatter f =
      NumberFormatter::withLocale(locale)
          .grouping(grouping ? UNUM_GROUPING_AUTO : UNUM_GROUPING_OFF)
          .precision(Precision::unlimited());
  UErrorCode status = U_ZERO_ERROR;
  icu::number::FormattedNumber probe = f.formatDouble(1.5, status);
  if (U_FAILURE(status)) return nullptr;
  return std::unique_ptr<DecimalFormatter>(new DecimalFormatter(std::move(f)));
}

const icu::number::LocalizedNumberFormatter& DecimalFormatter::shaped(std::size_t fraction,
                                                                      std::size_t integer_width) {
  const std::uint32_t key = static_cast<std::uint32_t>((integer_width << 8) | fraction);
  auto it = shapes_.find(key);
  if (it != shapes_.end()) return it->second;
  const int frac = static_cast<int>(fraction);
  auto f = base_.precision(Precision::minMaxFraction(frac, frac));
  if (integer_width > 1) f = f.integerWidth(IntegerWidth::zeroFillTo(static_cast<int>(integer_width)));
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
  const std::size_t width = n.integer.size() > 1 && n.integer[0] == '0' ? n.integer.size() : 1;
  return shaped(n.fraction.size(), width)
      .formatDecimal(icu::StringPiece(scratch_.data(), static_cast<std::int32_t>(scratch_.size())), status);
}

void DecimalFormatter::write(const fluent::PlainNumber& n, std::string& out) {
  UErrorCode status = U_ZERO_ERROR;
  icu::number::FormattedNumber f = format(n, status);
  icu::UnicodeString s = f.toString(status);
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

}  // namespace qiv_localization::detail
