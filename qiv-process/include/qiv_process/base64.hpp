#pragma once
// Base64 with the standard alphabet of RFC 4648, padded with "=".

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qiv_process::base64 {

std::string encode(std::span<const std::uint8_t> bytes);
std::string encode(std::string_view bytes);

// Tab, line feed, carriage return and space are skipped anywhere; padding is optional, at most
// two "=" and only at the end (white space may follow). A final group of one character, any
// other character, or padding that does not complete a group of four yields none.
std::optional<std::vector<std::uint8_t>> decode(std::string_view text);

}  // namespace qiv_process::base64
