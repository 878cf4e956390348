// The bitmap table (decode, admission limits, encode with a maximum size, metadata), canvas
// painting, off-screen bitmaps and PDF documents.
#include <gtest/gtest.h>

#include "paint.hpp"
#include "support/harness.hpp"

namespace qiv_toolkit_gtk::testing {
namespace {

using qiv_spec::BitmapId;
using qiv_spec::ImageError;
namespace ev = qiv_spec::ev;

qiv_spec::SharedBytes png_of(int width, int height, std::vector<std::pair<const char*, const char*>> options = {}) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
  gdk_pixbuf_fill(pixbuf, 0x336699ff);
  std::vector<char*> keys, values;
  for (auto& [k, v] : options) {
    keys.push_back(const_cast<char*>(k));
    values.push_back(const_cast<char*>(v));
  }
  keys.push_back(nullptr);
  values.push_back(nullptr);
  gchar* buffer = nullptr;
  gsize size = 0;
  EXPECT_TRUE(gdk_pixbuf_save_to_bufferv(pixbuf, &buffer, &size, "png", keys.data(), values.data(), nullptr));
  g_object_unref(pixbuf);
  auto bytes = std::make_shared<qiv_spec::Bytes>(reinterpret_cast<std::uint8_t*>(buffer),
                                                 reinterpret_cast<std::uint8_t*>(buffer) + size);
  g_free(buffer);
  return bytes;
}

// The RGBA of a pixel of encoded bytes, alpha 255 when the picture has none.
std::uint32_t rgba_at(const qiv_spec::Bytes& bytes, int x, int y) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr);
  gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* p = gdk_pixbuf_loader_get_pixbuf(loader);
  const guchar* px = gdk_pixbuf_read_pixels(p) + y * gdk_pixbuf_get_rowstride(p) + x * gdk_pixbuf_get_n_channels(p);
  std::uint32_t a = gdk_pixbuf_get_has_alpha(p) ? px[3] : 255;
  std::uint32_t rgba = (std::uint32_t(px[0]) << 24) | (std::uint32_t(px[1]) << 16) | (std::uint32_t(px[2]) << 8) | a;
  g_object_unref(loader);
  return rgba;
}
std::uint32_t pixel_at(const qiv_spec::Bytes& bytes, int x, int y) { return rgba_at(bytes, x, y) >> 8; }
std::uint32_t alpha_at(const qiv_spec::Bytes& bytes, int x, int y) { return rgba_at(bytes, x, y) & 0xff; }

class GtkImages : public GtkTest {
 protected:
  ev::ImageDecoded decode(qiv_spec::SharedBytes bytes, std::uint64_t id = 1) {
    log->events.clear();
    gtk->decode_image(77, BitmapId{id}, std::move(bytes));
    auto all = log->all<ev::ImageDecoded>();  // reported before the call returns
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? ev::ImageDecoded{} : all[0];
  }
  ev::ImageEncoded encode(std::uint64_t id, qiv_spec::EncodeOptions options) {
    log->events.clear();
    gtk->encode_image(78, BitmapId{id}, options);
    auto all = log->all<ev::ImageEncoded>();
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? ev::ImageEncoded{} : all[0];
  }
};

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

