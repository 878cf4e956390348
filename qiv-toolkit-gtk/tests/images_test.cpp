// The bitmap table (decode, admission limits, encode with a maximum size, metadata), canvas
// painting, off-screen bitmaps and PDF documents.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <iterator>
#include <sstream>

#include "image_views.hpp"
#include "paint.hpp"
#include "support/allocation_watch.hpp"
#include "support/harness.hpp"

namespace qiv_toolkit_gtk::testing {
namespace {

using qiv_spec::BitmapId;
using qiv_spec::ImageError;
namespace ev = qiv_spec::ev;

// An opaque picture that still has an alpha channel, so a decode reports has_alpha. The options
// are passed to gdk-pixbuf's PNG saver as key and value pairs, for example x-dpi.
qiv_spec::SharedBytes png_of(int width, int height, std::vector<std::pair<const char*, const char*>> options = {}) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
  gdk_pixbuf_fill(pixbuf, 0x336699ff);
  std::vector<char*> keys, values;
  for (auto& [k, v] : options) {
    keys.push_back(const_cast<char*>(k));
    values.push_back(const_cast<char*>(v));
  }
  // gdk-pixbuf takes the options as two parallel arrays and finds their end by the null pointer,
  // so both need one even when there are no options.
  keys.push_back(nullptr);
  values.push_back(nullptr);
  gchar* buffer = nullptr;
  gsize size = 0;
  EXPECT_TRUE(gdk_pixbuf_save_to_bufferv(pixbuf, &buffer, &size, "png", keys.data(), values.data(), nullptr));
  g_object_unref(pixbuf);
  // The bytes are copied into shared storage because the buffer belongs to GLib and is freed with
  // g_free below.
  auto bytes = std::make_shared<qiv_spec::Bytes>(reinterpret_cast<std::uint8_t*>(buffer),
                                                 reinterpret_cast<std::uint8_t*>(buffer) + size);
  g_free(buffer);
  return bytes;
}

// The RGBA of a pixel of encoded bytes, alpha 255 when the picture has none.
std::uint32_t rgba_at(const qiv_spec::Bytes& bytes, int x, int y) {
  // Lets gdk-pixbuf detect the format, so it reads whatever an encode returned. It checks no
  // errors: the bytes must decode, and x and y must lie inside the picture.
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr);
  gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* p = gdk_pixbuf_loader_get_pixbuf(loader);
  const guchar* px = gdk_pixbuf_read_pixels(p) + y * gdk_pixbuf_get_rowstride(p) + x * gdk_pixbuf_get_n_channels(p);
  std::uint32_t a = gdk_pixbuf_get_has_alpha(p) ? px[3] : 255;
  // Packed as 0xRRGGBBAA, so 0x336699ff is opaque and pixel_at, which shifts out the alpha, gives
  // 0x336699. The value is taken before the loader is released, because the loader owns the
  // pixels.
  std::uint32_t rgba = (std::uint32_t(px[0]) << 24) | (std::uint32_t(px[1]) << 16) | (std::uint32_t(px[2]) << 8) | a;
  g_object_unref(loader);
  return rgba;
}
std::uint32_t pixel_at(const qiv_spec::Bytes& bytes, int x, int y) { return rgba_at(bytes, x, y) >> 8; }
std::uint32_t alpha_at(const qiv_spec::Bytes& bytes, int x, int y) { return rgba_at(bytes, x, y) & 0xff; }

class GtkImages : public GtkTest {
 protected:
  // Clears the log first, so events from earlier calls are gone and the one answer found belongs
  // to this request. The picture is stored under `id`, which later encode and image_info calls
  // use.
  ev::ImageDecoded decode(qiv_spec::SharedBytes bytes, std::uint64_t id = 1) {
    log->events.clear();
    gtk->decode_image(77, BitmapId{id}, std::move(bytes));
    EXPECT_EQ(log->count<ev::ImageDecoded>(), 0u);  // decoded on the pool, answered later
    EXPECT_TRUE(pump_gtk_until([&] { return log->count<ev::ImageDecoded>() > 0; }));
    auto all = log->all<ev::ImageDecoded>();
    EXPECT_EQ(all.size(), 1u);
    // The expectations above do not stop the helper, so an empty log yields a default event
    // instead of an index past the end.
    return all.empty() ? ev::ImageDecoded{} : all[0];
  }
  // Unlike decode, this does not pump the main loop: the answer has to be in the log by the time
  // encode_image returns.
  ev::ImageEncoded encode(std::uint64_t id, qiv_spec::EncodeOptions options) {
    log->events.clear();
    gtk->encode_image(78, BitmapId{id}, options);
    auto all = log->all<ev::ImageEncoded>();
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? ev::ImageEncoded{} : all[0];
  }
};

// The order matters for bitmap 5. Before its decode it counts as released, after it only the
// format stands in the way of the WebP encode, and after release_image it is unknown again to both
// encode and image_info.
TEST_F(GtkImages, FailuresCarryTheirTexts) {
  auto garbage = decode(std::make_shared<qiv_spec::Bytes>(qiv_spec::Bytes{'n', 'o', 'p', 'e'}));
  ASSERT_FALSE(garbage.result.has_value());
  EXPECT_EQ(qiv_spec::image_error_message(garbage.result.error()), "the bytes are not a decodable image");
  EXPECT_EQ(qiv_spec::image_error_message(encode(5, {}).result.error()), "the image was released");
  ASSERT_TRUE(decode(png_of(4, 3), 5).result.has_value());
  qiv_spec::EncodeOptions webp;
  webp.format = qiv_spec::ImageFormat::Webp;
  EXPECT_EQ(qiv_spec::image_error_message(encode(5, webp).result.error()), "this backend cannot encode that format");
  gtk->release_image(BitmapId{5});
  EXPECT_EQ(encode(5, {}).result.error(), ImageError::Released);
  EXPECT_EQ(gtk->image_info(BitmapId{5}), std::nullopt);
}

TEST_F(GtkImages, DecodedBitmapsReportSizeFormatAndAlpha) {
  auto decoded = decode(png_of(4, 3));
  ASSERT_TRUE(decoded.result.has_value());
  EXPECT_EQ(decoded.request, 77u);
  EXPECT_EQ(decoded.result->pixels, (qiv_spec::PixelSize{4, 3}));
  EXPECT_EQ(decoded.result->format, qiv_spec::ImageFormat::Png);
  EXPECT_TRUE(decoded.result->has_alpha);
  EXPECT_EQ(gtk->image_info(BitmapId{1}), *decoded.result);
}

