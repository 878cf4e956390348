/*
 * Checks date formatting from seconds since the Unix epoch to localized text, then the two pieces
 * beneath it: the ISO-style fallback and the conversion between day counts and calendar dates.
 * Locale tags that don't parse and dates outside the formatter's range end in the fallback, which
 * is why ISO text appears among the localized rows.
 */
#include "qiv_localization/datetime.hpp"

#include <cmath>

#include <gtest/gtest.h>

using namespace qiv_localization;
using namespace qiv_localization::datetime;

namespace {

TEST(DateTime, FormatsEachFieldSetInUtc) {
  struct Case {
    const char* locale;
    DateFields fields;
    double seconds;
    const char* expected;
  };
  // Negative times must round down, not toward zero: -1 second is day -1 at 23:59:59, so its date
  // is Dec 31, 1969. The value 1715904000 is 19860 whole days, which is May 17, 2024 at midnight.
  const Case cases[] = {
      {"en", DateFields::YMD, 0, "Jan 1, 1970"},
      {"en", DateFields::YMD, -1, "Dec 31, 1969"},
      {"en", DateFields::HMS, -1, "11:59:59\u202FPM"},
      {"en", DateFields::HM, 0.9, "12:00\u202FAM"},
      {"de", DateFields::HMS, -1, "23:59:59"},
      {"en", DateFields::Y, 1715904000, "2024"},
      {"en", DateFields::YM, 1715904000, "May 2024"},
      {"en", DateFields::M, 1715904000, "May"},
      {"en", DateFields::MD, 1715904000, "May 17"},
      {"de", DateFields::YMD, 1715904000, "17. Mai 2024"},
      {"ja", DateFields::YMD, 1715904000, "2024年5月17日"},
      // Proleptic Gregorian: no Julian switch in 1582.
      {"en", DateFields::YMD, -12219292800.0 - 86400, "Oct 14, 1582"},
      {"not a tag!", DateFields::YMD, 1715904000, "2024-05-17"},
      {"not a tag!", DateFields::HMS, -1, "23:59:59"},
      {"en", DateFields::YMD, 1e16, "316889355-01-25"},  // beyond what the formatter covers
      {"en", DateFields::Y, -1e18, "-31688736537"},     // years past 32 bits still print
      {"en", DateFields::YMD, std::nan(""), "NaN"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_date_in(c.locale, c.fields, c.seconds), c.expected) << c.locale << " " << c.seconds;
  }
}

TEST(DateTime, IsoFallbackAndCalendarArithmetic) {
  const Date d{2024, 5, 7};
  const Time t{9, 5, 3};
  EXPECT_EQ(iso(DateFields::Y, d, t), "2024");
  EXPECT_EQ(iso(DateFields::YM, d, t), "2024-05");
  EXPECT_EQ(iso(DateFields::M, d, t), "05");
  EXPECT_EQ(iso(DateFields::MD, d, t), "05-07");
  EXPECT_EQ(iso(DateFields::YMD, d, t), "2024-05-07");
  EXPECT_EQ(iso(DateFields::HM, d, t), "09:05");
  EXPECT_EQ(iso(DateFields::HMS, d, t), "09:05:03");
  // Each day count must survive the trip to a date and back, before and after the epoch. Day 59 is
  // March 1 because 1970 has 31 + 28 days before it.
  for (long long days : {-719468LL, -1LL, 0LL, 59LL, 11016LL, 19860LL, 2932896LL}) {
    EXPECT_EQ(days_from_civil(civil_from_days(days)), days);
  }
  EXPECT_EQ(civil_from_days(-1), (Date{1969, 12, 31}));
  EXPECT_EQ(civil_from_days(59), (Date{1970, 3, 1}));
}

}  // namespace
