/*
 * Decodes UTF-8 one scalar at a time and trims white space on top of that. Trimming moves by the
 * decoded lengths, so it doesn't cut a valid sequence in half. A malformed byte counts as one
 * non-space scalar, which keeps the scan moving forward. Callers of decode must pass an index
 * inside the text.
 */
#include "documents/text_scan.hpp"

namespace qiv_core::text_scan {

Scalar decode(std::string_view s, std::size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return {b, 1};
  std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
  if (n == 0 || i + n > s.size()) return {0xFFFD, 1};
  // Keeps the payload bits of the lead byte. For E2 82 AC, n is 3 and the mask 0x0F, giving 0x2,
  // then 0x82, then 0x20AC.
  char32_t c = b & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    auto cont = static_cast<unsigned char>(s[i + k]);
    if ((cont & 0xC0) != 0x80) return {0xFFFD, 1};
    c = (c << 6) | (cont & 0x3F);
  }
  return {c, n};
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    auto sc = decode(s, start);
    if (!is_white_space(sc.value)) break;
    start += sc.length;
  }
  std::size_t end = start;  // one past the last non-space scalar
  for (std::size_t i = start; i < s.size();) {
    auto sc = decode(s, i);
    i += sc.length;
    if (!is_white_space(sc.value)) end = i;
  }
  return s.substr(start, end - start);
}

}  // namespace qiv_core::text_scan
