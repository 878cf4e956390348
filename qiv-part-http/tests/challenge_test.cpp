/*
 * Checks how authentication challenge headers are split, which challenge is chosen and what Digest
 * answer is built from it. The tests follow the path of a real exchange: the parser's list goes to
 * the chooser or straight to the function that builds the Authorization value. They use no server
 * and no shared state, and the client nonce is passed in, so the expected strings are exact.
 */
#include "client/challenge.hpp"

#include <gtest/gtest.h>

namespace qiv_part_http::test {
namespace {

// Flattens the list to one string so that a case can be written as plain text. Brackets show where
// a value begins and ends, and a bare token, which has no name, appears as "=[YIIabc==]".
std::string describe(const std::vector<Challenge>& challenges) {
  std::string out;
  for (const auto& c : challenges) {
    if (!out.empty()) out += " | ";
    out += c.scheme;
    for (const auto& [n, v] : c.params) out += " " + n + "=[" + v + "]";
  }
  return out;
}

TEST(Challenge, ParsesSeveralChallengesWithQuotedCommas) {
  struct Case {
    std::string header, parsed;
  };
  // Commas separate challenges, parameters and quoted text alike, so the cases mix these uses.
  // Empty items are skipped, and an unterminated quote loses its parameter but keeps the scheme.
  const std::vector<Case> cases = {
      {"Basic realm=\"a, b\"", "Basic realm=[a, b]"},
      {"Basic realm=\"x\", Digest realm=\"y\", nonce=\"n,1\", qop=\"auth,auth-int\"",
       "Basic realm=[x] | Digest realm=[y] nonce=[n,1] qop=[auth,auth-int]"},
      {"Newauth realm=\"apps\", type=1, title=\"Login to \\\"apps\\\"\", Basic realm=\"simple\"",
       "Newauth realm=[apps] type=[1] title=[Login to \"apps\"] | Basic realm=[simple]"},
      {"Negotiate, NTLM", "Negotiate | NTLM"},
      {"Negotiate YIIabc==, Basic realm=\"r\"", "Negotiate =[YIIabc==] | Basic realm=[r]"},
      {"Bearer realm=\"example\", error=\"invalid_token\", error_description=\"The access token expired\"",
       "Bearer realm=[example] error=[invalid_token] error_description=[The access token expired]"},
      {"  ,Basic   realm=x  ,, ", "Basic realm=[x]"},
      {"Digest realm=\"unterminated", "Digest"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(challenge::parse(c.header)), c.parsed) << c.header;
}

TEST(Challenge, ChoosesTheStrongestAnswerable) {
  // The algorithm is added only if the header named one, so a plain "Digest" in the results means
  // the parameter was absent, not that a default was filled in.
  auto pick = [](std::string_view header, bool native = false) {
    auto c = challenge::choose(challenge::parse(header), native);
    if (!c) return std::string("none");
    const std::string* algorithm = c->param("algorithm");
    return c->scheme + (algorithm ? "/" + *algorithm : "");
  };
  EXPECT_EQ(pick("Basic realm=\"r\", Digest realm=\"r\", nonce=\"n\""), "Digest");
  EXPECT_EQ(pick("Digest realm=\"r\", nonce=\"n\", algorithm=MD5, Digest realm=\"r\", nonce=\"n\", algorithm=SHA-256"),
            "Digest/SHA-256");
  // The stronger scheme gives way when its algorithm cannot be answered, so Bearer wins here
  // although Digest is listed first.
  EXPECT_EQ(pick("Digest realm=\"r\", algorithm=SHA-512-256, Bearer realm=\"r\""), "Bearer");
  EXPECT_EQ(pick("NTLM"), "none");
  // NTLM counts as answerable only when the caller says native handling is available; otherwise
  // the same header yields nothing.
  EXPECT_EQ(pick("NTLM", true), "NTLM");
  EXPECT_EQ(pick("Digest realm=\"r\", algorithm=MD5-sess"), "none");
}

TEST(Challenge, DigestMd5MatchesTheRfcExample) {
  // RFC 2617 section 3.5.
  auto c = challenge::parse(
      "Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
      "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"");
  ASSERT_EQ(c.size(), 1u);
  // The count of 1 is written as eight hex digits, nc=00000001, and the client nonce is the one
  // given here; both enter the response hash because the challenge offers qop.
  auto value = challenge::authorization(c[0], {"Mufasa", "Circle Of Life"}, {"GET", "/dir/index.html", 1, "0a4f113b"});
  ASSERT_TRUE(value);
  EXPECT_EQ(*value,
            "Digest username=\"Mufasa\", realm=\"testrealm@host.com\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
            "uri=\"/dir/index.html\", algorithm=MD5, response=\"6629fae49393a05397450978507c4ef1\", qop=auth, "
            "nc=00000001, cnonce=\"0a4f113b\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"");
  // Without qop the response skips the nonce count and client nonce.
  auto plain = challenge::parse("Digest realm=\"r\", nonce=\"n\"");
  // The expected response is built in the test from the older formula,
  // MD5(MD5("u:r:p"):n:MD5("GET:/")). The count and client nonce are still passed in but must
  // appear neither in the hash nor in the header.
  EXPECT_EQ(*challenge::authorization(plain[0], {"u", "p"}, {"GET", "/", 1, "c"}),
            "Digest username=\"u\", realm=\"r\", nonce=\"n\", uri=\"/\", algorithm=MD5, response=\"" +
                challenge::md5_hex(challenge::md5_hex("u:r:p") + ":n:" + challenge::md5_hex("GET:/")) + "\"");
}

}  // namespace
}  // namespace qiv_part_http::test
