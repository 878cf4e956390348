// fuzz-deps: qiv_spec
// EXIF blocks on arbitrary bytes: as a whole file (JPEG, PNG, WebP, TIFF containers) and as a
// bare TIFF structure, and a TIFF's pixel size; no read past the span, no undefined behaviour,
// valid UTF-8 out, and the lifted values agreeing with the entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "qiv_spec/exif.hpp"

namespace {

bool valid_utf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (len == 0 || len > s.size() - i) return false;
    for (std::size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact-size heap copy, so that ASan sees a read one byte past the end.
  auto* copy = static_cast<std::uint8_t*>(std::malloc(size ? size : 1));
  if (size) std::memcpy(copy, data, size);
  std::span<const std::uint8_t> bytes(copy, size);

  qiv_spec::ImageProperties props;
  qiv_spec::exif::read_into(bytes, props);
  for (const auto& [key, value] : props.exif) {
    if (key.empty() || !valid_utf8(value)) std::abort();
    if (key == "Orientation" && props.orientation != qiv_spec::exif::orientation_from_text(value)) std::abort();
    if (key == "DateTimeOriginal" && props.original_date_time != value) std::abort();
  }
  auto block = qiv_spec::exif::find_block(bytes);
  if (!block.empty() && (block.data() < copy || block.data() + block.size() > copy + size)) std::abort();

  for (const auto& [key, value] : qiv_spec::exif::read_entries(bytes))
    if (!valid_utf8(value)) std::abort();
  // A TIFF's pixel size comes from IFD0, which read_entries names too.
  if (auto size = qiv_spec::exif::tiff_size(bytes); size && bytes.size() < 8) std::abort();
  std::free(copy);
  return 0;
}
