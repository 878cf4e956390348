/*
 * Tests format sniffing, reading pixel sizes from header bytes, export sizes, error texts and the
 * equality of image sources. Small builders produce just the leading bytes a size reader needs,
 * not a decodable image, and the cases then drop a byte or change a field to reach the edges. The
 * size 640 by 480 recurs across formats, so mixing up width and height would fail.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qiv_spec/image.hpp"

namespace qiv_spec {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Data with embedded zero bytes must come as a string_view with an explicit length; a plain
// literal would end at its first NUL.
Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Writes the low byte first into four bytes that must already exist.
void put_le32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

Bytes png_header(std::uint32_t w, std::uint32_t h) {
  // The length 16 keeps the NULs: 8 signature bytes, a 4-byte chunk length and "IHDR". Width then
  // starts at byte 16 and height at 20, both high byte first, 24 bytes in total.
  Bytes b = bytes(std::string_view("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16));
  for (std::uint32_t v : {w, h})
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return b;
}

Bytes bmp_header(std::int32_t w, std::int32_t h) {
  // 26 bytes end exactly after the height at 22 to 25, so dropping one makes the header too short.
  Bytes b(26, 0);
  b[0] = 'B', b[1] = 'M';
  put_le32(b, 18, static_cast<std::uint32_t>(w));
  // The cast keeps the two's complement bits, so a height of -480 is stored as 0xFFFFFE20.
  put_le32(b, 22, static_cast<std::uint32_t>(h));
  return b;
}

// SOI, an APP0 segment to skip, fill bytes, then SOF2 with height 480 and width 640.
Bytes jpeg_header() {
  // The APP0 length 4 counts its own two bytes, leaving 4A 46 to skip. Height comes before width:
  // 01 E0 is 480 and 02 80 is 640.
  return {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x4A, 0x46, 0xFF, 0xFF, 0xC2, 0x00, 0x11,
          0x08, 0x01, 0xE0, 0x02, 0x80, 0x03, 0x00, 0x00, 0x00};
}

// The kind is the fourth character of the chunk name after "VP8". The size must be at least 16, or
// the writes run past the vector.
Bytes webp(char kind, std::size_t size) {
  Bytes b(size, 0);
  std::string_view head("RIFF\0\0\0\0WEBPVP8", 15);
  std::copy(head.begin(), head.begin() + 15, b.begin());
  b[15] = static_cast<std::uint8_t>(kind);
  return b;
}

TEST(Image, SniffTable) {
  struct Case {
    const char* what;
    Bytes data;
    std::optional<ImageFormat> want;
  };
  // The accepted inputs show how much each format needs here: 2 bytes for BMP, 3 for JPEG, 4 for
  // TIFF, 6 for GIF, 8 for PNG and 12 for WebP and HEIF. An "avif" brand has the same box layout
  // but is not reported as HEIF. The "ftyp" literals are split because "\x18f" would read the "f"
  // as part of the hex escape.
  const Case cases[] = {
      {"empty", {}, std::nullopt},
      {"one byte", {0x42}, std::nullopt},
      {"BM alone", bytes("BM"), ImageFormat::Bmp},
      {"two other bytes", {0xFF, 0xD8}, std::nullopt},
      {"png", bytes("\x89PNG\r\n\x1A\n"), ImageFormat::Png},
      {"png short by one", bytes("\x89PNG\r\n\x1A"), std::nullopt},
      {"jpeg", {0xFF, 0xD8, 0xFF}, ImageFormat::Jpeg},
      {"gif89a", bytes("GIF89a"), ImageFormat::Gif},
      {"gif87a", bytes("GIF87a"), ImageFormat::Gif},
      {"gif short", bytes("GIF89"), std::nullopt},
      {"bmp three", bytes("BMx"), ImageFormat::Bmp},
      {"three other", bytes("abc"), std::nullopt},
      {"tiff ii", bytes(std::string_view("II*\0", 4)), ImageFormat::Tiff},
      {"tiff mm", bytes(std::string_view("MM\0*", 4)), ImageFormat::Tiff},
      {"webp", bytes(std::string_view("RIFF\x10\0\0\0WEBP", 12)), ImageFormat::Webp},
      {"riff not webp", bytes(std::string_view("RIFF\x10\0\0\0WAVE", 12)), std::nullopt},
      {"heic", bytes(std::string_view("\0\0\0\x18" "ftypheic", 12)), ImageFormat::Heif},
      {"mif1", bytes(std::string_view("\0\0\0\x18" "ftypmif1", 12)), ImageFormat::Heif},
      {"avif", bytes(std::string_view("\0\0\0\x18" "ftypavif", 12)), std::nullopt},
      {"ftyp short", bytes(std::string_view("\0\0\0\x18" "ftyphei", 11)), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(image_format::sniff(c.data), c.want) << c.what;
}

TEST(Image, DimensionsTable) {
  struct Case {
    const char* what;
    Bytes data;
    std::optional<PixelSize> want;
  };
  Bytes png = png_header(640, 480);
  Bytes png_short(png.begin(), png.end() - 1);
  Bytes jpeg = jpeg_header();
  // 17 bytes keep the height but only the first byte of the width, so no size may be reported.
  Bytes jpeg_cut(jpeg.begin(), jpeg.begin() + 17);
  // A segment length pointing far past the end must simply run out.
  Bytes jpeg_runaway = {0xFF, 0xD8, 0xFF, 0xE0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};
  Bytes lossy = webp(' ', 30);
  // Read low byte first this is 0xC280; the low 14 bits are 0x0280 = 640, and the top two bits
  // must be masked off.
  lossy[26] = 0x80, lossy[27] = 0xC2;  // 640 | scale bits
  lossy[28] = 0xE0, lossy[29] = 0x01;  // 480
  Bytes lossless = webp('L', 25);
  // Width and height are stored minus one in 14 bits each, packed from byte 21. The four bytes end
  // at 24, exactly filling the 25-byte buffer.
  put_le32(lossless, 21, (639u) | (479u << 14));
  Bytes extended = webp('X', 30);
  // Each dimension is a 24-bit little-endian value minus one: 0x027F is 639 and, at byte 27,
  // 0x01DF is 479.
  extended[24] = 0x7F, extended[25] = 0x02;  // 639 → 640
  extended[27] = 0xDF, extended[28] = 0x01;  // 479 → 480
  // Width and height follow the signature low byte first, so 80 02 is 0x0280 = 640.
  Bytes gif = bytes("GIF89a\x80\x02\xE0\x01");
  Bytes bmp_short = bmp_header(1, 1);
  bmp_short.pop_back();
  // A negative BMP height marks row order, so its magnitude is wanted. INT32_MIN has no positive
  // 32-bit signed counterpart, hence the expected unsigned 2147483648. The huge PNG shows that
  // sizes are passed on as stored, without a cap.
  const Case cases[] = {
      {"png", png, PixelSize{640, 480}},
      {"png truncated", png_short, std::nullopt},
      {"png huge", png_header(0xFFFFFFFF, 0x80000000), PixelSize{0xFFFFFFFF, 0x80000000}},
      {"jpeg", jpeg, PixelSize{640, 480}},
      {"jpeg truncated before SOF", jpeg_cut, std::nullopt},
      {"jpeg runaway length", jpeg_runaway, std::nullopt},
      {"jpeg signature only", {0xFF, 0xD8, 0xFF}, std::nullopt},
      {"webp lossy", lossy, PixelSize{640, 480}},
      {"webp lossy short", webp(' ', 29), std::nullopt},
      {"webp lossless", lossless, PixelSize{640, 480}},
      {"webp lossless short", webp('L', 24), std::nullopt},
      {"webp extended", extended, PixelSize{640, 480}},
      {"webp unknown chunk", webp('Z', 40), std::nullopt},
      {"gif", gif, PixelSize{640, 480}},
      {"gif short", bytes("GIF89a\x80\x02\xE0"), std::nullopt},
      {"bmp", bmp_header(640, 480), PixelSize{640, 480}},
      {"bmp top-down", bmp_header(640, -480), PixelSize{640, 480}},
      {"bmp INT32_MIN", bmp_header(std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::min()),
       PixelSize{2147483648u, 2147483648u}},
      {"bmp short", bmp_short, std::nullopt},
      {"BM alone", bytes("BM"), std::nullopt},
      {"tiff carries none", bytes(std::string_view("II*\0\x08\0\0\0", 8)), std::nullopt},
      {"unknown", bytes("hello world!"), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(image_format::dimensions(c.data), c.want) << c.what;
}

TEST(Image, ExportPixelsClampsHostileSizes) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double w, h, scale;
    PixelSize want;
  };
  // Each side is multiplied by the scale and rounded up, so 10.2 × 2 = 20.4 gives 21 and 0.0001
  // still gives 1. Negative and NaN products become 0, and anything too large, infinity included,
  // stops at 4294967295. A NaN scale therefore zeroes both sides.
  const Case cases[] = {
      {10.2, 0, 2, {21, 0}},
      {100, 50, 1.5, {150, 75}},
      {-5, 3, 2, {0, 6}},
      {nan, 1, 1, {0, 1}},
      {1, 1, nan, {0, 0}},
      {inf, -inf, 1, {4294967295u, 0}},
      {1e300, 1, 1e300, {4294967295u, 4294967295u}},
      {4294967294.5, 0.0001, 1, {4294967295u, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(export_pixels(c.w, c.h, c.scale), c.want) << c.w << " " << c.h << " " << c.scale;
}

TEST(Image, ErrorTexts) {
  const std::pair<ImageError, std::string_view> images[] = {
      {ImageError::Undecodable, "the bytes are not a decodable image"},
      {ImageError::CannotEncode, "this backend cannot encode that format"},
      {ImageError::Unavailable, "image support is unavailable on this backend"},
      {ImageError::Released, "the image was released"},
  };
  for (auto [error, text] : images) EXPECT_EQ(image_error_message(error), text);
  EXPECT_EQ((ExportError{ExportError::Kind::Unavailable, {}, {}}).message(), "this export is unavailable on this backend");
  EXPECT_EQ((ExportError{ExportError::Kind::Empty, {}, {}}).message(), "the drawing has no size or the PDF has no pages");
  // TooLarge builds its text from the size and Failed from the detail string; the other two kinds
  // are given neither.
  EXPECT_EQ((ExportError{ExportError::Kind::TooLarge, {20000, 10000}, {}}).message(),
            "a 20000 × 10000 pixel bitmap is too large to render");
  EXPECT_EQ((ExportError{ExportError::Kind::Failed, {}, "no surface"}).message(), "rendering failed: no surface");
}

TEST(Image, SourcesCompareByContent) {
  // The byte lists are built separately on each side, so comparing addresses would not make them
  // equal.
  EXPECT_EQ(ImageSource::bytes({1, 2, 3}), ImageSource::bytes({1, 2, 3}));
  EXPECT_NE(ImageSource::bytes({1, 2, 3}), ImageSource::bytes({1, 2}));
  EXPECT_EQ(ImageSource::named("paris"), ImageSource::named("paris"));
  EXPECT_NE(ImageSource::named("paris"), ImageSource::decoded({1}));
}

}  // namespace
}  // namespace qiv_spec
