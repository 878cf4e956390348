// Per-thread caches of ICU objects, keyed by locale tag. A failed construction is cached as
// absent so that a locale ICU cannot serve is not retried on every call.
#pragma once

#include <string_view>

#include <unicode/coll.h>
#include <unicode/datefmt.h>

#include "number/decimal_formatter.hpp"

namespace qiv_localization::detail {

DecimalFormatter* decimal_formatter(std::string_view tag, bool grouping);
icu::DateFormat* date_formatter(std::string_view tag, int fields);
icu::Collator* collator(std::string_view tag);

// A Gregorian-only, UTC date format for the locale (pattern from a skeleton or from styles).
std::unique_ptr<icu::DateFormat> make_utc_gregorian(icu::DateFormat* format);

}  // namespace qiv_localization::detail
