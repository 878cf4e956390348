// The GIF writer, read back by gdk-pixbuf's GIF loader: exact palettes, quantized pictures,
// transparency, tiny and long images, and the tables the LZW coder fills and clears.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <memory>

#include "gif.hpp"
#include "qiv_spec/image.hpp"

namespace qiv_toolkit_gtk::testing {
namespace {

// Alpha defaults to 255, so a three-value initializer such as Rgba{10, 20, 30} is an opaque pixel.
struct Rgba {
  std::uint8_t r, g, b, a = 255;
};

using PixbufPtr = std::unique_ptr<GdkPixbuf, decltype(&g_object_unref)>;

// Builds the source picture by asking `at` for each pixel. The tests call the same function again
// when they compare, so `at` must return the same colour for the same coordinates every time.
// Without an alpha channel the `a` it returns is ignored.
PixbufPtr make(int w, int h, bool alpha, const std::function<Rgba(int, int)>& at) {
  PixbufPtr p(gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, w, h), g_object_unref);
  guchar* px = gdk_pixbuf_get_pixels(p.get());
  const int stride = gdk_pixbuf_get_rowstride(p.get()), n = gdk_pixbuf_get_n_channels(p.get());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      Rgba c = at(x, y);
      // Rows may be padded, so a row starts at y * stride rather than y * w * n: 7 RGB pixels take
      // 21 bytes, but the stride can be larger.
      guchar* q = px + y * stride + x * n;
      q[0] = c.r, q[1] = c.g, q[2] = c.b;
      if (alpha) q[3] = c.a;
    }
  return p;
}

// Hands the encoder a view of the pixbuf's own pixels without copying them, so the pixbuf has to
// stay alive for the whole call.
std::optional<std::vector<std::uint8_t>> encode(GdkPixbuf* p) {
  return gif::encode({gdk_pixbuf_read_pixels(p), gdk_pixbuf_get_width(p), gdk_pixbuf_get_height(p),
                      gdk_pixbuf_get_rowstride(p), gdk_pixbuf_get_n_channels(p)});
}

// Returns a null pointer when the bytes do not load as GIF, which the callers assert on before
// they read a pixel.
PixbufPtr load(const std::vector<std::uint8_t>& bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("gif", nullptr);
  bool ok = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr);
  // The close stands left of && so that it runs even after a failed write; a loader has to be
  // closed before its last reference goes.
  ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
  GdkPixbuf* p = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  // The loader owns the pixbuf it returns. This reference keeps the picture alive once the loader
  // is released on the next line.
  if (p) g_object_ref(p);
  g_object_unref(loader);
  return PixbufPtr(p, g_object_unref);
}

Rgba pixel(GdkPixbuf* p, int x, int y) {
  const guchar* q = gdk_pixbuf_read_pixels(p) + y * gdk_pixbuf_get_rowstride(p) + x * gdk_pixbuf_get_n_channels(p);
  // Without an alpha channel q[3] would be the next pixel's red, or lie past the last pixel, so
  // such pixels count as opaque.
  return {q[0], q[1], q[2], gdk_pixbuf_get_has_alpha(p) ? q[3] : std::uint8_t{255}};
}

// A fixed pseudo-random sequence, so that failures repeat.
std::uint32_t noise(int x, int y) {
  // Unsigned arithmetic wraps by definition, so the sequence is the same on every platform.
  std::uint32_t v = static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u;
  v ^= v >> 13, v *= 0x5bd1e995u, v ^= v >> 15;
  return v;
}

// Red alone tells the colours apart, since it equals i up to 255. Blue wraps: i = 40 gives 280 mod
// 256, so the colour is {40, 215, 24}.
Rgba colour_number(std::uint32_t i) {  // distinct for i < 256
  return {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i * 7)};
}

