/*
 * Checks the value rules behind date and number controls. Dates are clamped, written as ISO text,
 * read back strictly, and converted to and from day counts. Numbers are formatted with a fixed
 * count of decimals and parsed from user text, with a result only for finite values in the
 * accepted form.
 */
#include <gtest/gtest.h>

#include <limits>

#include "qiv_spec/controls/datetime.hpp"
#include "qiv_spec/controls/value_text.hpp"

namespace qiv_spec::controls {
namespace {

using datetime::QivDate;

TEST(Controls, DatesClampFieldByFieldAndReadOnlyExactIsoText) {
  struct Case {
    // The day limit depends on the year and month after clamping, so the day comes last: {2024,
    // 13, 40} becomes month 12, then day 31. 1900 is not a leap year but 2000 is, so only the
    // latter keeps 29 February.
    QivDate in, clamped;
  } cases[] = {
      {{2024, 2, 30}, {2024, 2, 29}}, {{2023, 2, 29}, {2023, 2, 28}}, {{1900, 2, 29}, {1900, 2, 28}},
      {{2000, 2, 29}, {2000, 2, 29}}, {{2024, 13, 40}, {2024, 12, 31}}, {{2024, 0, 0}, {2024, 1, 1}},
      {{0, 6, 15}, {1, 6, 15}},       {{12000, 1, 1}, {9999, 1, 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.in.clamped(), c.clamped) << c.in.iso();
    // A date is valid exactly when clamping leaves it unchanged.
    EXPECT_EQ(c.in.is_valid(), c.in == c.clamped) << c.in.iso();
  }
  EXPECT_EQ((QivDate{7, 3, 4}).iso(), "0007-03-04");
  EXPECT_EQ(QivDate::parse_iso("2024-05-17"), (QivDate{2024, 5, 17}));
  for (const char* bad : {"2024-02-30", "2024-5-17", " 2024-05-17", "2024/05/17", "20240517", "", "0000-01-01", "2024-05-1x"})
    EXPECT_FALSE(QivDate::parse_iso(bad).has_value()) << bad;
  // This reader returns the fields as written, with no calendar check, where parse_iso rejects the
  // same text.
  EXPECT_EQ(QivDate::parse_iso_fields("2024-02-30"), (QivDate{2024, 2, 30}));
}

TEST(Controls, DaysSinceTheEpochRoundTripAcrossTheWholeRange) {
  EXPECT_EQ((QivDate{1970, 1, 1}).days_since_epoch(), 0);
  // 30 years of 365 days plus 7 leap days make 10957, and January and February 2000 add 31 + 29,
  // giving 11017.
  EXPECT_EQ((QivDate{2000, 3, 1}).days_since_epoch(), 11017);
  for (QivDate d : {QivDate{1, 1, 1}, QivDate{1969, 12, 31}, QivDate{2024, 2, 29}, QivDate{9999, 12, 31}})
    EXPECT_EQ(QivDate::from_days_since_epoch(d.days_since_epoch()), d) << d.iso();
  // Day counts beyond the last date stop at 9999-12-31 instead of overflowing.
  EXPECT_EQ(QivDate::from_days_since_epoch(std::numeric_limits<std::int64_t>::max()), (QivDate{9999, 12, 31}));
  EXPECT_EQ(datetime::clamp_date({2030, 1, 1}, QivDate{2024, 1, 1}, QivDate{2025, 1, 1}), (QivDate{2025, 1, 1}));
}

TEST(Controls, ValueTextsUseAPointWhateverTheLocaleAndOnlyFiniteNumbersParse) {
  EXPECT_EQ(fmt_value(2, 2), "2.00");
  EXPECT_EQ(fmt_value(2.345, 1), "2.3");
  // Rounding gives negative zero here, and its sign is not shown.
  EXPECT_EQ(fmt_value(-0.001, 2), "0.00");
  EXPECT_EQ(fmt_value(7, 0), "7");
  EXPECT_EQ(fmt_value(std::numeric_limits<double>::quiet_NaN(), 0), "nan");
  struct Case {
    const char* text;
    std::optional<double> value;
  } cases[] = {{" 7 ", 7.0}, {"-2.5", -2.5}, {"1e3", 1000.0}, {"7x", std::nullopt}, {"", std::nullopt},
               {"nan", std::nullopt}, {"inf", std::nullopt}, {"1,5", std::nullopt}, {"+3", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(parse_value_text(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace qiv_spec::controls
