/*
 * Checks how environment variables are read, validated as UTF-8 and parsed as numbers. The tests
 * change the real process environment under their own variable names and unset them at the end.
 */
#include "qiv_process/env.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace qiv_process {
namespace {

TEST(Env, ReadsValuesAndRejectsInvalidUtf8) {
  setenv("QIV_TEST_ENV_A", "héllo", 1);
  EXPECT_EQ(env("QIV_TEST_ENV_A"), "héllo");
  EXPECT_TRUE(env_is("QIV_TEST_ENV_A", "héllo"));
  EXPECT_FALSE(env_is("QIV_TEST_ENV_A", "hello"));
  // The bytes 0xff and 0xfe occur nowhere in UTF-8, so a variable that is set still reads as
  // absent.
  setenv("QIV_TEST_ENV_A", "\xff\xfe", 1);
  EXPECT_EQ(env("QIV_TEST_ENV_A"), std::nullopt);
  setenv("QIV_TEST_ENV_A", "", 1);
  EXPECT_EQ(env("QIV_TEST_ENV_A"), "");
  EXPECT_FALSE(env_nonempty("QIV_TEST_ENV_A"));
  unsetenv("QIV_TEST_ENV_A");
  EXPECT_EQ(env("QIV_TEST_ENV_A"), std::nullopt);
  // Unset is not the same as empty, even when the comparison is with "".
  EXPECT_FALSE(env_is("QIV_TEST_ENV_A", ""));
}

TEST(Env, Utf8Validation) {
  struct Case {
    const char* text;
    bool valid;
  };
  // Among the rejected texts are an overlong slash (c0 af), the surrogate U+D800 (ed a0 80),
  // U+110000, one past the last code point (f4 90 80 80), and sequences cut short.
  const Case cases[] = {
      {"", true},          {"plain", true},         {"\xc3\xa9", true},       {"\xe3\x83\xad", true},
      {"\xf0\x9f\x98\x80", true}, {"\xc3", false},  {"\xc0\xaf", false},      {"\xed\xa0\x80", false},
      {"\xf4\x90\x80\x80", false}, {"\x80", false}, {"a\xe3\x83", false},
  };
  for (const auto& c : cases) EXPECT_EQ(valid_utf8(c.text), c.valid) << c.text;
}

TEST(Env, NumbersParseWholeTextOrLeaveTheDefault) {
  EXPECT_EQ(parse_number<int>("42"), 42);
  EXPECT_EQ(parse_number<int>("-5"), -5);
  EXPECT_EQ(parse_number<int>("+5"), 5);
  EXPECT_EQ(parse_number<unsigned>("-5"), std::nullopt);
  EXPECT_EQ(parse_number<int>(" 5"), std::nullopt);
  EXPECT_EQ(parse_number<int>("5x"), std::nullopt);
  EXPECT_EQ(parse_number<int>(""), std::nullopt);
  EXPECT_EQ(parse_number<int>("+"), std::nullopt);
  EXPECT_EQ(parse_number<int>("+-5"), std::nullopt);
  // One above the largest value of the type is refused, not wrapped to 0.
  EXPECT_EQ(parse_number<std::uint8_t>("256"), std::nullopt);
  EXPECT_EQ(parse_number<double>("1.5"), 1.5);
  EXPECT_EQ(parse_number<double>("1.5e2"), 150.0);

  setenv("QIV_TEST_ENV_N", "250", 1);
  EXPECT_EQ(env_number_or<std::uint32_t>("QIV_TEST_ENV_N", 7), 250u);
  // Unparsable text falls back to the default just as an unset variable does.
  setenv("QIV_TEST_ENV_N", "lots", 1);
  EXPECT_EQ(env_number_or<std::uint32_t>("QIV_TEST_ENV_N", 7), 7u);
  unsetenv("QIV_TEST_ENV_N");
  EXPECT_EQ(env_number_or<std::uint32_t>("QIV_TEST_ENV_N", 7), 7u);
}

}  // namespace
}  // namespace qiv_process
