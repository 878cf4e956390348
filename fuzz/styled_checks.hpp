#pragma once
// Checks shared by the styled-text fuzz targets: a reader's result must be valid UTF-8 with
// runs and paragraph runs that pass validation.

#include <cstdlib>
#include <string_view>

#include "qiv_spec/styled.hpp"

namespace fuzz_styled {

inline void check(bool ok) {
  if (!ok) std::abort();
}

inline bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
      const auto n = static_cast<unsigned char>(s[i + k]);
      if ((n & 0xC0) != 0x80) return false;
      c = (c << 6) | (n & 0x3F);
    }
    const char32_t min = len == 1 ? 0 : len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

inline void check_styled(const qiv_spec::StyledText& st) {
  check(valid_utf8(st.text));
  check(!st.validate().has_value());
  for (const auto& r : st.runs) {
    check(r.start < r.end);
    if (r.style.link) check(valid_utf8(*r.style.link));
    if (r.style.font) check(valid_utf8(r.style.font->family));
  }
}

}  // namespace fuzz_styled
