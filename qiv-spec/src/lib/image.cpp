// Image signatures and header sizes. Every read is bounds-checked against the span: these bytes
// come from files and the network.
#include "qiv_spec/image.hpp"

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace qiv_spec {
namespace {

using Bytes = std::span<const std::uint8_t>;

// The length test runs first, so a span too short for the signature gives false and memcmp stays
// within the data.
bool starts_with(Bytes b, std::size_t at, std::string_view sig) {
  return b.size() >= at + sig.size() && std::memcmp(b.data() + at, sig.data(), sig.size()) == 0;
}

// These readers index without a check, so the caller must first know that the last byte exists: i
// + 1 for 16 bits, i + 2 for 24, i + 3 for 32. Bytes 01 02 read as 258 in be16 and as 513 in le16.
std::uint32_t be16(Bytes b, std::size_t i) { return std::uint32_t(b[i]) << 8 | b[i + 1]; }
std::uint32_t be32(Bytes b, std::size_t i) { return be16(b, i) << 16 | be16(b, i + 2); }
std::uint32_t le16(Bytes b, std::size_t i) { return std::uint32_t(b[i + 1]) << 8 | b[i]; }
std::uint32_t le24(Bytes b, std::size_t i) { return std::uint32_t(b[i + 2]) << 16 | le16(b, i); }
std::uint32_t le32(Bytes b, std::size_t i) { return std::uint32_t(b[i + 3]) << 24 | le24(b, i); }

// |int32| without overflow: a height of INT32_MIN is 2147483648 pixels.
std::uint32_t abs_i32(std::uint32_t raw) {
  // The int32 cast brings back the sign and the int64 gives room to negate: 0xFFFFFFFE becomes -2,
  // then 2.
  auto v = static_cast<std::int64_t>(static_cast<std::int32_t>(raw));
  return static_cast<std::uint32_t>(v < 0 ? -v : v);
}

std::optional<PixelSize> jpeg_size(Bytes b) {
  std::size_t pos = 2;
  // A frame header is read up to pos + 8, hence the 9. Testing the size first keeps the unsigned
  // subtraction from wrapping on short input.
  while (b.size() >= 9 && pos <= b.size() - 9) {
    if (b[pos] != 0xFF) {
      ++pos;
      continue;
    }
    const std::uint8_t m = b[pos + 1];
    // Fill bytes and the markers without a length field (restart, start, end, TEM) are stepped
    // over, since the two bytes after them are not a length.
    if (m == 0xFF || (m >= 0xD0 && m <= 0xD9) || m == 0x01) {
      ++pos;
      continue;
    }
    // C0 to CF are frame headers except C4, C8 and CC, which are tables or reserved. Height is
    // stored before width.
    if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC)
      return PixelSize{be16(b, pos + 7), be16(b, pos + 5)};
    // The length counts its own two bytes but not the marker, so a length of 16 moves pos by 18.
    // Even a length of 0 advances by 2, so the loop ends.
    pos += 2 + be16(b, pos + 2);
  }
  return std::nullopt;
}

std::optional<PixelSize> webp_size(Bytes b) {
  if (b.size() <= 15 || !starts_with(b, 12, "VP8")) return std::nullopt;
  switch (b[15]) {
    // Lossy data, "VP8 ": the low 14 bits are the size and the top two are a scaling hint, masked
    // off.
    case 0x20:
      if (b.size() < 30) return std::nullopt;
      return PixelSize{le16(b, 26) & 0x3FFF, le16(b, 28) & 0x3FFF};
    // Lossless data, "VP8L": both sides are packed as 14-bit values minus one, so zero bits mean 1
    // by 1.
    case 0x4C: {
      if (b.size() <= 24) return std::nullopt;
      const std::uint32_t bits = le32(b, 21);
      return PixelSize{1 + (bits & 0x3FFF), 1 + ((bits >> 14) & 0x3FFF)};
    }
    // Extended data, "VP8X": the canvas sides are 24-bit values minus one, so a stored 99 means
    // 100.
    case 0x58:
      if (b.size() < 30) return std::nullopt;
      return PixelSize{1 + le24(b, 24), 1 + le24(b, 27)};
    default:
      return std::nullopt;
  }
}

}  // namespace

