/*
 * Converts font name strings from UTF-16BE or Latin-1 to code points, trims white space at both
 * ends and encodes the result as UTF-8. Bad surrogates become U+FFFD instead of failing the
 * conversion.
 */
#include "utf8.hpp"

namespace qiv_spec::detail {

std::u32string decode_utf16be(std::span<const std::uint8_t> bytes) {
  std::u32string out;
  out.reserve(bytes.size() / 2);
  // Integer division drops an odd last byte.
  const std::size_t units = bytes.size() / 2;
  for (std::size_t i = 0; i < units; ++i) {
    char32_t u = (char32_t{bytes[2 * i]} << 8) | bytes[2 * i + 1];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      char32_t v = (char32_t{bytes[2 * i + 2]} << 8) | bytes[2 * i + 3];
      if (v >= 0xDC00 && v <= 0xDFFF) {
        // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        out += 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00);
        ++i;
        continue;
      }
    }
    // After an unpaired high surrogate the index moves by one unit, so the next unit is still
    // decoded by itself.
    out += (u >= 0xD800 && u <= 0xDFFF) ? U'\uFFFD' : u;
  }
  return out;
}

std::u32string decode_latin1(std::span<const std::uint8_t> bytes) {
  // Latin-1 byte values equal their code points, so widening is enough.
  return std::u32string(bytes.begin(), bytes.end());
}

namespace {
bool white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}
}  // namespace

std::u32string trim_white_space(std::u32string_view chars) {
  std::size_t b = 0, e = chars.size();
  while (b < e && white_space(chars[b])) ++b;
  while (e > b && white_space(chars[e - 1])) --e;
  // Text made up of white space gives an empty string.
  return std::u32string(chars.substr(b, e - b));
}

std::string encode_utf8(std::u32string_view chars) {
  std::string out;
  out.reserve(chars.size());
  for (char32_t c : chars) {
    // Surrogates and values past U+10FFFF have no valid UTF-8 form.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      // U+00E9 becomes C3 A9: the top bits go in the lead byte, the low six in the next.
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
  return out;
}

}  // namespace qiv_spec::detail
