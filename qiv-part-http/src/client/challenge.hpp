#pragma once
// Authentication challenges: reading WWW-Authenticate / Proxy-Authenticate and answering them
// as Basic, Bearer or Digest (MD5 or SHA-256).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qiv_part_http/questions.hpp"

namespace qiv_part_http::challenge {

// Every challenge of one header value. Several may share a value, and quoted strings may hold
// commas and escaped quotes. A token68 (as Negotiate sends) is kept under the name "".
std::vector<Challenge> parse(std::string_view header_value);
// The challenges of a 401 (WWW-Authenticate) or 407 (Proxy-Authenticate) response.
std::vector<Challenge> from_headers(const Headers& headers, bool proxy);

enum class Answerable : std::uint8_t { No, ByClient, ByTransport };
// Digest with an algorithm other than MD5 or SHA-256 cannot be answered; NTLM and Negotiate
// only by a transport that speaks them.
Answerable answerable(const Challenge& c, bool native_schemes);
// The one to put to the application: the strongest that can be answered, first among equals.
std::optional<Challenge> choose(std::vector<Challenge> challenges, bool native_schemes);

struct DigestInput {
  std::string_view method;
  std::string_view uri;  // the request target
  unsigned nonce_count = 1;
  std::string cnonce;
};
// The Authorization (or Proxy-Authorization) value; none when the challenge cannot be answered.
std::optional<std::string> authorization(const Challenge& c, const Credentials& credentials, const DigestInput& input);

// Lower-case hexadecimal digests, for Digest answers and the test server's check.
std::string md5_hex(std::string_view text);
std::string sha256_hex(std::string_view text);
std::string random_cnonce();

}  // namespace qiv_part_http::challenge
