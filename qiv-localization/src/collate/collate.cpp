/*
 * Orders two UTF-8 strings by the locale's ICU collator, and by plain bytes when the tag has no
 * collator or the comparison fails.
 */
#include "qiv_localization/collate.hpp"

#include <unicode/coll.h>

#include "number/caches.hpp"

namespace qiv_localization::collate {

std::weak_ordering compare_in(std::string_view locale, std::string_view a, std::string_view b) {
  if (icu::Collator* c = detail::collator(locale)) {
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult r = c->compareUTF8(
        icu::StringPiece(a.data(), static_cast<std::int32_t>(a.size())),
        icu::StringPiece(b.data(), static_cast<std::int32_t>(b.size())), status);
    if (U_SUCCESS(status)) {
      return r == UCOL_LESS ? std::weak_ordering::less
                            : r == UCOL_GREATER ? std::weak_ordering::greater : std::weak_ordering::equivalent;
    }
  }
  // Bytes compare as unsigned here, so for valid UTF-8 this is code point order.
  const int r = a.compare(b);
  return r < 0 ? std::weak_ordering::less : r > 0 ? std::weak_ordering::greater : std::weak_ordering::equivalent;
}

}  // namespace qiv_localization::collate