// Both limits apply and the aspect ratio stays: 4000 x 3000 within 1000 x 1000 is scaled by the
// smaller of 0.25 and 0.33, giving 1000 x 750.
TEST_F(GtkImages, EncodingShrinksToTheMaximumButNeverEnlarges) {
  ASSERT_TRUE(decode(png_of(4000, 3000), 2).result.has_value());
  qiv_spec::EncodeOptions options;
  options.max_width = 1000;
  options.max_height = 1000;
  auto shrunk = encode(2, options);
  ASSERT_TRUE(shrunk.result.has_value());
  // Bitmap 3 now holds the shrunk picture. The steps below start either from it or from the
  // full-size bitmap 2, so the ids must not be swapped.
  auto back = decode(std::make_shared<qiv_spec::Bytes>(*shrunk.result), 3);
  ASSERT_TRUE(back.result.has_value());
  EXPECT_EQ(back.result->pixels, (qiv_spec::PixelSize{1000, 750}));

  // Limits above the picture's own size leave it alone: bitmap 3 stays 1000 x 750.
  options.max_width = 5000;
  options.max_height = 5000;
  auto same = decode(std::make_shared<qiv_spec::Bytes>(*encode(3, options).result), 4);
  EXPECT_EQ(same.result->pixels, (qiv_spec::PixelSize{1000, 750}));
  // Our own GIF writer takes the same route.
  options.max_width = 1000;
  options.max_height = 1000;
  options.format = qiv_spec::ImageFormat::Gif;
  auto gif = decode(std::make_shared<qiv_spec::Bytes>(*encode(2, options).result), 5);
  ASSERT_TRUE(gif.result.has_value());
  EXPECT_EQ(gif.result->format, qiv_spec::ImageFormat::Gif);
  EXPECT_EQ(gif.result->pixels, (qiv_spec::PixelSize{1000, 750}));
  options = {};
  options.format = qiv_spec::ImageFormat::Jpeg;
  options.quality = 0.5;
  auto jpeg = encode(3, options);
  ASSERT_TRUE(jpeg.result.has_value());
  EXPECT_EQ(qiv_spec::image_format::sniff(*jpeg.result), qiv_spec::ImageFormat::Jpeg);
}

// One source, bitmap 30, is encoded to every format in the list. Each result is decoded into
// bitmap 31 and encoded once more with default options, so that its pixels can be read.
TEST_F(GtkImages, EveryListedFormatEncodesAndReadsBack) {
  using F = qiv_spec::ImageFormat;
  ASSERT_EQ(gtk->encode_formats(), (std::vector<F>{F::Png, F::Jpeg, F::Tiff, F::Bmp, F::Gif}));
  // The left half is transparent red: formats without alpha (JPEG, BMP) show it as white.
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 6, 4);
  gdk_pixbuf_fill(pixbuf, 0x336699ff);
  // A sub-pixbuf shares its parent's memory, so filling it changes columns 0 to 2 of the 6 x 4
  // picture and leaves columns 3 to 5 opaque.
  GdkPixbuf* left = gdk_pixbuf_new_subpixbuf(pixbuf, 0, 0, 3, 4);
  gdk_pixbuf_fill(left, 0xcc000000);
  g_object_unref(left);
  gchar* buffer = nullptr;
  gsize size = 0;
  ASSERT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr));
  g_object_unref(pixbuf);
  ASSERT_TRUE(decode(std::make_shared<qiv_spec::Bytes>(buffer, buffer + size), 30).result.has_value());
  g_free(buffer);
  for (F format : gtk->encode_formats()) {
    SCOPED_TRACE(std::string(qiv_spec::image_format_name(format)));
    qiv_spec::EncodeOptions options;
    options.format = format;
    auto encoded = encode(30, options);
    ASSERT_TRUE(encoded.result.has_value());
    EXPECT_EQ(qiv_spec::image_format::sniff(*encoded.result), format);
    auto back = decode(std::make_shared<qiv_spec::Bytes>(*encoded.result), 31);
    ASSERT_TRUE(back.result.has_value());
    EXPECT_EQ(back.result->pixels, (qiv_spec::PixelSize{6, 4}));
    EXPECT_EQ(back.result->format, format);
    // The opaque half keeps its colour (JPEG within its loss).
    auto bytes = encode(31, {}).result;
    ASSERT_TRUE(bytes.has_value());
    // Pairs of a column and the colour wanted there. Column 5 lies in the opaque half and is
    // checked for every format; column 1 lies in the transparent half and is checked only where
    // alpha had to be flattened onto white.
    std::vector<std::pair<int, std::uint32_t>> expected = {{5, 0x336699}};
    if (format == F::Jpeg || format == F::Bmp) expected.emplace_back(1, 0xffffff);
    for (auto [x, want] : expected) {
      // The shifts take red, green and blue in turn. JPEG may differ by up to 12 per channel,
      // while the other formats must match exactly.
      std::uint32_t rgb = pixel_at(*bytes, x, 2);
      for (int shift : {16, 8, 0})
        EXPECT_NEAR(int((rgb >> shift) & 0xff), int((want >> shift) & 0xff), format == F::Jpeg ? 12 : 0)
            << "x " << x << " shift " << shift;
    }
  }
  // Transparency survives where the format has it.
  for (F format : {F::Png, F::Tiff, F::Gif}) {
    qiv_spec::EncodeOptions options;
    options.format = format;
    // Bitmap 32 is decoded anew for each format, then sampled at column 1, which must be fully
    // transparent, and column 4, which must be fully opaque.
    ASSERT_TRUE(decode(std::make_shared<qiv_spec::Bytes>(*encode(30, options).result), 32).result.has_value());
    EXPECT_TRUE(gtk->image_info(BitmapId{32})->has_alpha) << qiv_spec::image_format_name(format);
    EXPECT_EQ(alpha_at(*encode(32, {}).result, 1, 1), 0) << qiv_spec::image_format_name(format);
    EXPECT_EQ(alpha_at(*encode(32, {}).result, 4, 1), 255) << qiv_spec::image_format_name(format);
  }
}

