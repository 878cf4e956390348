// The formatter's own digit writer must agree with ICU wherever it is used.
#include "number/decimal_formatter.hpp"

#include <random>

#include <gtest/gtest.h>

#include "number/icu_support.hpp"

using qiv_localization::detail::DecimalFormatter;
using qiv_localization::detail::parse_locale;
namespace fluent = qiv_localization::fluent;

namespace {

// Compares write, the digit writer under test, with format, which goes through ICU, on random
// numbers. The fixed seed repeats the same sequence on each run, so a mismatch can be reproduced.
TEST(DecimalFormatterTest, OwnWriterMatchesIcu) {
  std::mt19937 rng(7);
  for (const char* tag : {"en", "de", "fr", "fr-CH", "es", "hi", "en-IN", "ar-EG", "ar", "ja", "zh", "pl", "pt-PT",
                          "de-LI", "tr", "fa", "bn", "my", "th-TH-u-nu-thai"}) {
    for (bool grouping : {true, false}) {
      auto own = DecimalFormatter::create(*parse_locale(tag), grouping);
      ASSERT_TRUE(own) << tag;
      // If the formatter declined its own writer for a tag, the comparison below would no longer
      // test that writer.
      EXPECT_TRUE(own->uses_own_writer()) << tag;
      for (int k = 0; k < 300; ++k) {
        fluent::PlainNumber n;
        n.negative = rng() % 3 == 0;
        const int int_len = 1 + static_cast<int>(rng() % 14);
        // A number of several digits starts with 1 to 9, so no leading zeros arise; a single digit
        // may be 0, which also covers negative zero.
        for (int j = 0; j < int_len; ++j) n.integer += static_cast<char>('0' + (j == 0 && int_len > 1 ? 1 + rng() % 9 : rng() % 10));
        const int frac_len = static_cast<int>(rng() % 4);
        for (int j = 0; j < frac_len; ++j) n.fraction += static_cast<char>('0' + rng() % 10);
        std::string ours;
        own->write(n, ours);
        UErrorCode status = U_ZERO_ERROR;
        std::string theirs;
        own->format(n, status).toString(status).toUTF8String(theirs);
        ASSERT_EQ(ours, theirs) << tag << " " << n.integer << "." << n.fraction;
      }
    }
  }
}

}  // namespace
