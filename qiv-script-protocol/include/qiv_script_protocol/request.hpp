#pragma once
// A request line: {"token": text, "step": Step}, optionally surrounded by white space.
// Malformed lines get "bad request: " and the reason; lines are read up to 1 MiB and
// nesting up to 64 levels (a deeper value would overflow the stack wherever it is written
// back out).

#include <cstddef>
#include <string>
#include <string_view>

#include "qiv_script_protocol/result.hpp"
#include "qiv_script_protocol/step.hpp"

namespace qiv_script_protocol {

inline constexpr std::size_t kMaxLineBytes = 1048576;
inline constexpr std::size_t kMaxNesting = 64;

namespace messages {
inline constexpr std::string_view kBadRequest = "bad request: ";
inline constexpr std::string_view kBadToken = "bad token";
inline constexpr std::string_view kLineTooLong = "bad request: line longer than 1048576 bytes";
inline constexpr std::string_view kTooDeep = "bad request: nesting deeper than 64 levels";
}  // namespace messages

struct Request {
  std::string token;
  Step step;
  bool operator==(const Request&) const = default;
};

Result<Request> decode_request(std::string_view line);

// Whether the JSON text opens more than `limit` arrays and objects inside one another (texts
// in strings do not count; the text need not be valid JSON).
bool nests_deeper_than(std::string_view text, std::size_t limit);

// The JSON text of a request (what a client sends, without the newline).
std::string encode_request(const Request& request);

// Equal texts, compared over the whole length of both whatever they hold, so the time taken
// tells nothing of where they differ.
bool same_token(std::string_view given, std::string_view expected);

}  // namespace qiv_script_protocol
