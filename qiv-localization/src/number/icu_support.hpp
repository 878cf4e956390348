// Small bridges between our UTF-8 strings and ICU.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <unicode/locid.h>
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

// The tag's language subtag: everything before the first '-' or '_'.
inline std::string_view language_of(std::string_view tag) {
  const std::size_t k = tag.find_first_of("-_");
  return k == std::string_view::npos ? tag : tag.substr(0, k);
}

}  // namespace qiv_localization::detail
