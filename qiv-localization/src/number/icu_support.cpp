/*
 * Turns a language tag into an ICU locale, or into nothing when it is empty, malformed or names no
 * language, like "und".
 */
#include "number/icu_support.hpp"

namespace qiv_localization::detail {

std::optional<icu::Locale> parse_locale(std::string_view tag) {
  if (tag.empty()) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale loc = icu::Locale::forLanguageTag(
      icu::StringPiece(tag.data(), static_cast<std::int32_t>(tag.size())), status);
  if (U_FAILURE(status) || loc.isBogus() || loc.getLanguage()[0] == '\0') return std::nullopt;
  return loc;
}

}  // namespace qiv_localization::detail
