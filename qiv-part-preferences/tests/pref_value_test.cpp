/*
 * Pins down the text form of each supported value type in both directions. Decoding takes the
 * whole text or gives nothing: stray spaces, trailing characters and out-of-range numbers are
 * refused, not trimmed, cut short or wrapped. Encoding is checked separately, since several
 * accepted spellings, such as a leading plus, are never written.
 */
#include "qiv_part_preferences/pref_value.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace qiv_part_preferences;

namespace {

// An empty optional in a case means that the text must be refused. The quotes in the failure
// message make spaces and empty texts visible.
template <class T>
void expect_decodes(const std::vector<std::pair<std::string, std::optional<T>>>& cases) {
  for (const auto& [text, value] : cases)
    EXPECT_EQ(PrefValue<T>::decode(text), value) << '"' << text << '"';
}

}  // namespace

TEST(PrefValue, Bool) {
  EXPECT_EQ(PrefValue<bool>::encode(true), "true");
  EXPECT_EQ(PrefValue<bool>::encode(false), "false");
  expect_decodes<bool>(
      {{"true", true}, {"false", false}, {"TRUE", {}}, {"1", {}}, {"", {}}, {" true", {}}});
}

// The limits are tested from both sides: 2147483647 fits in 32 bits and 2147483648 gives nothing.
// Leading zeros do not mean octal, so 007 is 7.
TEST(PrefValue, SignedIntegers) {
  expect_decodes<std::int32_t>({{"42", 42},
                                {"+42", 42},
                                {"-42", -42},
                                {"-0", 0},
                                {"007", 7},
                                {"2147483647", 2147483647},
                                {"-2147483648", std::numeric_limits<std::int32_t>::min()},
                                {"2147483648", {}},
                                {"-2147483649", {}},
                                {"-", {}},
                                {"+", {}},
                                {"", {}},
                                {"+-1", {}},
                                {"--1", {}},
                                {"1 ", {}},
                                {"1.0", {}},
                                {"0x10", {}}});
  expect_decodes<std::int64_t>({{"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
                                {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
                                {"9223372036854775808", {}},
                                {"99999999999999999999", {}}});
  EXPECT_EQ(PrefValue<std::int32_t>::encode(-17), "-17");
  // The minimum has no positive counterpart in 64 bits, so an encoder that negated it first would
  // overflow.
  EXPECT_EQ(PrefValue<std::int64_t>::encode(std::numeric_limits<std::int64_t>::min()),
            "-9223372036854775808");
}

// A minus sign is refused outright, even in -0, which the signed types read as 0.
TEST(PrefValue, UnsignedIntegers) {
  expect_decodes<std::uint32_t>({{"42", 42u},
                                 {"+42", 42u},
                                 {"4294967295", 4294967295u},
                                 {"4294967296", {}},
                                 {"-1", {}},
                                 {"-0", {}},
                                 {"+", {}},
                                 {"", {}},
                                 {"1e3", {}}});
  expect_decodes<std::uint64_t>(
      {{"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
       {"18446744073709551616", {}}});
  EXPECT_EQ(PrefValue<std::uint64_t>::encode(18446744073709551615u), "18446744073709551615");
}

TEST(PrefValue, Double) {
  // The values include one that binary cannot hold exactly (0.1), the smallest subnormal (5e-324)
  // and both zeros.
  for (double v : {0.1, -2.5, 1e300, 5e-324, 123456789.0, 0.0, -0.0}) {
    auto text = PrefValue<double>::encode(v);
    auto back = PrefValue<double>::decode(text);
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(*back, v) << text;
    // 0.0 and -0.0 compare equal, so a lost sign shows up only in the sign bit.
    EXPECT_EQ(std::signbit(*back), std::signbit(v)) << text;
  }
  // The short form is expected, not a padded one such as 0.10000000000000001.
  EXPECT_EQ(PrefValue<double>::encode(0.1), "0.1");
  EXPECT_EQ(PrefValue<double>::encode(100.0), "100");
  // Exponents, a bare leading point and infinity are accepted, while hexadecimal floats are not.
  expect_decodes<double>({{"+1.5", 1.5},
                          {"1e3", 1000.0},
                          {".5", 0.5},
                          {"-inf", -INFINITY},
                          {"", {}},
                          {"1.5x", {}},
                          {" 1", {}},
                          {"+-1", {}},
                          {"0x1p3", {}}});
  // NaN is unequal to itself, so it cannot go in the table of cases and is tested on its own.
  EXPECT_TRUE(std::isnan(*PrefValue<double>::decode(PrefValue<double>::encode(NAN))));
}

TEST(PrefValue, String) {
  EXPECT_EQ(PrefValue<std::string>::encode(" any text "), " any text ");
  // Empty text is a valid string, though the other types refuse it.
  EXPECT_EQ(PrefValue<std::string>::decode(""), "");
}
