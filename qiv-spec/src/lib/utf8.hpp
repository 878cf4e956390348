/*
 * Converts between one Unicode code point and its UTF-8 bytes. One function appends the encoding
 * to a string; the other decodes a view and accepts it when the whole view is a single scalar.
 * They undo each other for valid scalars and share no state.
 */
#pragma once
// Minimal UTF-8 helpers for key names.

#include <optional>
#include <string>
#include <string_view>

namespace qiv_spec::detail {

// `c` is not validated, so the caller must pass a real scalar value. U+20AC takes the three-byte
// branch and appends E2 82 AC.
inline void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The scalar when `s` is exactly one well-formed UTF-8 scalar.
inline std::optional<char32_t> single_scalar(std::string_view s) {
  if (s.empty()) return std::nullopt;
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char lead = b(0);
  std::size_t len;
  char32_t c;
  // C0 and C1 are left out because they could begin just overlong forms.
  if (lead < 0x80) len = 1, c = lead;
  else if (lead >= 0xC2 && lead <= 0xDF) len = 2, c = lead & 0x1F;
  else if (lead >= 0xE0 && lead <= 0xEF) len = 3, c = lead & 0x0F;
  else if (lead >= 0xF0 && lead <= 0xF4) len = 4, c = lead & 0x07;
  else return std::nullopt;
  // Rejects trailing bytes and also keeps b(i) in range below.
  if (s.size() != len) return std::nullopt;
  for (std::size_t i = 1; i < len; ++i) {
    if ((b(i) & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (b(i) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not scalars.
  if ((len == 3 && c < 0x800) || (len == 4 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF))
    return std::nullopt;
  return c;
}

}  // namespace qiv_spec::detail
