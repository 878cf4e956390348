#pragma once
// Route text: segments joined by "/", then optionally "?" and key=value pairs joined by "&".
// Inside a segment, key or value the five characters % & / = ? are written as "%" and two
// upper-case hex digits; every other byte is kept (UTF-8 passes through). Decoding is lenient:
// a "%" without two hex digits stays, invalid UTF-8 becomes U+FFFD.
//
//   encode_route({"cities", "a/b"}, {{"q", "x"}}) == "cities/a%2Fb?q=x"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qiv_core::nav {

using RouteParams = std::vector<std::pair<std::string, std::string>>;

struct RoutePath {
  std::vector<std::string> segments;
  RouteParams params;
  bool operator==(const RoutePath&) const = default;
};

std::string percent_encode(std::string_view text);
std::string percent_decode(std::string_view text);
// Splits at the first "?", the path at "/", the query at "&" (each pair at its first "="),
// drops empty pieces and decodes each part.
RoutePath parse_route(std::string_view route);
std::string encode_route(const std::vector<std::string>& segments, const RouteParams& params = {});
inline std::string encode_route(const RoutePath& path) { return encode_route(path.segments, path.params); }

}  // namespace qiv_core::nav
