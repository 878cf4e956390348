/*
 * Builds clipboard representations and decides whether content may be written. Content::validate
 * applies valid_mime to each entry while it counts sizes, and native_type then maps an accepted
 * name to its storage key. Nothing here keeps state or takes a lock.
 */
#include "qiv_part_clipboard/content.hpp"

#include <algorithm>

namespace qiv_part_clipboard {

std::string_view error_name(Error error) {
  switch (error) {
    case Error::Unsupported:
      return "Unsupported";
    case Error::Unavailable:
      return "Unavailable";
    case Error::InvalidData:
      return "InvalidData";
    case Error::TooLarge:
      return "TooLarge";
  }
  // Reached only by a value outside the enumerators.
  return "Unsupported";
}

std::string to_string(Error error) {
  return "clipboard: " + std::string(error_name(error));
}

Representation Representation::of(std::string mime, std::vector<std::uint8_t> bytes) {
  return {std::move(mime), std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes))};
}

Representation Representation::text(std::string_view text) {
  return of("text/plain", std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::optional<Error> Content::validate() const {
  if (representations.empty() || representations.size() > max_representations) {
    return Error::InvalidData;
  }
  std::size_t total = 0;
  for (std::size_t i = 0; i < representations.size(); ++i) {
    const auto& r = representations[i];
    if (!valid_mime(r.mime)) return Error::InvalidData;
    for (std::size_t j = 0; j < i; ++j) {
      if (representations[j].mime == r.mime) return Error::InvalidData;
    }
    // Buffers are counted per representation, so one shared by two entries counts twice.
    total += r.size();
    if (total > max_bytes) return Error::TooLarge;
  }
  return std::nullopt;
}

bool valid_mime(std::string_view text) {
  if (text.size() > max_mime_length) return false;
  auto slash = text.find('/');
  // For "text/" the slash is at 4 and 4 + 1 equals the size 5, so the empty subtype is rejected.
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == text.size()) return false;
  if (text.find('/', slash + 1) != std::string_view::npos) return false;
  constexpr std::string_view punctuation = "!#$&+-.^_";
  return std::all_of(text.begin(), text.end(), [&](char c) {
    return c == '/' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           punctuation.find(c) != std::string_view::npos;
  });
}

std::string native_type(std::string_view mime) {
  // valid_mime rejects ";" and "=", so no valid MIME type can collide with this name.
  if (mime == "text/plain") return "text/plain;charset=utf-8";
  return std::string(mime);
}

}  // namespace qiv_part_clipboard
