#pragma once
// Clipboard content: representations (a MIME type and its bytes), most preferred first.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qiv_part_clipboard {

enum class Error : std::uint8_t { Unsupported, Unavailable, InvalidData, TooLarge };

// "Unsupported", "Unavailable", "InvalidData", "TooLarge".
std::string_view error_name(Error error);
// "clipboard: TooLarge".
std::string to_string(Error error);

inline constexpr std::size_t max_representations = 32;
inline constexpr std::size_t max_bytes = std::size_t{64} << 20;  // per write, per read
inline constexpr std::size_t max_mime_length = 255;

using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;

struct Representation {
  std::string mime;
  Bytes bytes;

  static Representation of(std::string mime, std::vector<std::uint8_t> bytes);
  static Representation text(std::string_view text);
  std::size_t size() const { return bytes ? bytes->size() : 0; }
};

struct Content {
  std::vector<Representation> representations;

  // InvalidData for fewer than 1 or more than 32 representations, an invalid or repeated MIME
  // type; TooLarge once the running total passes 64 MiB. The first failure in order wins.
  std::optional<Error> validate() const;
};

// Shorter than 256 bytes, one "/" between a non-empty type and subtype, and otherwise only
// ASCII letters, digits and ! # $ & + - . ^ _.
bool valid_mime(std::string_view text);

// The pasteboard type a MIME type is stored under. GTK speaks MIME types itself; plain text
// is its UTF-8 string target.
std::string native_type(std::string_view mime);

}  // namespace qiv_part_clipboard
