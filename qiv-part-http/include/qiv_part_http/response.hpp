#pragma once
// A response head and a complete response.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qiv_part_http/headers.hpp"

namespace qiv_part_http {

struct ResponseHead {
  std::uint16_t status = 0;
  Headers headers;
  std::string url;            // the URL that answered
  std::string version = "1.1";  // "1.0", "1.1", "2", "3"
  // The body's length as sent, when known and not decoded on the way (Content-Length).
  std::optional<std::uint64_t> expected_length;

  // The first header whose name equals `name` ASCII-case-insensitively.
  std::optional<std::string_view> header(std::string_view name) const noexcept;
};

struct Response {
  std::uint16_t status = 0;
  Headers headers;
  Bytes body;
  std::string url;
  std::string version = "1.1";

  // The body decoded as UTF-8, invalid sequences replaced with U+FFFD.
  std::string text() const;
  std::optional<std::string_view> header(std::string_view name) const noexcept;
};

// UTF-8 with every invalid sequence replaced by U+FFFD (one per maximal invalid subpart).
std::string lossy_utf8(std::string_view bytes);

}  // namespace qiv_part_http
