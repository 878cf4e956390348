/*
 * Reads environment variables as UTF-8 text, and checks or repairs UTF-8. The variable readers go
 * through env, which treats a value that is not valid UTF-8 as unset, so the yes/no helpers answer
 * false for it too. The checker decodes each character and tests the resulting number, while the
 * repairer restricts the range of the second byte instead; both turn away the same sequences.
 */
#include "qiv_process/env.hpp"

#include <cstdint>
#include <cstdlib>

namespace qiv_process {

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
    // After a failure j rests on the byte that did not fit, which is then read again as a possible
    // start. In E2 82 41 that is the 41, so E2 82 becomes one replacement and "A" is kept.
    i = j;
  }
  return out;
}

bool valid_utf8(std::string_view text) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int extra;
    std::uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // The lead byte and its extra bytes must all lie before the end, which keeps p[i] below in
    // bounds.
    if (end - p <= extra) return false;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static constexpr std::uint32_t min_for[] = {0, 0x80, 0x800, 0x10000};
    // C0 80 decodes to 0, less than the 0x80 that a two-byte form must reach, and ED A0 80 decodes
    // to 0xD800; both are refused here.
    if (cp < min_for[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    p += extra + 1;
  }
  return true;
}

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  std::string_view text(value);
  if (!valid_utf8(text)) return std::nullopt;
  return std::string(text);
}

// An unset variable matches nothing, not even an empty value.
bool env_is(const char* name, std::string_view value) {
  auto text = env(name);
  return text && *text == value;
}

bool env_nonempty(const char* name) {
  auto text = env(name);
  return text && !text->empty();
}

}  // namespace qiv_process
