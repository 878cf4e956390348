#pragma once
// A minimal PNG reader for the pictures this system captures itself (pixel sampling): 8- and
// 16-bit grey, grey + alpha, RGB and RGBA, not interlaced. Inflating (zlib, our own Huffman
// decoder) goes only as far as the row asked for. Free of <expected> so the fuzzing compiler
// builds it.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "qiv_script_protocol/result.hpp"

namespace qiv_script {

class Png {
 public:
  using Rgba = std::array<std::uint8_t, 4>;
  using Pixel = std::array<std::uint16_t, 4>;  // samples as stored, unused ones 0

  // Errors: "not a PNG", "truncated PNG chunk", "short IHDR", "no IHDR", "interlaced PNG",
  // "PNG color type N", "PNG bit depth N".
  static qiv_script_protocol::Result<Png> read(std::span<const std::uint8_t> bytes);
  // Errors: "PNG filter N", "empty IDAT", "short image data", "pixel (x, y) is outside the
  // image", and the inflater's own.
  static qiv_script_protocol::Result<Pixel> pixel(const Png& image, std::uint32_t x, std::uint32_t y);
  // 8-bit RGBA: grey copied to red, green and blue, missing alpha 255, 16-bit samples by
  // their high byte.
  static Rgba rgba_of(const Png& image, const Pixel& pixel);

  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t bit_depth = 8;
  std::uint8_t color_type = 6;
  std::vector<std::uint8_t> idat;  // the concatenated IDAT data (zlib stream)

  std::size_t channels() const;
  std::size_t bytes_per_pixel() const { return channels() * (bit_depth / 8); }
};

}  // namespace qiv_script
