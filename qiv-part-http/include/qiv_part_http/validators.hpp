#pragma once
// Cache validators: the entity tag and last-modified date of a stored representation, kept up
// to date from responses and sent back as a conditional request.

#include <optional>
#include <string>
#include <string_view>

namespace qiv_part_http {

struct Response;
struct ResponseHead;

namespace validators {
// The text trimmed of white space when its length is 1 to 8192 bytes and it holds no control
// character (below 32, or 127); otherwise none.
std::optional<std::string> valid(std::string_view text);
}  // namespace validators

struct CacheValidators {
  std::optional<std::string> etag;
  std::optional<std::string> last_modified;

  // 304: each validator the response carries replaces the stored one; 2xx: both become the
  // response's (absent ones empty); anything else keeps them.
  CacheValidators updated(const Response& response) const;
  CacheValidators updated(const ResponseHead& head) const;
  bool is_empty() const;

  bool operator==(const CacheValidators&) const = default;
};

}  // namespace qiv_part_http
