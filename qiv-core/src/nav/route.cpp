/*
 * Converts between route text and its decoded segments and parameters. Parsing cuts the text at
 * its separators first and decodes each piece afterwards, and encoding escapes each piece before
 * joining, so a separator inside a segment or value survives the round trip. Decoded text is
 * always well-formed UTF-8, because bad sequences are replaced.
 */
#include "qiv_core/nav/route.hpp"

#include <cstdint>

namespace qiv_core::nav {
namespace {

// The characters with a meaning in a route, and the only ones percent_encode escapes.
constexpr std::string_view kReserved = "%&/=?";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Replaces each ill-formed UTF-8 sequence by U+FFFD.
std::string valid_utf8(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    const auto c = static_cast<unsigned char>(in[i]);
    // The high bits of the first byte give the length; a stray continuation byte or a byte from F8
    // up gives 0 and is replaced.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    bool ok = len > 0 && i + len <= in.size();
    for (std::size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(in[i + k]) & 0xC0) == 0x80;
    if (ok && len > 1) {
      // No overlong forms, surrogates or values past U+10FFFF.
      std::uint32_t cp = c & (0xFF >> (len + 1));
      // For C3 A9 the first byte leaves 3, and 3 << 6 | 0x29 is U+00E9.
      for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(in[i + k]) & 0x3F);
      // Smallest code point for each length. C0 AF decodes to 0x2F, below 0x80, and is refused as
      // overlong.
      static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
      ok = cp >= kMin[len] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
    }
    if (ok) {
      out.append(in.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      // Skips a single byte, so a valid character right after a broken one is kept.
      ++i;
    }
  }
  return out;
}

template <class F>
void split(std::string_view text, char sep, F f) {
  std::size_t start = 0;
  // A separator at the end leads to one last empty piece. Empty pieces are dropped: "/a//b/" gives
  // "a" and "b".
  while (start <= text.size()) {
    std::size_t end = text.find(sep, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) f(text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

std::string percent_encode(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (kReserved.find(c) == std::string_view::npos) {
      out += c;
      continue;
    }
    out += '%';
    out += hex[static_cast<unsigned char>(c) >> 4];
    out += hex[static_cast<unsigned char>(c) & 15];
  }
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape cut short or with bad digits stays as plain text: "%4" and "%zz" are unchanged.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    bytes += text[i];
  }
  // Checked only once all escapes are decoded, as one character may span several: "%C3%A9".
  return valid_utf8(bytes);
}

RoutePath parse_route(std::string_view route) {
  RoutePath out;
  const std::size_t q = route.find('?');
  const std::string_view path = route.substr(0, q);
  split(path, '/', [&](std::string_view s) { out.segments.push_back(percent_decode(s)); });
  if (q != std::string_view::npos) {
    split(route.substr(q + 1), '&', [&](std::string_view pair) {
      const std::size_t eq = pair.find('=');
      std::string key = percent_decode(pair.substr(0, eq));
      std::string value = eq == std::string_view::npos ? std::string() : percent_decode(pair.substr(eq + 1));
      // "x" gets an empty value, "a=b=c" gives "b=c" for "a", and "=x" is dropped.
      if (!key.empty()) out.params.emplace_back(std::move(key), std::move(value));
    });
  }
  return out;
}

std::string encode_route(const std::vector<std::string>& segments, const RouteParams& params) {
  std::string out;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) out += '/';
    out += percent_encode(segments[i]);
  }
  if (!params.empty()) {
    out += '?';
    for (std::size_t i = 0; i < params.size(); ++i) {
      if (i > 0) out += '&';
      out += percent_encode(params[i].first);
      out += '=';
      out += percent_encode(params[i].second);
    }
  }
  return out;
}

}  // namespace qiv_core::nav
