#include "qiv_part_http/response.hpp"

#include <cstdint>

namespace qiv_part_http {

std::string lossy_utf8(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  static constexpr std::string_view replacement = "\xEF\xBF\xBD";
  const auto* s = reinterpret_cast<const std::uint8_t*>(in.data());
  const std::size_t n = in.size();
  std::size_t i = 0;
  while (i < n) {
    const std::uint8_t c = s[i];
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    // Lead byte: the length and the allowed range of the second byte (excluding overlongs and
    // surrogates), so a maximal invalid subpart becomes one replacement character.
    std::size_t len = 0;
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    }
    if (len == 0) {
      out.append(replacement);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool ok = true;
    for (std::size_t k = 1; k < len; ++k, ++j) {
      const std::uint8_t lower = k == 1 ? lo : 0x80, upper = k == 1 ? hi : 0xBF;
      if (j >= n || s[j] < lower || s[j] > upper) {
        ok = false;
        break;
      }
    }
    if (ok) {
      out.append(in.substr(i, len));
    } else {
      out.append(replacement);
    }
    i = j;
  }
  return out;
}

std::optional<std::string_view> ResponseHead::header(std::string_view name) const noexcept {
  if (const auto* v = find_header(headers, name)) return *v;
  return std::nullopt;
}

std::optional<std::string_view> Response::header(std::string_view name) const noexcept {
  if (const auto* v = find_header(headers, name)) return *v;
  return std::nullopt;
}

std::string Response::text() const { return lossy_utf8(as_text(body)); }

}  // namespace qiv_part_http
