/*
 * Checks the PNG reader against images assembled here byte by byte, so the expected pixels and
 * errors are known without reference files. The helpers lay out signature, header, compressed rows
 * and end chunk; the tests hand the bytes to Png::read, then ask Png::pixel for one pixel and
 * Png::rgba_of for its colour. An error can surface at either of the first two stages, and the
 * refusal cases pin down which.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include "qiv_script/png.hpp"

namespace qiv_script {
namespace {

// Big-endian, the byte order of PNG integers: the shifts run 24, 16, 8, 0, so 258 is appended as
// 0, 0, 1, 2.
void be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

void chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
  be32(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  be32(out, 0);  // the reader does not check CRCs
}

// A PNG of the given rows (each starting with its filter byte), IDAT split in two chunks.
std::vector<std::uint8_t> png(std::uint32_t w, std::uint32_t h, std::uint8_t depth, std::uint8_t type,
                              const std::vector<std::uint8_t>& raw, std::uint8_t interlace = 0) {
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header;
  be32(header, w);
  be32(header, h);
  header.insert(header.end(), {depth, type, 0, 0, interlace});
  chunk(out, "IHDR", header);
  // compress takes the buffer's capacity in size and leaves the compressed length there. Without
  // the resize that follows, unused bytes would end up in the IDAT data.
  uLongf size = compressBound(raw.size());
  std::vector<std::uint8_t> z(size);
  compress(z.data(), &size, raw.data(), raw.size());
  z.resize(size);
  // Neither half is a complete zlib stream, so the reader has to join the IDAT chunks before
  // inflating. An odd byte goes to the second half.
  const std::size_t half = z.size() / 2;
  chunk(out, "IDAT", {z.begin(), z.begin() + static_cast<std::ptrdiff_t>(half)});
  chunk(out, "IDAT", {z.begin() + static_cast<std::ptrdiff_t>(half), z.end()});
  chunk(out, "IEND", {});
  return out;
}

TEST(Png, UndoesEveryRowFilter) {
  // 3 × 5 RGB: the rows' true colours are (10r, 20c, 30) for row r and column c; each row is
  // written with filter r (0 none, 1 sub, 2 up, 3 average, 4 Paeth).
  const std::uint32_t w = 3, h = 5;
  std::vector<std::vector<int>> truth(h, std::vector<int>(w * 3));
  for (std::uint32_t r = 0; r < h; ++r)
    for (std::uint32_t c = 0; c < w; ++c) truth[r][c * 3] = 10 * r + 1, truth[r][c * 3 + 1] = 20 * c + 2, truth[r][c * 3 + 2] = 30;
  auto paeth = [](int a, int b, int c) {
    int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
  };
  std::vector<std::uint8_t> raw;
  for (std::uint32_t r = 0; r < h; ++r) {
    raw.push_back(static_cast<std::uint8_t>(r));
    for (std::uint32_t i = 0; i < w * 3; ++i) {
      // Neighbours are true bytes, not filtered ones: a is the same channel one pixel to the left,
      // b the byte above, c the one above left, each 0 outside the image.
      int x = truth[r][i], a = i >= 3 ? truth[r][i - 3] : 0, b = r ? truth[r - 1][i] : 0, c = r && i >= 3 ? truth[r - 1][i - 3] : 0;
      // In row 3 at i = 4, x = 22, a = 2 and b = 22, so 22 - (2 + 22) / 2 = 10 is stored.
      // Differences are kept modulo 256.
      int f = r == 0 ? x : r == 1 ? x - a : r == 2 ? x - b : r == 3 ? x - (a + b) / 2 : x - paeth(a, b, c);
      raw.push_back(static_cast<std::uint8_t>(f & 255));
    }
  }
  auto image = Png::read(png(w, h, 8, 2, raw));
  ASSERT_TRUE(image) << image.error();
  for (std::uint32_t r = 0; r < h; ++r)
    for (std::uint32_t c = 0; c < w; ++c) {
      auto px = Png::pixel(*image, c, r);
      ASSERT_TRUE(px) << px.error();
      EXPECT_EQ(Png::rgba_of(*image, *px), (Png::Rgba{static_cast<std::uint8_t>(10 * r + 1), static_cast<std::uint8_t>(20 * c + 2), 30, 255}));
    }
  EXPECT_EQ(Png::pixel(*image, 3, 0).error(), "pixel (3, 0) is outside the image");
}

TEST(Png, SixteenBitGreyAlphaGivesHighBytes) {
  // One row: filter 0, grey 0xABCD, alpha 0x1234. The grey's high byte fills all three colours.
  auto image = Png::read(png(1, 1, 16, 4, {0, 0xAB, 0xCD, 0x12, 0x34}));
  ASSERT_TRUE(image);
  auto px = Png::pixel(*image, 0, 0);
  ASSERT_TRUE(px);
  EXPECT_EQ(Png::rgba_of(*image, *px), (Png::Rgba{0xAB, 0xAB, 0xAB, 0x12}));
}

TEST(Png, RefusesWhatItCannotRead) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string read_error;   // empty: reads
    std::string pixel_error;  // of pixel (0, 0)
  };
  auto good = png(1, 1, 8, 0, {0, 7});
  // 20 bytes end inside the IHDR: 8 of signature, 8 of length and type, and only 4 of the 13 data
  // bytes.
  std::vector<std::uint8_t> truncated(good.begin(), good.begin() + 20);
  std::vector<std::uint8_t> short_header = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  chunk(short_header, "IHDR", {0, 0, 0, 1});
  std::vector<std::uint8_t> no_header = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  chunk(no_header, "IDAT", {1, 2});
  std::vector<std::uint8_t> empty = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  chunk(empty, "IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 0, 0, 0, 0});
  chunk(empty, "IEND", {});
  const Case cases[] = {
      {{'G', 'I', 'F'}, "not a PNG", ""},
      {truncated, "truncated PNG chunk", ""},
      {short_header, "short IHDR", ""},
      {no_header, "no IHDR", ""},
      {png(1, 1, 8, 2, {0, 1, 2, 3}, 1), "interlaced PNG", ""},
      {png(1, 1, 8, 3, {0, 1}), "PNG color type 3", ""},
      {png(1, 1, 4, 0, {0, 1}), "PNG bit depth 4", ""},
      {png(1, 1, 8, 0, {5, 7}), "", "PNG filter 5"},
      {empty, "", "empty IDAT"},
      {png(2, 2, 8, 0, {0, 1, 2}), "", "short image data"},
  };
  for (const auto& c : cases) {
    auto image = Png::read(c.bytes);
    if (!c.read_error.empty()) {
      ASSERT_FALSE(image);
      EXPECT_EQ(image.error(), c.read_error);
      continue;
    }
    ASSERT_TRUE(image) << image.error();
    // The last row is asked for so that the 2 × 2 case reaches its missing data: its 3 raw bytes
    // are row 0 alone, where two rows need 6. In the other cases that get here the height is 1, so
    // this is row 0.
    auto px = Png::pixel(*image, 0, image->height - 1);
    ASSERT_FALSE(px) << c.pixel_error;
    EXPECT_EQ(px.error(), c.pixel_error);
  }
}

}  // namespace
}  // namespace qiv_script
