#pragma once
// A GIF89a writer (gdk-pixbuf reads GIF but cannot write it).

#include <cstdint>
#include <optional>
#include <vector>

namespace qiv_toolkit_gtk::gif {

// 8-bit RGB or RGBA rows, not premultiplied (gdk-pixbuf's layout).
struct Pixels {
  const std::uint8_t* data = nullptr;
  int width = 0;
  int height = 0;
  int rowstride = 0;
  int channels = 3;  // 3 or 4
};

// One frame with a global palette of at most 256 colours: the image's own colours when there
// are few enough, otherwise a median-cut palette with each pixel mapped to its nearest colour
// (no dithering). Pixels with alpha below 128 share one transparent index. None when a side is
// not 1..65535 or the layout is not one of the above.
std::optional<std::vector<std::uint8_t>> encode(const Pixels& pixels);

}  // namespace qiv_toolkit_gtk::gif
