// Dates from epoch seconds, in UTC on the proleptic Gregorian calendar.
#include "qiv_localization/datetime.hpp"

#include <cmath>
#include <cstdio>
#include <iterator>
#include <string_view>

#include <unicode/datefmt.h>

#include "number/caches.hpp"
#include "number/icu_support.hpp"

namespace qiv_localization::datetime {

// Howard Hinnant's civil-from-days / days-from-civil.
Date civil_from_days(long long z) {
  // Counts days from 1 March of year 0, which puts the leap day at the end of each counted year.
  // Day 0 becomes 719468: era 4, day 135080 of the era, year 1969 counted from March, day 306 of
  // it, mp 10. That is 1 January, and the last line moves January and February into the next year,
  // 1970.
  z += 719468;
  // Division truncates towards zero, so negative days are shifted first to round down.
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long y = yoe + era * 400;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const long long d = doy - (153 * mp + 2) / 5 + 1;
  const long long m = mp < 10 ? mp + 3 : mp - 9;
  return Date{static_cast<std::int32_t>(y + (m <= 2)), static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(d)};
}

long long days_from_civil(const Date& date) {
  const long long y = static_cast<long long>(date.year) - (date.month <= 2);
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long m = date.month;
  const long long doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + date.day - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

namespace {

void pad(std::string& out, long long v, int width) {
  char buf[32];
  // The sign is written apart so that the digits keep their full width: -5 at width 4 gives -0005,
  // not -005.
  if (v < 0) {
    std::snprintf(buf, sizeof buf, "-%0*lld", width, -v);
  } else {
    std::snprintf(buf, sizeof buf, "%0*lld", width, v);
  }
  out += buf;
}

// ICU's calendar covers roughly ±5.8 million years; stay well inside it.
constexpr double kMaxSeconds = 8.64e15;

// The ISO form of each field set, in DateFields order: Y year, M month, D day, h hour,
// m minute, s second; anything else is copied.
constexpr std::string_view kIsoForms[] = {"Y", "Y-M", "M", "M-D", "Y-M-D", "h:m", "h:m:s"};
static_assert(std::size(kIsoForms) == static_cast<std::size_t>(DateFields::HMS) + 1);

}  // namespace

std::string iso(DateFields fields, const Date& date, const Time& time) {
  std::string out;
  for (char c : kIsoForms[static_cast<std::size_t>(fields)]) {
    switch (c) {
      case 'Y': pad(out, date.year, 4); break;
      case 'M': pad(out, date.month, 2); break;
      case 'D': pad(out, date.day, 2); break;
      case 'h': pad(out, time.hour, 2); break;
      case 'm': pad(out, time.minute, 2); break;
      case 's': pad(out, time.second, 2); break;
      default: out += c;  // a separator
    }
  }
  return out;
}

std::string format_date_in(std::string_view locale, DateFields fields, double seconds) {
  if (!std::isfinite(seconds)) {
    if (std::isnan(seconds)) return "NaN";
    return seconds < 0 ? "-inf" : "inf";
  }
  const double floored = std::floor(seconds);
  // Converting a double outside the range of long long is undefined, so the value is clamped
  // first.
  long long secs = static_cast<long long>(std::fmax(std::fmin(floored, 9.0e18), -9.0e18));
  long long days = secs / 86400;
  long long rem = secs % 86400;
  // The remainder takes the sign of secs. For -1 it is -1 on day 0, which becomes 86399 on day -1:
  // 23:59:59 on 31 December 1969.
  if (rem < 0) {
    rem += 86400;
    --days;
  }
  // Years past 32 bits only reach the ISO form; keep the full year for it.
  const long long shifted = days + 719468;
  // The calendar repeats every 146097 days, so the date is computed within one 400-year era, where
  // the year fits its 32-bit field, and the era's years are added back.
  const long long era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
  const Date date = civil_from_days(days - era * 146097);
  const long long year = date.year + era * 400;
  const Time time{static_cast<std::uint8_t>(rem / 3600), static_cast<std::uint8_t>(rem / 60 % 60),
                  static_cast<std::uint8_t>(rem % 60)};
  icu::DateFormat* f = std::fabs(floored) <= kMaxSeconds
                           ? detail::date_formatter(locale, static_cast<int>(fields))
                           : nullptr;
  if (!f) {
    std::string out = iso(fields, date, time);
    // The text still holds the year within the era, 0370 for 1970, so everything before the first
    // hyphen is replaced by the full year. The search starts at 1 to pass over a leading sign.
    if (kIsoForms[static_cast<std::size_t>(fields)].front() == 'Y') {
      std::string y;
      pad(y, year, 4);
      std::string rest = out.substr(out.find('-', 1) == std::string::npos ? out.size() : out.find('-', 1));
      out = y + rest;
    }
    return out;
  }
  icu::UnicodeString text;
  // ICU takes milliseconds. Using the floored value keeps both forms on the same second.
  f->format(floored * 1000.0, text);
  return detail::to_utf8(text);
}

}  // namespace qiv_localization::datetime