// ---- headers that declare a size

using Bytes = qiv_spec::Bytes;
using qiv_spec::PixelSize;

// Appends the low n bytes of v, least significant first: 16385 is 0x4001, so two bytes come out as
// 01 40. Higher bytes are dropped silently, so v has to fit in n bytes.
void put_le(Bytes& b, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// The same with the most significant byte first: 16385 in two bytes comes out as 40 01.
void put_be(Bytes& b, std::uint64_t v, int n) {
  for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// A literal passed here ends at its first zero byte, so header parts that contain zeros are
// appended as byte lists instead.
Bytes text_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// The signature and an IHDR chunk for 8-bit RGBA, 33 bytes in all. The last four bytes stand where
// the checksum goes and are plain zeros, and no image data follows.
Bytes png_header(std::uint32_t w, std::uint32_t h) {
  Bytes b = text_bytes("\x89PNG\r\n\x1A\n");
  put_be(b, 13, 4);
  b.insert(b.end(), {'I', 'H', 'D', 'R'});
  put_be(b, w, 4), put_be(b, h, 4);
  b.insert(b.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0});
  return b;
}
// A JFIF segment followed by a baseline frame header with three components. The frame header
// stores the height before the width, each in 16 bits.
Bytes jpeg_header(std::uint32_t w, std::uint32_t h) {
  Bytes b = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0,
             0xFF, 0xC0, 0, 17, 8};
  put_be(b, h, 2), put_be(b, w, 2);
  b.insert(b.end(), {3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1});
  return b;
}
// The logical screen carries the size while the single frame stays 1 x 1, the reverse of
// gif_frame. A reader that looked at only one of the two places would miss one of these inputs.
Bytes gif_header(std::uint32_t w, std::uint32_t h) {
  Bytes b = text_bytes("GIF89a");
  put_le(b, w, 2), put_le(b, h, 2);
  b.insert(b.end(), {0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF});
  b.insert(b.end(), {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x4C, 0x01, 0, 0x3B});
  return b;
}
// A one-pixel logical screen whose only frame has the size.
Bytes gif_frame(std::uint32_t w, std::uint32_t h) {
  Bytes b = text_bytes("GIF89a");
  // The screen is 1 x 1, with a two-colour table. 0x2C starts the frame, and its size comes after
  // four bytes of position.
  b.insert(b.end(), {1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x2C, 0, 0, 0, 0});
  put_le(b, w, 2), put_le(b, h, 2);
  b.insert(b.end(), {0, 2, 2, 0x4C, 0x01, 0, 0x3B});
  return b;
}
// The Windows info header (40 bytes) keeps each side in 32 bits, the OS/2 one (12) in 16.
Bytes bmp_with_header(std::uint32_t header, std::uint32_t w, std::uint32_t h) {
  const int side = header == 12 ? 2 : 4;
  Bytes b = text_bytes("BM");
  // File size, reserved field and pixel offset. With the 40-byte header the pixels start at 54 and
  // the file is 118 bytes long; with the 12-byte one these are 26 and 90.
  put_le(b, 14 + header + 64, 4), put_le(b, 0, 4), put_le(b, 14 + header, 4);
  put_le(b, header, 4), put_le(b, w, side), put_le(b, h, side), put_le(b, 1, 2), put_le(b, 24, 2);
  // The zeros fill the rest of the 40-byte header, where compression 0 means none, and add 64
  // bytes of image data.
  b.resize(14 + header + 64, 0);
  return b;
}
Bytes bmp_header(std::uint32_t w, std::uint32_t h) { return bmp_with_header(40, w, h); }
Bytes bmp_core_header(std::uint32_t w, std::uint32_t h) { return bmp_with_header(12, w, h); }
// The extended header stores each side minus one in 24 bits, so 16385 is written as 16384, and a
// side of 0 would wrap. The RIFF size of 22 covers the WEBP tag (4), the chunk header (8) and its
// data (10).
Bytes webp_header(std::uint32_t w, std::uint32_t h) {
  Bytes b = text_bytes("RIFF");
  put_le(b, 22, 4);
  b.insert(b.end(), {'W', 'E', 'B', 'P', 'V', 'P', '8', 'X'});
  put_le(b, 10, 4), put_le(b, 0, 4), put_le(b, w - 1, 3), put_le(b, h - 1, 3);
  return b;
}
// ImageWidth and ImageLength as LONGs, then a strip of the declared size that is not there.
Bytes tiff_header(std::uint32_t w, std::uint32_t h, bool little) {
  // One writer for both byte orders, so the little-endian and big-endian files differ only in how
  // their numbers are stored.
  auto put = [little](Bytes& b, std::uint64_t v, int n) { little ? put_le(b, v, n) : put_be(b, v, n); };
  Bytes b = little ? Bytes{'I', 'I', 42, 0} : Bytes{'M', 'M', 0, 42};
  put(b, 8, 4);
  // Tag, type and value, in the ascending tag order TIFF requires; type 3 is a 16-bit SHORT and
  // type 4 a 32-bit LONG. The strip length w * h is computed in 32 bits, which 16000 x 16000 =
  // 256,000,000 still fits.
  const std::uint32_t entries[][3] = {{256, 4, w}, {257, 4, h}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1},
                                      {273, 4, 200}, {277, 3, 1}, {278, 4, h}, {279, 4, w * h}};
  put(b, std::size(entries), 2);
  for (auto [tag, type, value] : entries) {
    put(b, tag, 2), put(b, type, 2), put(b, 1, 4);
    // A SHORT sits in the first two of the four value bytes in either byte order. Written as one
    // four-byte number, a big-endian value would land in the wrong half.
    if (type == 3) put(b, value, 2), put(b, 0, 2);
    else put(b, value, 4);
  }
  put(b, 0, 4);
  // The directory ends at byte 122 (8 + 2 + 9 * 12 + 4). Padding to 300 puts the strip offset of
  // 200 inside the file, with only 100 bytes behind it.
  b.resize(300, 0);
  return b;
}
// The comment line between the magic number and the size makes the header reader skip comments
// before it finds the numbers.
Bytes pnm_header(std::uint32_t w, std::uint32_t h) {
  return text_bytes("P6\n# a comment\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n");
}
// Uncompressed true colour, 24 bits per pixel, with no colour map. TGA has no signature, so the
// fields themselves are all a reader has to recognise it by.
Bytes tga_header(std::uint32_t w, std::uint32_t h) {
  Bytes b = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  put_le(b, w, 2), put_le(b, h, 2);
  b.insert(b.end(), {24, 0});
  return b;
}
// An Apple icon whose 512-pixel element holds the picture (its loader decodes it with a nested
// loader of any format).
Bytes icns_holding(const Bytes& picture) {
  // Both lengths include their own 8-byte headers: the file's is 8 + 8 + the picture, the
  // element's is 8 + the picture.
  Bytes b = text_bytes("icns");
  put_be(b, 16 + picture.size(), 4);
  b.insert(b.end(), {'i', 'c', '0', '9'});
  put_be(b, 8 + picture.size(), 4);
  b.insert(b.end(), picture.begin(), picture.end());
  return b;
}
Bytes svg_of(std::uint32_t w, std::uint32_t h) {
  return text_bytes("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(w) + "\" height=\"" +
                    std::to_string(h) + "\"><rect width=\"10\" height=\"10\" fill=\"#336699\"/></svg>");
}

