/*
 * Pins down locale-aware search and ordering of UTF-8 text by exact expected values. One table
 * runs a query against a text under a locale and expects a hit or a miss, while the other tests
 * fix word offsets, case folding and collation. The tests share no state.
 */
#include "qiv_localization/search.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "qiv_localization/collate.hpp"

using namespace qiv_localization;

namespace {

TEST(Search, MatchesWordPrefixesCaseInsensitively) {
  struct Case {
    const char* locale;
    const char* text;
    const char* query;
    bool expected;
  };
  const Case cases[] = {
      {"en", "São Paulo", "paulo", true},
      {"en", "São Paulo", "ao", false},
      {"en", "São Paulo", "SÃO", true},
      {"en", "New York", "york", true},
      {"en", "New York", "NEW", true},
      {"en", "New York", "ork", false},
      {"en", "New York", "  \t ", true},
      {"en", "New York", " new y ", true},
      {"en", "São Paulo", "\u00A0paulo", true},  // no-break spaces are white space too
      {"en", "São Paulo", "\u2007são\u202F", true},
      {"en", "São Paulo", "\u00A0\u3000", true},
      {"en", "Straße", "STRASSE", true},
      {"tr", "İstanbul", "istanbul", true},
      {"en", "İstanbul", "istanbul", false},
      {"ja", "私は東京に行きます", "東京", true},  // segmented without spaces
      {"ja", "私は東京に行きます", "京", false},
      {"en", "", "a", false},
  };
  for (const Case& c : cases) {
    // The rows share one assertion, so the streamed locale, text and query tell which one failed.
    EXPECT_EQ(search::matches_search_in(c.locale, c.text, c.query), c.expected)
        << c.locale << " \"" << c.text << "\" \"" << c.query << "\"";
  }
}

TEST(Search, WordStartsAreByteOffsetsOfWordLikeSegments) {
  // "ã" takes two bytes in UTF-8, so "Paulo" starts at 5, not 4.
  EXPECT_THAT(search::word_starts("São Paulo, Brazil"), testing::ElementsAre(0, 5, 12));
  EXPECT_THAT(search::word_starts(""), testing::ElementsAre(0));
  // Offset 0 is reported even where the text opens with spaces.
  EXPECT_THAT(search::word_starts("  42 apples"), testing::ElementsAre(0, 2, 5));
}

TEST(Search, FoldsFullyAndTurkicWhereTheLanguageAsks) {
  EXPECT_EQ(search::fold("en", "Straße ΣΑΣ"), "strasse σασ");
  EXPECT_EQ(search::fold("tr", "Iİ"), "ıi");
  EXPECT_EQ(search::fold("az_AZ", "I"), "ı");
  EXPECT_EQ(search::fold("en", "I"), "i");
}

TEST(Search, CollationUsesTheLocaleOrByteOrder) {
  EXPECT_EQ(collate::compare_in("en", "a", "B"), std::weak_ordering::less);
  // An unusable tag gives byte order: 'B' (0x42) precedes 'a' (0x61), the reverse of English.
  EXPECT_EQ(collate::compare_in("not a tag!", "B", "a"), std::weak_ordering::less);
  EXPECT_EQ(collate::compare_in("not a tag!", "ab", "abc"), std::weak_ordering::less);
  // Swedish places ö after z, German beside o.
  EXPECT_EQ(collate::compare_in("sv", "ö", "z"), std::weak_ordering::greater);
  EXPECT_EQ(collate::compare_in("de", "ö", "z"), std::weak_ordering::less);
  EXPECT_EQ(collate::compare_in("en", "x", "x"), std::weak_ordering::equivalent);
}

}  // namespace
