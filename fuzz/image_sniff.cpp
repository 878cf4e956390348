// fuzz-deps: qiv_spec
// Image signature sniffing, header sizes and export sizes on arbitrary bytes: no read past the
// span, no undefined behaviour, and answers that agree with each other.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "qiv_spec/image.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact-size heap copy, so that ASan sees a read one byte past the end.
  auto* copy = static_cast<std::uint8_t*>(std::malloc(size ? size : 1));
  if (size) std::memcpy(copy, data, size);
  std::span<const std::uint8_t> bytes(copy, size);

  auto format = qiv_spec::image_format::sniff(bytes);
  auto dims = qiv_spec::image_format::dimensions(bytes);
  if (dims && !format) std::abort();  // a size is only read from a recognised header
  if (format) (void)qiv_spec::image_format_name(*format);

  // Every prefix must be handled too: truncation is the common hostile case.
  for (std::size_t n : {std::size_t{0}, size / 2, size ? size - 1 : 0})
    (void)qiv_spec::image_format::dimensions(bytes.first(n));

  if (size >= 3 * sizeof(double)) {
    double v[3];
    std::memcpy(v, copy, sizeof v);
    auto px = qiv_spec::export_pixels(v[0], v[1], v[2]);
    (void)px;
  }
  std::free(copy);
  return 0;
}