// Which loaders gdk-pixbuf has depends on the machine, so the tests ask before they expect a
// format to be read.
bool has_loader(std::string_view name) {
  bool found = false;
  GSList* formats = gdk_pixbuf_get_formats();
  for (GSList* l = formats; l; l = l->next) {
    gchar* n = gdk_pixbuf_format_get_name(static_cast<GdkPixbufFormat*>(l->data));
    found = found || name == n;
    g_free(n);
  }
  // Only the list nodes are freed, since the formats belong to gdk-pixbuf. The names are copies
  // and are freed one by one above.
  g_slist_free(formats);
  return found;
}

// `loader` is gdk-pixbuf's name for the format. It is compared with what declared_image reports
// and looked up in has_loader, so it has to match exactly.
struct HeaderFormat {
  const char* loader;
  Bytes (*header)(std::uint32_t, std::uint32_t);
};
// A loader appears twice where the size can stand in two places or two encodings: GIF screen and
// frame, the two BMP headers, the two TIFF byte orders. The captureless lambdas convert to the
// plain function pointer that the table holds.
const HeaderFormat kHeaderFormats[] = {
    {"png", png_header},
    {"jpeg", jpeg_header},
    {"gif", gif_header},
    {"gif", gif_frame},
    {"bmp", bmp_header},
    {"bmp", bmp_core_header},
    {"webp", webp_header},
    {"tiff", [](std::uint32_t w, std::uint32_t h) { return tiff_header(w, h, true); }},
    {"tiff", [](std::uint32_t w, std::uint32_t h) { return tiff_header(w, h, false); }},
    {"pnm", pnm_header},
    {"tga", tga_header},
    {"icns", [](std::uint32_t w, std::uint32_t h) { return icns_holding(png_header(w, h)); }},
};

// There are two limits: 16384 pixels on a side and 67,108,864 in all, which is both 16384 * 4096
// and 8192 * 8192. 8193 x 8192 breaks only the second one.
TEST_F(GtkImages, EveryReadHeaderIsCheckedAgainstTheLimitsBeforeLoading) {
  EXPECT_TRUE(image_admitted(16384, 4096));
  EXPECT_FALSE(image_admitted(16385, 1));
  EXPECT_FALSE(image_admitted(1, 16385));
  EXPECT_TRUE(image_admitted(8192, 8192));
  EXPECT_FALSE(image_admitted(8193, 8192));
  for (std::size_t row = 0; row < std::size(kHeaderFormats); ++row) {
    const auto& format = kHeaderFormats[row];
    // One size past the side limit, one with allowed sides but 81,000,000 pixels, and one exactly
    // at the side limit.
    for (PixelSize size : {PixelSize{16385, 1}, PixelSize{9000, 9000}, PixelSize{16384, 1}}) {
      SCOPED_TRACE(::testing::Message() << "row " << row << " (" << format.loader << ") " << size.width << " × "
                                      << size.height);
      const Bytes bytes = format.header(size.width, size.height);
      auto declared = declared_image(bytes);
      if (!has_loader(format.loader)) {
        EXPECT_EQ(declared.has_value(), false) << "no loader here: refused whatever it declares";
      } else {
        ASSERT_TRUE(declared.has_value());
        EXPECT_EQ(declared->loader, format.loader);
        EXPECT_EQ(declared->size, size);
      }
      // Admitted sizes stop here: these are mere headers without the pixels they declare, so only
      // the refusals are worth decoding.
      if (image_admitted(size.width, size.height)) continue;
      auto refused = decode(std::make_shared<Bytes>(bytes), 6);
      ASSERT_FALSE(refused.result.has_value());
      EXPECT_EQ(qiv_spec::image_error_message(refused.result.error()), "the bytes are not a decodable image");
      // A refused decode must leave nothing behind under its id.
      EXPECT_EQ(gtk->image_info(BitmapId{6}), std::nullopt);
    }
  }
}

// Real files of each format that a loader here decodes, at the largest admitted width and one
// past it.
Bytes saved_as(const char* type, int w, int h) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h);
  gdk_pixbuf_fill(pixbuf, 0x336699ff);
  gchar* buffer = nullptr;
  gsize size = 0;
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, nullptr, nullptr)) << type;
  g_object_unref(pixbuf);
  Bytes out(buffer, buffer + size);
  g_free(buffer);
  return out;
}