TEST_F(GtkImages, EncodingShrinksToTheMaximumButNeverEnlarges) {
  ASSERT_TRUE(decode(png_of(4000, 3000), 2).result.has_value());
  qiv_spec::EncodeOptions options;
  options.max_width = 1000;
  options.max_height = 1000;
  auto shrunk = encode(2, options);
  ASSERT_TRUE(shrunk.result.has_value());
  auto back = decode(std::make_shared<qiv_spec::Bytes>(*shrunk.result), 3);
  ASSERT_TRUE(back.result.has_value());
  EXPECT_EQ(back.result->pixels, (qiv_spec::PixelSize{1000, 750}));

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

TEST_F(GtkImages, EveryListedFormatEncodesAndReadsBack) {
  using F = qiv_spec::ImageFormat;
  ASSERT_EQ(gtk->encode_formats(), (std::vector<F>{F::Png, F::Jpeg, F::Tiff, F::Bmp, F::Gif}));
  // The left half is transparent red: formats without alpha (JPEG, BMP) show it as white.
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 6, 4);
  gdk_pixbuf_fill(pixbuf, 0x336699ff);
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
    std::vector<std::pair<int, std::uint32_t>> expected = {{5, 0x336699}};
    if (format == F::Jpeg || format == F::Bmp) expected.emplace_back(1, 0xffffff);
    for (auto [x, want] : expected) {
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
    ASSERT_TRUE(decode(std::make_shared<qiv_spec::Bytes>(*encode(30, options).result), 32).result.has_value());
    EXPECT_TRUE(gtk->image_info(BitmapId{32})->has_alpha) << qiv_spec::image_format_name(format);
    EXPECT_EQ(alpha_at(*encode(32, {}).result, 1, 1), 0) << qiv_spec::image_format_name(format);
    EXPECT_EQ(alpha_at(*encode(32, {}).result, 4, 1), 255) << qiv_spec::image_format_name(format);
  }
}

TEST_F(GtkImages, DeclaredSizesBeyondTheAdmissionLimitsAreRefused) {
  EXPECT_TRUE(image_admitted(16384, 4096));
  EXPECT_FALSE(image_admitted(16385, 1));
  EXPECT_FALSE(image_admitted(1, 16385));
  EXPECT_TRUE(image_admitted(8192, 8192));
  EXPECT_FALSE(image_admitted(8193, 8192));
  // A real, small file whose width is one past the limit decodes fine without the check.
  EXPECT_TRUE(decode(png_of(16384, 1), 6).result.has_value());
  auto wide = decode(png_of(16385, 1), 7);
  ASSERT_FALSE(wide.result.has_value());
  EXPECT_EQ(wide.result.error(), ImageError::Undecodable);
  EXPECT_EQ(gtk->image_info(BitmapId{7}), std::nullopt);
}

TEST_F(GtkImages, ResolutionIsReportedOnlyWhenNot72) {
  decode(png_of(2, 2, {{"x-dpi", "144"}, {"y-dpi", "144"}}), 8);
  auto props = gtk->image_properties(BitmapId{8});
  ASSERT_TRUE(props.has_value());
  ASSERT_TRUE(props->dpi.has_value());
  EXPECT_NEAR(*props->dpi, 144, 0.5);
  decode(png_of(2, 2, {{"x-dpi", "72"}, {"y-dpi", "72"}}), 9);
  EXPECT_EQ(gtk->image_properties(BitmapId{9})->dpi, std::nullopt);
  EXPECT_EQ(gtk->image_properties(BitmapId{99}), std::nullopt);
}

