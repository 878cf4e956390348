// Locale-aware string ordering.
#pragma once

#include <compare>
#include <string_view>

namespace qiv_localization::collate {

// Ordering by the locale's collator; byte order on the UTF-8 text when the locale has none.
std::weak_ordering compare_in(std::string_view locale, std::string_view a, std::string_view b);
std::weak_ordering compare(std::string_view a, std::string_view b);

}  // namespace qiv_localization::collate
