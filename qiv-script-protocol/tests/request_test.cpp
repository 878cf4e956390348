/*
 * Feeds whole request lines to decode_request and checks the step it yields or the text of its
 * error. The same file covers the nesting limit, which has its own scanner in nests_deeper_than,
 * and the comparison of tokens.
 */
#include <gtest/gtest.h>

#include "qiv_script_protocol/request.hpp"

namespace qiv_script_protocol {
namespace {

TEST(Request, DecodesWithSurroundingWhiteSpace) {
  // The unknown key "extra" is ignored, and a trailing CR LF does no harm.
  auto r = decode_request("  {\"token\":\"t\",\"step\":{\"op\":\"pause\",\"secs\":0},\"extra\":[1]}\r\n");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->token, "t");
  EXPECT_EQ(r->step, Step(Step::Pause{0}));
  EXPECT_EQ(decode_request(encode_request(*r))->step, r->step);
}

TEST(Request, MalformedLinesSayWhy) {
  struct Case {
    std::string line;
    std::string error_start;
  };
  // In the raw string, \xC3 is four plain characters, so that case fails as an invalid JSON escape
  // and not as a bad byte. The last line is kMaxLineBytes plus 8 bytes of framing.
  const Case cases[] = {
      {"", "bad request: parse error at line 1, column 1: "},
      {R"({"token":"t","step":{"op":"pause","secs":0}} x)", "bad request: parse error at line 1, column "},
      {"[1,2]", "bad request: expected a JSON object"},
      {R"({"step":{"op":"pause","secs":0}})", "bad request: missing field `token`"},
      {R"({"token":7,"step":{"op":"pause","secs":0}})", "bad request: field `token`: expected a string"},
      {R"({"token":"t"})", "bad request: missing field `step`"},
      {R"({"token":"t","step":{"op":"pause"}})", "bad request: step pause: missing field `secs`"},
      {R"({"token":"t","step":{"op":"input","id":"\xC3"}})", "bad request: parse error"},
      {"{\"a\":\"" + std::string(kMaxLineBytes, 'x') + "\"}", "bad request: line longer than 1048576 bytes"},
  };
  for (const auto& c : cases) {
    auto r = decode_request(c.line);
    ASSERT_FALSE(r) << c.line.substr(0, 80);
    // Only the start is compared, because the JSON parser's own wording follows it in some cases.
    EXPECT_EQ(r.error().substr(0, c.error_start.size()), c.error_start) << r.error();
  }
}

TEST(Request, NestingIsLimitedBeforeParsing) {
  auto nested = [](std::size_t depth) {
    return R"({"token":"t","step":{"op":"assert_value","id":"a","value":)" + std::string(depth, '[') +
           std::string(depth, ']') + "}}";
  };
  // 62 arrays plus the two objects make 64 levels, which still decode.
  EXPECT_TRUE(decode_request(nested(62)));  // request and step are two more levels
  auto deep = decode_request(nested(100000));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error(), messages::kTooDeep);
  // Brackets inside a string do not count, and the escaped quote does not end the string. Only the
  // object nests, one level, which is not deeper than 1.
  EXPECT_FALSE(nests_deeper_than(R"({"a":"[[[[[[[[\"[[["})", 1));
}

TEST(Request, TokensCompareWholly) {
  EXPECT_TRUE(same_token("secret", "secret"));
  EXPECT_FALSE(same_token("secreT", "secret"));
  EXPECT_FALSE(same_token("secret", "secret2"));
  EXPECT_FALSE(same_token("secret2", "secret"));
  EXPECT_FALSE(same_token("", "secret"));
  // The explicit length keeps the trailing NUL; built from the bare literal, the view would stop
  // before it and the tokens would match.
  EXPECT_FALSE(same_token(std::string_view("secret\0", 7), "secret"));
}

}  // namespace
}  // namespace qiv_script_protocol