// A little-endian EXIF block: Orientation 6 in IFD0, DateTimeOriginal in the Exif IFD.
qiv_spec::Bytes exif_block() {
  qiv_spec::Bytes b = {'I', 'I', 42, 0, 8, 0, 0, 0,                    // header, IFD0 at 8
                       2, 0,                                             // two entries
                       0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0,         // Orientation SHORT 6
                       0x69, 0x87, 4, 0, 1, 0, 0, 0, 38, 0, 0, 0,        // Exif IFD at 38
                       0, 0, 0, 0,                                       // no next IFD
                       1, 0,                                             // one entry
                       0x03, 0x90, 2, 0, 20, 0, 0, 0, 56, 0, 0, 0,       // DateTimeOriginal at 56
                       0, 0, 0, 0};
  std::string_view date("2024:05:01 09:59:58\0", 20);
  b.insert(b.end(), date.begin(), date.end());
  return b;
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t n) {
  std::uint32_t c = 0xFFFFFFFF;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= data[i];
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320 ^ (c >> 1) : c >> 1;
  }
  return ~c;
}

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
  app1[2] = static_cast<std::uint8_t>((app1.size() - 2) >> 8), app1[3] = static_cast<std::uint8_t>(app1.size() - 2);
  jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());
  // PNG: an eXIf chunk after IHDR, with its checksum.
  qiv_spec::Bytes png = saved("png");
  qiv_spec::Bytes chunk = {0, 0, 0, static_cast<std::uint8_t>(block.size()), 'e', 'X', 'I', 'f'};
  chunk.insert(chunk.end(), block.begin(), block.end());
  std::uint32_t crc = crc32(chunk.data() + 4, chunk.size() - 4);
  for (int i = 3; i >= 0; --i) chunk.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
  png.insert(png.begin() + 33, chunk.begin(), chunk.end());

  std::uint64_t id = 40;
  for (const auto* file : {&jpeg, &png}) {
    ASSERT_TRUE(decode(std::make_shared<qiv_spec::Bytes>(*file), id).result.has_value());
    auto props = gtk->image_properties(BitmapId{id++});
    ASSERT_TRUE(props.has_value());
    EXPECT_EQ(props->orientation, 6);
    EXPECT_EQ(props->original_date_time, "2024:05:01 09:59:58");
    EXPECT_EQ(props->exif, (std::vector<std::pair<std::string, std::string>>{
                               {"Orientation", "6"}, {"DateTimeOriginal", "2024:05:01 09:59:58"}}));
  }

  // A TIFF written by libtiff: its IFD0 is the block.
  ASSERT_TRUE(decode(std::make_shared<qiv_spec::Bytes>(saved("tiff")), id).result.has_value());
  auto tiff = gtk->image_properties(BitmapId{id++});
  ASSERT_TRUE(tiff.has_value());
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
  EXPECT_EQ(rendered.result->pixels, (qiv_spec::PixelSize{20, 20}));
  EXPECT_EQ(rendered.result->scale, 2);
  // The picture is in the table: it encodes like a decoded one.
  auto encoded = encode(20, {});
  ASSERT_TRUE(encoded.result.has_value());
  EXPECT_EQ(pixel_at(*encoded.result, 19, 19), 0x00ff00u);
}

TEST_F(GtkImages, PdfDocumentsNeedPagesAndNeverErase) {
  gtk->render_pdf(12, {}, {});
  auto empty = log->all<ev::PdfRendered>();
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(empty[0].result.error().message(), "the drawing has no size or the PDF has no pages");
  std::vector<qiv_spec::DrawOp> erasing = {
      qiv_spec::DrawOp::save(), qiv_spec::DrawOp::blend(qiv_spec::BlendMode::Erase),
      qiv_spec::DrawOp::fill(qiv_spec::Shape::rect(0, 0, 5, 5), qiv_geometry::Color{1, 0, 0, 1}),
      qiv_spec::DrawOp::restore(),
      qiv_spec::DrawOp::fill(qiv_spec::Shape::rect(0, 0, 5, 5), qiv_geometry::Color{0, 1, 0, 1})};
  auto kept = without_erasing(erasing);
  ASSERT_EQ(kept.size(), 4u);
  EXPECT_TRUE(std::holds_alternative<qiv_spec::DrawOp::Restore>(kept[2].op));
  EXPECT_TRUE(std::holds_alternative<qiv_spec::DrawOp::Fill>(kept[3].op));
  log->events.clear();
  qiv_spec::PdfInfo info;
  info.title = "Trip";
  gtk->render_pdf(13, {{erasing, 100, 50}, {{}, 200, 100}}, info);
  auto doc = log->all<ev::PdfRendered>();
  ASSERT_EQ(doc.size(), 1u);
  ASSERT_TRUE(doc[0].result.has_value());
  EXPECT_EQ(std::string(doc[0].result->begin(), doc[0].result->begin() + 5), "%PDF-");
}

}  // namespace
}  // namespace qiv_toolkit_gtk::testing