TEST_F(GtkImages, RealFilesAtTheLimitDecodeAndOnePastItAreRefused) {
  // Turns a bare PNM or TGA header into a whole file by appending three raw bytes per pixel:
  // 49,152 for a 16384 x 1 picture.
  auto pixels = [](Bytes b, std::uint32_t w, std::uint32_t h) {
    b.resize(b.size() + std::size_t{w} * h * 3, 0x40);
    return b;
  };
  std::uint64_t id = 60;
  // The same six formats at both widths. Because the files are complete, the one extra pixel is
  // what separates success from refusal.
  for (std::uint32_t w : {16384u, 16385u}) {
    const std::pair<const char*, Bytes> files[] = {
        {"png", saved_as("png", static_cast<int>(w), 1)},   {"jpeg", saved_as("jpeg", static_cast<int>(w), 1)},
        {"bmp", saved_as("bmp", static_cast<int>(w), 1)},   {"tiff", saved_as("tiff", static_cast<int>(w), 1)},
        {"pnm", pixels(pnm_header(w, 1), w, 1)},            {"tga", pixels(tga_header(w, 1), w, 1)},
    };
    for (const auto& [what, file] : files) {
      SCOPED_TRACE(::testing::Message() << what << " " << w << " × 1");
      auto decoded = decode(std::make_shared<Bytes>(file), id++);
      if (w == 16384) {
        ASSERT_TRUE(decoded.result.has_value());
        EXPECT_EQ(decoded.result->pixels, (PixelSize{16384, 1}));
      } else {
        ASSERT_FALSE(decoded.result.has_value());
        EXPECT_EQ(decoded.result.error(), ImageError::Undecodable);
      }
    }
  }
}

TEST_F(GtkImages, IconsAndSvgAreReadAndHeadersWeDoNotReadAreRefused) {
  // Icons: the directory's largest entry; an animated cursor's frames are icons.
  Bytes ico = saved_as("ico", 16, 16);
  auto declared = declared_image(ico);
  ASSERT_TRUE(declared.has_value());
  EXPECT_EQ(declared->loader, "ico");
  EXPECT_EQ(declared->size, (PixelSize{16, 16}));
  EXPECT_TRUE(decode(std::make_shared<Bytes>(ico), 70).result.has_value());
  Bytes ani = text_bytes("RIFF");
  // The RIFF size counts everything after it: the ACON tag (4), the anih chunk (8 + 36), the LIST
  // header (8), its fram tag (4), the icon chunk header (8) and the icon itself.
  put_le(ani, 4 + 8 + 36 + 8 + 4 + 8 + ico.size(), 4);
  ani.insert(ani.end(), {'A', 'C', 'O', 'N', 'a', 'n', 'i', 'h', 36, 0, 0, 0});
  // Nine 32-bit values make up the 36 bytes that the anih chunk announced.
  for (std::uint32_t v : {36u, 1u, 1u, 16u, 16u, 32u, 1u, 10u, 1u}) put_le(ani, v, 4);
  ani.insert(ani.end(), {'L', 'I', 'S', 'T'});
  put_le(ani, 4 + 8 + ico.size(), 4);
  ani.insert(ani.end(), {'f', 'r', 'a', 'm', 'i', 'c', 'o', 'n'});
  put_le(ani, ico.size(), 4);
  ani.insert(ani.end(), ico.begin(), ico.end());
  declared = declared_image(ani);
  ASSERT_TRUE(declared.has_value());
  EXPECT_EQ(declared->loader, "ani");
  EXPECT_EQ(declared->size, (PixelSize{16, 16}));
  EXPECT_TRUE(decode(std::make_shared<Bytes>(ani), 71).result.has_value());
  Bytes broken_frame = ani;
  // The icon is the tail of the file, so this is the third byte of its directory, the low byte of
  // the type: 1 means icon and 2 cursor. The animation around it stays well formed, so the refusal
  // has to come from looking into the frame.
  broken_frame[broken_frame.size() - ico.size() + 2] = 7;  // not an icon's directory
  EXPECT_EQ(declared_image(broken_frame), std::nullopt);

  // An icon element holding a picture of another format is refused: its nested loader would
  // allocate whatever that picture declares.
  EXPECT_EQ(declared_image(icns_holding(tiff_header(16000, 16000, true))), std::nullopt);
  // The counterpart to the refusal above: a PNG in the same element is accepted, and the bitmap
  // gets the PNG's own 256 x 256, not the 512 the element stands for.
  Bytes small_png = saved_as("png", 256, 256);
  auto icns = decode(std::make_shared<Bytes>(icns_holding(small_png)), 72);
  ASSERT_TRUE(icns.result.has_value());
  EXPECT_EQ(icns.result->pixels, (PixelSize{256, 256}));

  // SVG scales, so its size is checked when the loader reports it.
  declared = declared_image(svg_of(30, 20));
  ASSERT_TRUE(declared.has_value());
  EXPECT_EQ(declared->loader, "svg");
  EXPECT_EQ(declared->size, std::nullopt);
  auto svg = decode(std::make_shared<Bytes>(svg_of(30, 20)), 73);
  ASSERT_TRUE(svg.result.has_value());
  EXPECT_EQ(svg.result->pixels, (PixelSize{30, 20}));
  // declared_image gives no size for SVG, so these two are turned away during the decode, with the
  // same error text as the other refusals.
  for (PixelSize size : {PixelSize{16385, 1}, PixelSize{9000, 9000}}) {
    auto refused = decode(std::make_shared<Bytes>(svg_of(size.width, size.height)), 74);
    ASSERT_FALSE(refused.result.has_value());
    EXPECT_EQ(qiv_spec::image_error_message(refused.result.error()), "the bytes are not a decodable image");
  }

  // XPM (its header also sizes a colour table) and the formats gdk-pixbuf does not recognise
  // from bytes are refused, small as they are; gdk-pixbuf's own pick would decode the XPM.
  const Bytes xpm = text_bytes("/* XPM */\nstatic char *x[] = {\n\"2 1 1 1\",\n\". c #336699\",\n\"..\"\n};\n");
  // The control for what follows: gdk-pixbuf itself accepts this text, so the refusal below cannot
  // be blamed on a malformed sample.
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  gdk_pixbuf_loader_write(loader, xpm.data(), xpm.size(), nullptr);
  EXPECT_TRUE(gdk_pixbuf_loader_close(loader, nullptr));
  g_object_unref(loader);
  const Bytes xbm = text_bytes("#define x_width 2\n#define x_height 1\nstatic unsigned char x_bits[] = { 0x01 };\n");
  for (const Bytes* refused : {&xpm, &xbm}) {
    EXPECT_EQ(declared_image(*refused), std::nullopt);
    EXPECT_FALSE(decode(std::make_shared<Bytes>(*refused), 75).result.has_value());
  }
}