// Each picture here needs at most 256 palette entries, counting one for transparency, so the
// comparison is exact.
TEST(Gif, FewColoursRoundTripPixelForPixel) {
  struct Case {
    const char* what;
    int w, h;
    bool alpha;
    std::function<Rgba(int, int)> at;
  };
  const Case cases[] = {
      {"one pixel", 1, 1, false, [](int, int) { return Rgba{10, 20, 30}; }},
      {"1000 x 1 of 200 colours", 1000, 1, false, [](int x, int) { return colour_number(x % 200); }},
      {"two colours", 7, 5, false, [](int x, int y) { return (x + y) % 2 ? Rgba{255, 255, 255} : Rgba{0, 0, 0}; }},
      {"256 colours", 16, 16, false, [](int x, int y) { return colour_number(y * 16 + x); }},
      {"255 colours and transparency", 16, 16, true,
       [](int x, int y) {
         // Pixels 0 to 254 take 255 distinct colours and the last one is transparent, which fills
         // the palette to exactly 256 entries.
         int i = y * 16 + x;
         return i == 255 ? Rgba{9, 9, 9, 0} : colour_number(i);
       }},
      {"half-transparent pixels split at 128", 4, 1, true,
       [](int x, int) { return Rgba{200, 100, 50, static_cast<std::uint8_t>(std::array{0, 127, 128, 255}[x])}; }},
      {"all transparent", 3, 2, true, [](int, int) { return Rgba{1, 2, 3, 0}; }},
      // Noise compresses badly: the code table fills and is cleared many times.
      {"noise of 256 colours", 300, 300, false, [](int x, int y) { return colour_number(noise(x, y) & 0xFF); }},
      {"noise with transparency", 200, 100, true,
       [](int x, int y) {
         // The remainder picks one of 40 colours, and bit 8 of the same number decides whether the
         // pixel is opaque.
         std::uint32_t v = noise(x, y);
         Rgba c = colour_number(v % 40);
         c.a = v & 0x100 ? 255 : 0;
         return c;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PixbufPtr source = make(c.w, c.h, c.alpha, c.at);
    auto bytes = encode(source.get());
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(qiv_spec::image_format::sniff(*bytes), qiv_spec::ImageFormat::Gif);
    EXPECT_EQ(qiv_spec::image_format::dimensions(*bytes), (qiv_spec::PixelSize{std::uint32_t(c.w), std::uint32_t(c.h)}));
    PixbufPtr back = load(*bytes);
    ASSERT_TRUE(back);
    ASSERT_EQ(gdk_pixbuf_get_width(back.get()), c.w);
    ASSERT_EQ(gdk_pixbuf_get_height(back.get()), c.h);
    int wrong = 0;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        Rgba want = c.at(x, y), got = pixel(back.get(), x, y);
        // Source alpha below 128 must come back fully transparent, whatever its colour; 128 and
        // above must come back fully opaque with the exact colour.
        bool ok = want.a < 128 ? got.a == 0
                               : got.a == 255 && got.r == want.r && got.g == want.g && got.b == want.b;
        // `wrong` grows only on a mismatch, because && skips the increment otherwise. The first
        // three are described and the rest only counted, as one picture has 90,000 pixels.
        if (!ok && wrong++ < 3)
          ADD_FAILURE() << "at " << x << "," << y << ": " << int(got.r) << " " << int(got.g) << " " << int(got.b)
                        << " " << int(got.a);
      }
    EXPECT_EQ(wrong, 0);
  }
}

// Here the palette cannot hold every colour, so the test bounds the mean and the largest channel
// error instead of asking for equality. Transparency must still be exact.
TEST(Gif, ManyColoursAreQuantizedCloseToTheSource) {
  struct Case {
    const char* what;
    int w, h;
    bool alpha;
    std::function<Rgba(int, int)> at;
    double mean_limit;  // mean absolute error per channel
    int max_limit;
  };
  const Case cases[] = {
      {"photo-like gradient", 256, 256, false,
       [](int x, int y) { return Rgba{std::uint8_t(x), std::uint8_t(y), std::uint8_t(255 - (x + y) / 2)}; }, 4.5, 16},
      // 256 colours leave no room for the transparent index: the quantizer takes over.
      {"256 colours and transparency", 17, 16, true,
       [](int x, int y) { return x == 16 ? Rgba{0, 0, 0, 0} : colour_number(y * 16 + x); }, 1, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PixbufPtr source = make(c.w, c.h, c.alpha, c.at);
    auto bytes = encode(source.get());
    ASSERT_TRUE(bytes.has_value());
    PixbufPtr back = load(*bytes);
    ASSERT_TRUE(back);
    double total = 0;
    int worst = 0, opaque = 0;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        Rgba want = c.at(x, y), got = pixel(back.get(), x, y);
        if (want.a < 128) {
          EXPECT_EQ(got.a, 0) << x << "," << y;
          continue;
        }
        EXPECT_EQ(got.a, 255) << x << "," << y;
        ++opaque;
        for (int d : {got.r - want.r, got.g - want.g, got.b - want.b}) {
          total += std::abs(d);
          worst = std::max(worst, std::abs(d));
        }
      }
    // Transparent pixels are left out of the mean. The 17 x 16 case has 272 pixels, 16 of them
    // transparent, so its total is divided by 3 * 256 channel values.
    EXPECT_LE(total / (3.0 * opaque), c.mean_limit);
    EXPECT_LE(worst, c.max_limit);
  }
}

// The fields are pixels, width, height, stride and channels. GIF stores each side in 16 bits, so
// 65535 is the largest and 65536 is refused. The accepted layout needs 2 * 4 = 8 bytes, just what
// the array holds.
TEST(Gif, RefusesLayoutsItCannotWrite) {
  const std::uint8_t px[8] = {};
  EXPECT_EQ(gif::encode({px, 0, 1, 3, 3}), std::nullopt);
  EXPECT_EQ(gif::encode({px, 1, 0, 3, 3}), std::nullopt);
  EXPECT_EQ(gif::encode({px, 65536, 1, 65536 * 3, 3}), std::nullopt);
  EXPECT_EQ(gif::encode({px, 1, 1, 2, 2}), std::nullopt);
  EXPECT_EQ(gif::encode({px, 2, 1, 3, 3}), std::nullopt);  // rows shorter than their pixels
  EXPECT_EQ(gif::encode({nullptr, 1, 1, 3, 3}), std::nullopt);
  EXPECT_TRUE(gif::encode({px, 2, 1, 8, 4}).has_value());
}

}  // namespace
}  // namespace qiv_toolkit_gtk::testing
