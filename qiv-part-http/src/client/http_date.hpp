#pragma once
// HTTP dates: IMF-fixdate written by hand (strftime would follow the locale), and the lenient
// date reading that cookies and caches use.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qiv_part_http::http_date {

// "Sun, 06 Nov 1994 08:49:37 GMT".
std::string format(std::int64_t unix_seconds);
// The cookie-date algorithm: reads IMF-fixdate, RFC 850 and asctime dates alike. None when a
// part is missing or out of range.
std::optional<std::int64_t> parse(std::string_view text);

std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) noexcept;

}  // namespace qiv_part_http::http_date
