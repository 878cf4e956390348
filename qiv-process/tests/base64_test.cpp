/*
 * Checks the encoder and decoder against fixed pairs, then against each other on binary data. The
 * decoder is held to a mixed policy: whitespace is skipped and missing padding is accepted, but
 * wrong padding, a lone final character or a foreign alphabet rejects the whole text.
 */
#include "qiv_process/base64.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qiv_process::base64 {
namespace {

// Turns the decoded bytes into a string so they compare directly with literals; a rejected text
// stays nullopt, distinct from an empty result.
std::optional<std::string> decode_text(std::string_view text) {
  auto bytes = decode(text);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

TEST(Base64, EncodesRfc4648Vectors) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (auto [plain, coded] : cases) {
    EXPECT_EQ(encode(std::string_view(plain)), coded);
    EXPECT_EQ(decode_text(coded), plain);
  }
  // These 24 bits split into the sextets 62, 63, 62, 63, which covers the two symbols that differ
  // in the URL-safe alphabet.
  const std::uint8_t high[] = {0xfb, 0xff, 0xbf};
  EXPECT_EQ(encode(high), "+/+/");
}

TEST(Base64, DecodeTable) {
  struct Case {
    const char* text;
    std::optional<std::string> bytes;
  };
  const Case cases[] = {
      {"YWJj", "abc"},
      {"YW Jj\n", "abc"},
      {"\tY\rWJj ", "abc"},
      {"YWJ", "ab"},
      {"YWJ=", "ab"},
      {"YQ", "a"},
      {"YQ==", "a"},
      {"YQ== \n", "a"},
      {"", ""},
      {"  \n", ""},
      {"Y", std::nullopt},
      {"YWJjZ", std::nullopt},       // final group of one character
      {"YW=j", std::nullopt},        // data after padding
      {"YQ=", std::nullopt},         // padding that does not complete the group
      {"YQ===", std::nullopt},       // more than two
      {"YWJj=", std::nullopt},
      {"YWJj==", std::nullopt},
      {"==", std::nullopt},
      {"YW-j", std::nullopt},        // URL-safe alphabet is not accepted
      {"YW_j", std::nullopt},
      {"YW.j", std::nullopt},
      {"YQ==YQ==", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_text(c.text), c.bytes) << '"' << c.text << '"';
}

TEST(Base64, RoundTripsEveryByte) {
  std::vector<std::uint8_t> all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(i));
  // 37 leaves remainder 1 when divided by 3, so the lengths 0, 37, 74 and so on cycle through all
  // three padding cases.
  for (std::size_t n = 0; n <= all.size(); n += 37) {
    std::span part(all.data(), n);
    auto back = decode(encode(part));
    ASSERT_TRUE(back);
    EXPECT_TRUE(std::equal(back->begin(), back->end(), part.begin(), part.end()));
  }
}

}  // namespace
}  // namespace qiv_process::base64
