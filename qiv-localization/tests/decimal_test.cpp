/*
 * Covers numbers in both directions: formatting with a locale's separators, digits and percent
 * sign, and parsing such text back. Formatting has two paths with different rounding, one for tags
 * that yield a locale formatter and one plain ASCII path for tags that don't. Parsing returns an
 * empty optional for text it rejects, so a failure can't be mistaken for zero.
 */
#include "qiv_localization/decimal.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

using namespace qiv_localization;
using namespace qiv_localization::decimal;

namespace {

TEST(Decimal, FormatsWithTheLocaleSymbols) {
  struct Case {
    const char* locale;
    unsigned digits;
    double value;
    const char* expected;
  };
  // The rounding rows depend on the path. In en, 1.005 is rounded from its shortest decimal and
  // gives 1.01, although the stored double lies slightly below that. Under "!!" the stored value
  // itself counts: 2.675 is held just below the tie and gives 2.67, and 2.5 is an exact tie that
  // goes to the even 2. A negative value that rounds to zero keeps its sign.
  const Case cases[] = {
      {"en", 2, 1234.5, "1,234.50"},
      {"de", 2, 1234.5, "1.234,50"},
      {"fr", 1, 1234.5, "1\u202F234,5"},
      {"en", 0, 2.5, "3"},  // half away from zero on the shortest decimal
      {"en", 2, 1.005, "1.01"},
      {"en", 3, -0.0004, "-0.000"},
      {"en", 25, 0.5, "0.50000000000000000000"},  // capped at 20 fraction digits
      {"ar-EG", 0, 1234, "\u0661\u066C\u0662\u0663\u0664"},
      {"not a tag!", 2, 1234.5, "1234.50"},  // no formatter: plain ASCII, no grouping
      // ... the float itself at exactly d digits, not its shortest decimal
      {"!!", 20, 0.1, "0.10000000000000000555"},
      {"!!", 2, 2.675, "2.67"},
      {"!!", 0, 2.5, "2"},
      {"!!", 22, 0.5, "0.5000000000000000000000"},
      {"!!", 1, -0.04, "-0.0"},
      {"!!", 0, 1e21, "1000000000000000000000"},
      {"en", 2, std::nan(""), "NaN"},
      {"en", 2, std::numeric_limits<double>::infinity(), "inf"},
      {"en", 2, -std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_decimal_in(c.locale, c.digits, c.value), c.expected) << c.locale << " " << c.value;
  }
}

TEST(Decimal, PercentAffixesFollowTheLanguage) {
  struct Case {
    const char* locale;
    double value;
    const char* expected;
  };
  // The value is a fraction, so 0.25 is shown as 25. The sign's side and spacing vary by region as
  // well as by language, as fr and fr-CH show. NaN gets no percent sign.
  const Case cases[] = {
      {"en", 0.25, "25%"},
      {"fr", 0.25, "25\u202F%"},
      {"fr-CH", 0.25, "25%"},
      {"de", 0.25, "25\u00A0%"},
      {"de-LI", 0.25, "25%"},
      {"de-CH", 0.25, "25%"},
      {"es", 0.25, "25\u00A0%"},
      {"tr", 0.25, "%25"},
      {"eu", 0.25, "%\u00A025"},
      {"ar-EG", 0.25, "\u0662\u0665\u066A"},
      {"en", std::nan(""), "NaN"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_percent_in(c.locale, 0, c.value), c.expected) << c.locale;
  // The first member is the number of fraction digits and the second turns on percent: 0.1234
  // becomes 12.34 and is cut to 12.3%.
  EXPECT_EQ((NumberFormat{1, true}.format_in("en", 0.1234)), "12.3%");
  EXPECT_EQ((NumberFormat{2, false}.format_in("de", 0.5)), "0,50");
}

TEST(Decimal, ParsesWhatTheLocaleWrites) {
  struct Case {
    const char* locale;
    bool percent;
    const char* text;
    std::optional<double> expected;
  };
  // Grouping is checked, not just skipped: "1,23,456" fails because its middle group has two
  // digits. The percent sign is optional and may stand on either side, but digits are required,
  // and the result is divided by 100. Surrounding spaces and direction marks are ignored.
  const Case cases[] = {
      {"en", false, "1,234.5", 1234.5},
      {"en", false, "123,456", 123456},
      {"en", false, "1,23,4", std::nullopt},
      {"en", false, "1,23,456", std::nullopt},
      {"en", false, "12.", std::nullopt},
      {"en", false, "\u22123", -3},
      {"en", false, "+3", 3},
      {"en", false, "-3", -3},
      {"en", false, "", std::nullopt},
      {"en", false, "   ", std::nullopt},
      {"en", false, "1.2.3", std::nullopt},
      {"en", false, "12a", std::nullopt},
      {"en", false, " \u200E42 ", 42},
      {"en", false, ".5", 0.5},
      {"de", false, "1.234,5", 1234.5},
      {"de", false, "1,5", 1.5},
      {"fr", false, "1 234,5", 1234.5},  // any space groups when the locale groups with one
      {"fr", false, "1\u202F234,5", 1234.5},
      {"ar-EG", false, "\u0661\u066C\u0662\u0663\u0664", 1234},
      {"ar-EG", false, "\u0661\u0662\u0663", 123},
      {"en", true, "25%", 0.25},
      {"en", true, "%25", 0.25},
      {"en", true, "25", 0.25},
      {"tr", true, "%25", 0.25},
      {"en", true, "%", std::nullopt},
  };
  for (const Case& c : cases) {
    // Zero fraction digits affects formatting alone; parsing still returns 1234.5 in full.
    EXPECT_EQ((NumberFormat{0, c.percent}.parse_in(c.locale, c.text)), c.expected) << c.locale << " \"" << c.text << "\"";
  }
}

}  // namespace