TEST_F(GtkImages, RefusedHeadersAllocateNothingLarge) {
  if (!allocation_watch_available()) GTEST_SKIP() << "the allocator cannot be watched in sanitizer builds";
  {
    // The watch sees the loaders' pixel buffers: a real 2048 × 1024 picture takes 8 MB.
    auto png = png_of(2048, 1024);
    // The PNG is made before the watch exists, because building it takes a buffer of the same 8
    // MB. What is measured then comes from the decode: 2048 * 1024 * 4 bytes is exactly 8 << 20.
    AllocationWatch watch;
    ASSERT_TRUE(decode(png, 80).result.has_value());
    EXPECT_GE(watch.largest(), std::size_t{8} << 20);
  }
  // Each of these made gdk-pixbuf allocate hundreds of megabytes (976 MB for the TIFF) when
  // handed over as they are.
  const std::pair<const char*, Bytes> hostile[] = {
      {"tiff little-endian", tiff_header(16000, 16000, true)},
      {"tiff big-endian", tiff_header(16000, 16000, false)},
      {"gif frame beyond its screen", gif_frame(16000, 16000)},
      {"icns holding a tiff", icns_holding(tiff_header(16000, 16000, true))},
      {"svg", svg_of(16000, 16000)},
      {"xpm colour table", text_bytes("/* XPM */\nstatic char *x[] = {\n\"2 1 50000000 1\",\n\". c #336699\",\n\"..\"\n};\n")},
  };
  for (const auto& [what, bytes] : hostile) {
    // A new watch for each picture, so one large allocation is charged to the input that caused
    // it. The bound of 4 MB is half of what the control above must reach.
    AllocationWatch watch;
    EXPECT_FALSE(decode(std::make_shared<Bytes>(bytes), 81).result.has_value()) << what;
    EXPECT_LT(watch.largest(), std::size_t{4} << 20) << what;
  }
  // An image view shown from the same bytes goes through the same admission.
  auto box = make("qiv.container");
  show(box, qiv_geometry::Rect::from_xywh(0, 0, 400, 400));
  for (const auto& [what, bytes] : hostile) {
    AllocationWatch watch;
    auto image = make("qiv.image", qiv_spec::Props::of(qiv_spec::props::ImagePatch{.source = qiv_spec::ImageSource::bytes(bytes)}));
    gtk->insert(box, image, 0);
    gtk->set_frame(image, qiv_geometry::Rect::from_xywh(0, 0, 400, 400), nullptr);
    // Holds at once when no load was started, and otherwise waits for the pool, so the empty view
    // below is a final result and not one still pending.
    EXPECT_TRUE(pump_gtk_until([&] { return image_loads_in_flight(*gtk) == 0; }));
    EXPECT_EQ(gtk_picture_get_paintable(GTK_PICTURE(image.get())), nullptr) << what;
    EXPECT_LT(watch.largest(), std::size_t{4} << 20) << what;
    // The view goes before the next input, so each round begins with an empty container.
    gtk->release(std::move(image));
  }
}

// PNG stores the resolution in whole pixels per metre. 144 dpi is about 5669.3, so rounding shifts
// the value read back slightly and the test allows 0.5. For the same reason 72 dpi does not come
// back as exactly 72, yet it must count as 72.
TEST_F(GtkImages, ResolutionIsReportedOnlyWhenNot72) {
  decode(png_of(2, 2, {{"x-dpi", "144"}, {"y-dpi", "144"}}), 8);
  auto props = gtk->image_properties(BitmapId{8});
  ASSERT_TRUE(props.has_value());
  ASSERT_TRUE(props->dpi.has_value());
  EXPECT_NEAR(*props->dpi, 144, 0.5);
  decode(png_of(2, 2, {{"x-dpi", "72"}, {"y-dpi", "72"}}), 9);
  EXPECT_EQ(gtk->image_properties(BitmapId{9})->dpi, std::nullopt);
  // A bitmap that does not exist has no properties at all, unlike bitmap 9, which has properties
  // without a resolution.
  EXPECT_EQ(gtk->image_properties(BitmapId{99}), std::nullopt);
}

// A little-endian EXIF block: Orientation 6 in IFD0, DateTimeOriginal in the Exif IFD.
qiv_spec::Bytes exif_block() {
  // The offsets are written by hand and must follow any change of layout: IFD0 takes 2 + 2 * 12 +
  // 4 = 30 bytes from 8, so the Exif IFD is at 38; that one takes 18, so the date is at 56 and the
  // block ends at 76.
  qiv_spec::Bytes b = {'I', 'I', 42, 0, 8, 0, 0, 0,                    // header, IFD0 at 8
                       2, 0,                                             // two entries
                       0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0,         // Orientation SHORT 6
                       0x69, 0x87, 4, 0, 1, 0, 0, 0, 38, 0, 0, 0,        // Exif IFD at 38
                       0, 0, 0, 0,                                       // no next IFD
                       1, 0,                                             // one entry
                       0x03, 0x90, 2, 0, 20, 0, 0, 0, 56, 0, 0, 0,       // DateTimeOriginal at 56
                       0, 0, 0, 0};
  // The explicit length keeps the terminating zero, which EXIF counts: 19 characters and the zero
  // make the 20 that the entry declares.
  std::string_view date("2024:05:01 09:59:58\0", 20);
  b.insert(b.end(), date.begin(), date.end());
  return b;
}

// The CRC-32 that PNG uses, computed bit by bit: it starts from all ones, shifts right and is
// inverted at the end. Inside this namespace it hides zlib's function of the same name.
std::uint32_t crc32(const std::uint8_t* data, std::size_t n) {
  std::uint32_t c = 0xFFFFFFFF;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= data[i];
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320 ^ (c >> 1) : c >> 1;
  }
  return ~c;
}

// A 5 x 3 picture without alpha in the given format. The TIFF expectations below depend on these
// sizes and on the three 8-bit channels.
qiv_spec::Bytes saved(const char* type, std::vector<std::pair<const char*, const char*>> options = {}) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 5, 3);
  gdk_pixbuf_fill(pixbuf, 0x336699ff);
  std::vector<char*> keys, values;
  for (auto& [k, v] : options) keys.push_back(const_cast<char*>(k)), values.push_back(const_cast<char*>(v));
  keys.push_back(nullptr), values.push_back(nullptr);
  gchar* buffer = nullptr;
  gsize size = 0;
  EXPECT_TRUE(gdk_pixbuf_save_to_bufferv(pixbuf, &buffer, &size, type, keys.data(), values.data(), nullptr));
  g_object_unref(pixbuf);
  qiv_spec::Bytes out(buffer, buffer + size);
  g_free(buffer);
  return out;
}

