/*
 * Converts between a line of JSON and a Request made of a token and a step. decode_request applies
 * its cheap limits on length and nesting before it parses, then checks the fields and lets
 * step_from_json decode the step. same_token is separate: decoding does not compare the token with
 * anything, so callers must do that.
 */
#include "qiv_script_protocol/request.hpp"

#include "qiv_script_protocol/json.hpp"

namespace qiv_script_protocol {
namespace {

using json = nlohmann::json;

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

Result<Request> bad(std::string_view why) { return Result<Request>::fail(std::string(messages::kBadRequest) + std::string(why)); }

// nlohmann's messages start with "[json.exception.parse_error.101] ": keep what a reader needs.
std::string_view plain_message(std::string_view what) {
  if (!what.empty() && what.front() == '[') {
    // Turns "[json.exception.parse_error.101] parse error" into "parse error". Text without a
    // closing "] " is returned whole.
    auto close = what.find("] ");
    if (close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  return what;
}

}  // namespace

// Brackets inside strings do not count. With a limit of 2, "[[[" returns true at the third
// bracket. Malformed text is not reported here; the parser does that.
bool nests_deeper_than(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      // Skips the escaped character, so \" does not end the string.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

Result<Request> decode_request(std::string_view line) {
  line = trim(line);
  // Measured after trimming, so surrounding whitespace does not count.
  if (line.size() > kMaxLineBytes) return Result<Request>::fail(std::string(messages::kLineTooLong));
  if (nests_deeper_than(line, kMaxNesting)) return Result<Request>::fail(std::string(messages::kTooDeep));
  json value;
  try {
    value = json::parse(line);
  } catch (const json::exception& e) {
    // plain_message returns a view into the exception's text, and bad copies it before the
    // exception is gone.
    return bad(plain_message(e.what()));
  }
  if (!value.is_object()) return bad("expected a JSON object");
  Request request;
  auto token = value.find("token");
  if (token == value.end()) return bad("missing field `token`");
  if (!token->is_string()) return bad("field `token`: expected a string");
  request.token = token->get<std::string>();
  auto step = value.find("step");
  if (step == value.end()) return bad("missing field `step`");
  auto decoded = step_from_json(*step);
  if (!decoded) return bad(decoded.error());
  request.step = std::move(*decoded);
  return request;
}

std::string encode_request(const Request& request) {
  nlohmann::ordered_json out;
  out["token"] = request.token;
  out["step"] = step_to_json(request.step);
  // The replace handler swaps invalid UTF-8 for U+FFFD, where the default would throw.
  return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

bool same_token(std::string_view given, std::string_view expected) {
  // Every byte of both is looked at, and the lengths fold into the same accumulator.
  const std::size_t n = given.size() > expected.size() ? given.size() : expected.size();
  // A length difference sets the result at the start, because missing bytes are read as 0 and
  // would otherwise equal real zero bytes. volatile keeps the loop from being cut short once a
  // difference is found.
  volatile unsigned char diff = given.size() == expected.size() ? 0 : 1;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char a = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    const unsigned char b = i < expected.size() ? static_cast<unsigned char>(expected[i]) : 0;
    diff = static_cast<unsigned char>(diff | (a ^ b));
  }
  return diff == 0;
}

}  // namespace qiv_script_protocol
