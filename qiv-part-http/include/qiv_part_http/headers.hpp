#pragma once
// Byte buffers and header lists shared by requests, responses and transports.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qiv_part_http {

using Bytes = std::vector<std::uint8_t>;
using SharedBytes = std::shared_ptr<const Bytes>;

// Ordered (name, value) pairs; duplicates allowed, order kept as sent or received.
using Header = std::pair<std::string, std::string>;
using Headers = std::vector<Header>;

bool ascii_iequal(std::string_view a, std::string_view b) noexcept;

// The value of the first header whose name equals `name` ASCII-case-insensitively.
const std::string* find_header(const Headers& headers, std::string_view name) noexcept;
bool has_header(const Headers& headers, std::string_view name) noexcept;
// Removes every header with that name; returns how many went.
std::size_t remove_headers(Headers& headers, std::string_view name);

inline Bytes to_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }
inline std::string_view as_text(const Bytes& bytes) noexcept {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace qiv_part_http