TEST_F(GtkImages, ExifEntriesAreReadFromTheFile) {
  const qiv_spec::Bytes block = exif_block();
  // JPEG: an APP1 segment right after the start of image.
  qiv_spec::Bytes jpeg = saved("jpeg");
  qiv_spec::Bytes app1 = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  app1.insert(app1.end(), block.begin(), block.end());
  // The length counts itself but not the two marker bytes. With the 76-byte block the segment is
  // 86 bytes long and declares 84, written high byte first.
  app1[2] = static_cast<std::uint8_t>((app1.size() - 2) >> 8), app1[3] = static_cast<std::uint8_t>(app1.size() - 2);
  jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());
  // PNG: an eXIf chunk after IHDR, with its checksum.
  qiv_spec::Bytes png = saved("png");
  // The block's size goes into the last of the four length bytes alone, which works as long as it
  // stays below 256; it is 76.
  qiv_spec::Bytes chunk = {0, 0, 0, static_cast<std::uint8_t>(block.size()), 'e', 'X', 'I', 'f'};
  chunk.insert(chunk.end(), block.begin(), block.end());
  // The checksum covers the chunk's type and data but not its length, hence the skip of four
  // bytes.
  std::uint32_t crc = crc32(chunk.data() + 4, chunk.size() - 4);
  for (int i = 3; i >= 0; --i) chunk.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
  // Byte 33 is the end of IHDR: 8 bytes of signature, then 4 of length, 4 of type, 13 of data and
  // 4 of checksum.
  png.insert(png.begin() + 33, chunk.begin(), chunk.end());

  std::uint64_t id = 40;
  for (const auto* file : {&jpeg, &png}) {
    ASSERT_TRUE(decode(std::make_shared<qiv_spec::Bytes>(*file), id).result.has_value());
    auto props = gtk->image_properties(BitmapId{id++});
    ASSERT_TRUE(props.has_value());
    EXPECT_EQ(props->orientation, 6);
    EXPECT_EQ(props->original_date_time, "2024:05:01 09:59:58");
    // The list is compared whole: entries of both directories appear in file order, and the
    // pointer from IFD0 to the Exif IFD is not listed as an entry.
    EXPECT_EQ(props->exif, (std::vector<std::pair<std::string, std::string>>{
                               {"Orientation", "6"}, {"DateTimeOriginal", "2024:05:01 09:59:58"}}));
  }

  // A TIFF written by libtiff: its IFD0 is the block.
  ASSERT_TRUE(decode(std::make_shared<qiv_spec::Bytes>(saved("tiff")), id).result.has_value());
  auto tiff = gtk->image_properties(BitmapId{id++});
  ASSERT_TRUE(tiff.has_value());
  // Looks entries up by name because libtiff writes further tags of its own, so the whole list is
  // not compared here.
  auto entry = [&](std::string_view key) -> std::optional<std::string> {
    for (const auto& [k, v] : tiff->exif)
      if (k == key) return v;
    return std::nullopt;
  };
  EXPECT_EQ(entry("ImageWidth"), "5");
  EXPECT_EQ(entry("ImageLength"), "3");
  EXPECT_EQ(entry("BitsPerSample"), "8, 8, 8");

  // A file without a block has no entries.
  ASSERT_TRUE(decode(std::make_shared<qiv_spec::Bytes>(saved("png")), id).result.has_value());
  auto plain = gtk->image_properties(BitmapId{id});
  EXPECT_TRUE(plain->exif.empty());
  EXPECT_EQ(plain->orientation, std::nullopt);
}

// Two rectangles meet at x = 30, and the samples at 10 and 50 lie well inside each half, clear of
// any blending at the seam.
TEST_F(GtkImages, CanvasesPaintTheirReplayedList) {
  auto canvas = make("qiv.canvas", {}, 10);
  show(canvas, qiv_geometry::Rect::from_xywh(0, 0, 60, 40));
  gtk->replay(canvas,
              {qiv_spec::DrawOp::fill(qiv_spec::Shape::rect(0, 0, 30, 40), qiv_geometry::Color{1, 0, 0, 1}),
               qiv_spec::DrawOp::fill(qiv_spec::Shape::rect(30, 0, 30, 40), qiv_geometry::Color{0, 0, 1, 1})},
              {60, 40});
  auto png = gtk->snapshot_window_of(canvas);
  ASSERT_TRUE(png.has_value()) << png.error();
  EXPECT_EQ(pixel_at(*png, 10, 20), 0xff0000u);
  EXPECT_EQ(pixel_at(*png, 50, 20), 0x0000ffu);
}

TEST_F(GtkImages, OffscreenBitmapsArriveOnTheMainThreadAfterTheCall) {
  gtk->render_bitmap(11, BitmapId{20},
                     {qiv_spec::DrawOp::fill(qiv_spec::Shape::rect(0, 0, 10, 10), qiv_geometry::Color{0, 1, 0, 1})}, 10,
                     10, 2);
  EXPECT_EQ(log->count<ev::BitmapRendered>(), 0u);
  ASSERT_TRUE(pump_gtk_until([&] { return log->count<ev::BitmapRendered>() == 1; }));
  auto rendered = log->all<ev::BitmapRendered>()[0];
  ASSERT_TRUE(rendered.result.has_value());
  EXPECT_EQ(rendered.request, 11u);
  // 10 x 10 units at scale 2 make 20 x 20 pixels. Pixel 19, 19 is the last one, so its colour
  // shows that the drawing was scaled up and not just placed in a corner.
  EXPECT_EQ(rendered.result->pixels, (qiv_spec::PixelSize{20, 20}));
  EXPECT_EQ(rendered.result->scale, 2);
  // The picture is in the table: it encodes like a decoded one.
  auto encoded = encode(20, {});
  ASSERT_TRUE(encoded.result.has_value());
  EXPECT_EQ(pixel_at(*encoded.result, 19, 19), 0x00ff00u);
}

