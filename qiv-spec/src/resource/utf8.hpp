#pragma once
// Small Unicode helpers for the font-name reader.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qiv_spec::detail {

// UTF-16 big-endian; unpaired surrogates become U+FFFD and an odd last byte is dropped.
std::u32string decode_utf16be(std::span<const std::uint8_t> bytes);
// Each byte as the character of that code.
std::u32string decode_latin1(std::span<const std::uint8_t> bytes);
// Drops Unicode White_Space characters at both ends.
std::u32string trim_white_space(std::u32string_view chars);
// Code points that are not scalar values are written as U+FFFD.
std::string encode_utf8(std::u32string_view chars);

// Calls `f` with each code point of UTF-8 text; each byte of a malformed sequence counts as
// one U+FFFD.
template <class F>
void for_each_code_point(std::string_view text, F&& f) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto b0 = static_cast<unsigned char>(text[i]);
    int len = b0 < 0x80           ? 1
              : (b0 >> 5) == 0x6  ? 2
              : (b0 >> 4) == 0xE  ? 3
              : (b0 >> 3) == 0x1E ? 4
                                  : 0;
    char32_t c = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    bool ok = len > 0 && i + static_cast<std::size_t>(len) <= text.size();
    for (int k = 1; ok && k < len; ++k) {
      auto b = static_cast<unsigned char>(text[i + k]);
      if ((b & 0xC0) != 0x80) ok = false;
      c = (c << 6) | (b & 0x3F);
    }
    if (ok) {
      static constexpr char32_t min_for_len[5] = {0, 0, 0x80, 0x800, 0x10000};
      ok = c >= min_for_len[len] && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
    }
    if (!ok) {
      f(U'\uFFFD');
      ++i;
      continue;
    }
    f(c);
    i += static_cast<std::size_t>(len);
  }
}

}  // namespace qiv_spec::detail
