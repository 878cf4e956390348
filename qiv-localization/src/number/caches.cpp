/*
 * Creates ICU formatters and collators once per locale tag and thread and hands out plain pointers
 * to them. Each thread's maps own the objects, so callers must neither delete a pointer nor pass
 * it to another thread. A tag that does not parse, or that ICU refuses, is stored as null, so the
 * failure is not retried and callers need a fallback.
 */
#include "number/caches.hpp"

#include <memory>
#include <string>
#include <unordered_map>

#include <unicode/coll.h>
#include <unicode/datefmt.h>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include "number/icu_support.hpp"

namespace qiv_localization::detail {

namespace {

// is_transparent lets find take a string_view, so a cache hit builds no string.
struct Hash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
template <typename T>
using TagMap = std::unordered_map<std::string, std::unique_ptr<T>, Hash, std::equal_to<>>;

// Indexed by the DateFields value that format_date_in passes as an int, so the order here and the
// size of the cache in date_formatter must follow that enum.
constexpr const char* kSkeletons[] = {"y", "yMMM", "MMM", "MMMd", "yMMMd", "jm", "jms"};

}  // namespace

DecimalFormatter* decimal_formatter(std::string_view tag, bool grouping) {
  thread_local TagMap<DecimalFormatter> cache[2];
  auto& map = cache[grouping ? 1 : 0];
  auto it = map.find(tag);
  if (it != map.end()) return it->second.get();
  std::unique_ptr<DecimalFormatter> f;
  if (auto loc = parse_locale(tag)) f = DecimalFormatter::create(*loc, grouping);
  return map.emplace(std::string(tag), std::move(f)).first->second.get();
}

// Takes ownership of raw, also when it returns null.
std::unique_ptr<icu::DateFormat> make_utc_gregorian(icu::DateFormat* raw) {
  std::unique_ptr<icu::DateFormat> format(raw);
  if (!format) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  auto* calendar = new icu::GregorianCalendar(icu::TimeZone::getGMT()->clone(), status);
  // Proleptic: no Julian calendar before 1582.
  calendar->setGregorianChange(-1.0e300, status);
  // The format does not own the calendar until adoptCalendar, so a failure here has to delete it.
  if (U_FAILURE(status)) {
    delete calendar;
    return nullptr;
  }
  format->adoptCalendar(calendar);
  return format;
}

icu::DateFormat* date_formatter(std::string_view tag, int fields) {
  thread_local TagMap<icu::DateFormat> cache[7];
  auto& map = cache[fields];
  auto it = map.find(tag);
  if (it != map.end()) return it->second.get();
  std::unique_ptr<icu::DateFormat> f;
  if (auto loc = parse_locale(tag)) {
    UErrorCode status = U_ZERO_ERROR;
    // Overrides the locale's default calendar, so the pattern is made for Gregorian dates.
    loc->setKeywordValue("calendar", "gregorian", status);
    icu::DateFormat* raw = icu::DateFormat::createInstanceForSkeleton(
        icu::UnicodeString(kSkeletons[fields]), *loc, status);
    if (U_FAILURE(status)) {
      delete raw;
      raw = nullptr;
    }
    f = make_utc_gregorian(raw);
  }
  return map.emplace(std::string(tag), std::move(f)).first->second.get();
}

icu::Collator* collator(std::string_view tag) {
  thread_local TagMap<icu::Collator> cache;
  auto it = cache.find(tag);
  if (it != cache.end()) return it->second.get();
  std::unique_ptr<icu::Collator> c;
  if (auto loc = parse_locale(tag)) {
    UErrorCode status = U_ZERO_ERROR;
    c.reset(icu::Collator::createInstance(*loc, status));
    if (U_FAILURE(status)) c.reset();
  }
  return cache.emplace(std::string(tag), std::move(c)).first->second.get();
}

}  // namespace qiv_localization::detail