std::string_view image_format_name(ImageFormat format) {
  // The enumerator's number is the index, so this order must follow the enum.
  static constexpr std::array<std::string_view, 8> names = {"Png", "Jpeg", "Webp", "Gif", "Bmp", "Tiff", "Heif", "Unknown"};
  return names[static_cast<std::size_t>(format)];
}

namespace image_format {

std::optional<ImageFormat> sniff(Bytes b) {
  if (b.size() < 2) return std::nullopt;
  if (b.size() == 2) return starts_with(b, 0, "BM") ? std::optional(ImageFormat::Bmp) : std::nullopt;
  if (starts_with(b, 0, "\x89PNG\r\n\x1A\n")) return ImageFormat::Png;
  if (starts_with(b, 0, "\xFF\xD8\xFF")) return ImageFormat::Jpeg;
  if (starts_with(b, 0, "GIF87a") || starts_with(b, 0, "GIF89a")) return ImageFormat::Gif;
  if (starts_with(b, 0, "BM")) return ImageFormat::Bmp;
  if (b.size() <= 3) return std::nullopt;
  // The explicit length 4 keeps the NUL inside the signature; a view built from the bare literal
  // would end before it.
  if (starts_with(b, 0, std::string_view("II*\0", 4)) || starts_with(b, 0, std::string_view("MM\0*", 4)))
    return ImageFormat::Tiff;
  if (b.size() >= 12 && starts_with(b, 0, "RIFF") && starts_with(b, 8, "WEBP")) return ImageFormat::Webp;
  if (b.size() < 12) return std::nullopt;
  // Only the major brand at offset 8 is compared, so a file that lists a HEIF brand just among its
  // compatible ones is not recognised.
  if (starts_with(b, 4, "ftyp")) {
    for (std::string_view brand : {"heic", "heix", "mif1", "msf1"})
      if (starts_with(b, 8, brand)) return ImageFormat::Heif;
  }
  return std::nullopt;
}

// Reads the size from the header without decoding pixels. Tiff and Heif are recognised by sniff
// but give no size here, as does a header cut short.
std::optional<PixelSize> dimensions(Bytes b) {
  auto format = sniff(b);
  if (!format) return std::nullopt;
  switch (*format) {
    case ImageFormat::Png:
      // Signature (8), chunk length (4) and chunk type (4) come before the width at 16; the height
      // ends at byte 23.
      if (b.size() < 24) return std::nullopt;
      return PixelSize{be32(b, 16), be32(b, 20)};
    case ImageFormat::Jpeg:
      return jpeg_size(b);
    case ImageFormat::Webp:
      return webp_size(b);
    case ImageFormat::Gif:
      if (b.size() < 10) return std::nullopt;
      return PixelSize{le16(b, 6), le16(b, 8)};
    case ImageFormat::Bmp:
      if (b.size() < 26) return std::nullopt;
      return PixelSize{abs_i32(le32(b, 18)), abs_i32(le32(b, 22))};
    default:
      return std::nullopt;
  }
}

}  // namespace image_format

// Rounds up so that a partly covered pixel is kept: 100.2 points at scale 2 give 201. Zero,
// negative and NaN products give 0.
PixelSize export_pixels(double width, double height, double scale) {
  auto side = [scale](double points) -> std::uint32_t {
    const double v = std::ceil(points * scale);
    // Comparisons first: converting NaN or an out-of-range double to an integer is undefined.
    if (!(v > 0)) return 0;
    if (v >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(v);
  };
  return {side(width), side(height)};
}

std::string_view image_error_message(ImageError error) {
  switch (error) {
    case ImageError::Undecodable: return "the bytes are not a decodable image";
    case ImageError::CannotEncode: return "this backend cannot encode that format";
    case ImageError::Unavailable: return "image support is unavailable on this backend";
    case ImageError::Released: return "the image was released";
  }
  return "";
}

std::string ExportError::message() const {
  switch (kind) {
    case Kind::Unavailable: return "this export is unavailable on this backend";
    case Kind::TooLarge:
      return "a " + std::to_string(size.width) + " × " + std::to_string(size.height) +
             " pixel bitmap is too large to render";
    case Kind::Empty: return "the drawing has no size or the PDF has no pages";
    case Kind::Failed: return "rendering failed: " + cause;
  }
  return "";
}

}  // namespace qiv_spec
