// Small bridges between our UTF-8 strings and ICU.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace qiv_localization::detail {

// The tag parsed as a BCP 47 language tag; nullopt when it does not parse.
std::optional<icu::Locale> parse_locale(std::string_view tag);

inline icu::UnicodeString from_utf8(std::string_view s) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())));
}

inline void append_utf8(const icu::UnicodeString& s, std::string& out) { s.toUTF8String(out); }

inline std::string to_utf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

// White space as Unicode counts it (the White_Space property), the no-break spaces U+00A0,
// U+2007 and U+202F included, which UnicodeString::trim and u_isWhitespace keep.
inline bool is_unicode_space(UChar32 c) { return u_isUWhiteSpace(c); }

// The text without leading and trailing Unicode white space.
inline icu::UnicodeString trim_unicode_space(const icu::UnicodeString& s) {
  std::int32_t a = 0, b = s.length();
  while (a < b && is_unicode_space(s.char32At(a))) a = s.moveIndex32(a, 1);
  while (b > a) {
    const std::int32_t before = s.moveIndex32(b, -1);
    if (!is_unicode_space(s.char32At(before))) break;
    b = before;
  }
  return icu::UnicodeString(s, a, b - a);
}

// The tag's language subtag: everything before the first '-' or '_'.
inline std::string_view language_of(std::string_view tag) {
  const std::size_t k = tag.find_first_of("-_");
  return k == std::string_view::npos ? tag : tag.substr(0, k);
}

}  // namespace qiv_localization::detail