// The decompressed content of every Flate stream of a PDF, in file order.
std::vector<std::string> pdf_streams(const qiv_spec::Bytes& pdf) {
  std::vector<std::string> out;
  const std::string_view text(reinterpret_cast<const char*>(pdf.data()), pdf.size());
  for (std::size_t at = text.find("stream"); at != std::string_view::npos; at = text.find("stream", at + 1)) {
    // The word also ends "endstream", which would otherwise be taken for the start of another
    // stream.
    if (at >= 3 && text.substr(at - 3, 3) == "end") continue;
    // The stream's dictionary stands just before the keyword, so the nearest "<<" to the left
    // begins the part searched for the filter name.
    const std::size_t dict = text.rfind("<<", at);
    if (dict == std::string_view::npos || text.substr(dict, at - dict).find("/FlateDecode") == std::string_view::npos)
      continue;
    // Skips the six letters of the keyword and the line end after it, CR LF or LF. The compressed
    // data starts right there, and one byte too many or too few would make inflate fail.
    std::size_t begin = at + 6;
    if (begin < text.size() && text[begin] == '\r') ++begin;
    if (begin < text.size() && text[begin] == '\n') ++begin;
    z_stream z{};
    EXPECT_EQ(inflateInit(&z), Z_OK);
    z.next_in = const_cast<Bytef*>(pdf.data() + begin);
    // The input is offered up to the end of the file, because the stream's length is not looked
    // up. The compressed data marks its own end, and inflate stops there.
    z.avail_in = static_cast<uInt>(pdf.size() - begin);
    std::string inflated;
    char buffer[4096];
    int status = Z_OK;
    // Runs until the status is no longer Z_OK, so damaged or cut-off data ends the loop too, and
    // the check after it tells that from a proper end.
    while (status == Z_OK) {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      status = inflate(&z, Z_NO_FLUSH);
      // Only the part of the buffer that this round filled is appended.
      inflated.append(buffer, sizeof buffer - z.avail_out);
    }
    EXPECT_EQ(status, Z_STREAM_END);
    inflateEnd(&z);
    out.push_back(std::move(inflated));
  }
  return out;
}

TEST_F(GtkImages, PdfDocumentsNeedPagesAndNeverErase) {
  gtk->render_pdf(12, {}, {});
  auto empty = log->all<ev::PdfRendered>();
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(empty[0].result.error().message(), "the drawing has no size or the PDF has no pages");
  std::vector<qiv_spec::DrawOp> erasing = {
      qiv_spec::DrawOp::save(), qiv_spec::DrawOp::blend(qiv_spec::BlendMode::Erase),
      qiv_spec::DrawOp::fill(qiv_spec::Shape::rect(10, 10, 20, 20), qiv_geometry::Color{1, 0, 0, 1}),
      qiv_spec::DrawOp::restore(),
      qiv_spec::DrawOp::fill(qiv_spec::Shape::rect(40, 10, 30, 20), qiv_geometry::Color{0, 1, 0, 1})};
  // Of the five operations only the fill between the erase blend and the restore is dropped. Save,
  // blend and restore stay so that the pairs still match, which moves the restore from index 3 to
  // 2 and the green fill from 4 to 3.
  auto kept = without_erasing(erasing);
  ASSERT_EQ(kept.size(), 4u);
  EXPECT_TRUE(std::holds_alternative<qiv_spec::DrawOp::Restore>(kept[2].op));
  EXPECT_TRUE(std::holds_alternative<qiv_spec::DrawOp::Fill>(kept[3].op));
  log->events.clear();
  qiv_spec::PdfInfo info;
  info.title = "Trip";
  std::vector<qiv_spec::DrawOp> plain = {
      qiv_spec::DrawOp::fill(qiv_spec::Shape::rect(5, 5, 10, 10), qiv_geometry::Color{0, 0, 1, 1})};
  // Each page is its drawing list, width and height. The first page gets the list with the erasing
  // fill still in it, so render_pdf has to do the filtering itself.
  gtk->render_pdf(13, {{erasing, 100, 50}, {plain, 200, 100}}, info);
  auto doc = log->all<ev::PdfRendered>();
  ASSERT_EQ(doc.size(), 1u);
  ASSERT_TRUE(doc[0].result.has_value());
  EXPECT_EQ(std::string(doc[0].result->begin(), doc[0].result->begin() + 5), "%PDF-");
  // The pages' content streams as painted: the erased rectangle is neither filled nor even
  // described, the one after the restore is, and so is the other page's.
  std::vector<std::vector<std::string>> pages;
  for (const auto& content : pdf_streams(*doc[0].result)) {
    std::istringstream in(content);
    std::vector<std::string> tokens{std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
    // Streams that contain the matrix operator cm are taken as page content; other compressed
    // streams in the file are passed over. The count below then has to equal the two pages.
    if (std::find(tokens.begin(), tokens.end(), "cm") != tokens.end()) pages.push_back(std::move(tokens));
  }
  ASSERT_EQ(pages.size(), 2u);
  auto rectangles = [](const std::vector<std::string>& ops) {
    std::vector<std::string> out;  // "x y w h" of each re, with the fill colour set before it
    std::string colour;
    for (std::size_t i = 0; i < ops.size(); ++i) {
      // PDF operands come before their operator, so the values are read backwards from it: "0 1 0
      // rg 40 10 30 20 re" gives "0 1 0 | 40 10 30 20". The colour stays in force for later
      // rectangles until the next rg.
      if (ops[i] == "rg" && i >= 3) colour = ops[i - 3] + " " + ops[i - 2] + " " + ops[i - 1];
      if (ops[i] == "re" && i >= 4)
        out.push_back(colour + " | " + ops[i - 4] + " " + ops[i - 3] + " " + ops[i - 2] + " " + ops[i - 1]);
    }
    return out;
  };
  EXPECT_EQ(rectangles(pages[0]), (std::vector<std::string>{"0 1 0 | 40 10 30 20"}));
  // A rectangle is only a path until f fills it, so the single f shows that just one shape was
  // painted on the first page.
  EXPECT_EQ(std::count(pages[0].begin(), pages[0].end(), "f"), 1);
  EXPECT_EQ(rectangles(pages[1]), (std::vector<std::string>{"0 0 1 | 5 5 10 10"}));
}

}  // namespace
}  // namespace qiv_toolkit_gtk::testing
