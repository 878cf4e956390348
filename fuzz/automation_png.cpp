// fuzz-deps: qiv_script_png
// PNG bytes for pixel sampling: an error text or an image; reading pixels of a read image
// gives a pixel or an error, never a crash, a read past the data or an endless inflate.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "qiv_script/png.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact-size heap copy, so that ASan sees a read one byte past the end.
  std::vector<std::uint8_t> bytes(data, data + size);
  auto image = qiv_script::Png::read(bytes);
  if (!image) return 0;
  // Keep the declared size from asking for more than the input could hold.
  if (static_cast<std::uint64_t>(image->width) * image->height > (std::uint64_t{1} << 22)) return 0;
  for (auto [x, y] : {std::pair<std::uint32_t, std::uint32_t>{0, 0}, {image->width / 2, image->height / 2},
                      {image->width ? image->width - 1 : 0, image->height ? image->height - 1 : 0}}) {
    auto px = qiv_script::Png::pixel(*image, x, y);
    if (px) (void)qiv_script::Png::rgba_of(*image, *px);
  }
  return 0;
}
