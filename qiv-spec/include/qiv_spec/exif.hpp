#pragma once
// EXIF metadata of encoded images: where the block sits in a file, its entries as readable
// text, and the two values the engine lifts out of them. The bytes are untrusted: malformed
// blocks give fewer entries, never a read outside the span.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qiv_spec/image.hpp"
#include "qiv_spec/native_state.hpp"

namespace qiv_spec::exif {

using Entries = std::vector<std::pair<std::string, std::string>>;

// The TIFF-structured block of a JPEG (APP1 "Exif\0\0"), PNG (eXIf), WebP (EXIF) or TIFF file
// (the file itself); empty when there is none.
std::span<const std::uint8_t> find_block(std::span<const std::uint8_t> file);

// The named entries of IFD0, then the Exif sub-IFD, then the GPS IFD, each in stored order, as
// (standard tag name, value text). Tags without a standard name, and a name seen before, are
// left out. Values: ASCII up to its NUL, integers in decimal, rationals as "1/250" when the
// reduced numerator is ±1 and as decimals otherwise, several values joined by ", ".
Entries read_entries(std::span<const std::uint8_t> block);

// ImageWidth × ImageLength of a TIFF file's first IFD, the size a TIFF decoder allocates. None
// unless each tag is present and every copy of it is one SHORT or LONG (a decoder may convert
// other types, or take either copy of a repeated tag, so those cannot be trusted); with several
// copies the largest counts. Only the header and IFD0 are read.
std::optional<PixelSize> tiff_size(std::span<const std::uint8_t> file);

// "6" or "+6" → 6; anything that is not an unsigned 16-bit decimal → none.
std::optional<std::uint16_t> orientation_from_text(std::string_view text);

// Fills `exif`, `original_date_time` ("DateTimeOriginal") and `orientation` ("Orientation")
// from the file's block; leaves them as they are when the file carries none.
void read_into(std::span<const std::uint8_t> file, ImageProperties& properties);

}  // namespace qiv_spec::exif
