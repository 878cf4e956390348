// fuzz-deps: qiv_spec
// Hostile bytes through the font-name reader: it must neither crash nor read out of bounds, and
// whatever it answers is valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include <sys/mman.h>
#include <unistd.h>

#include "qiv_process/env.hpp"
#include "qiv_spec/font_names.hpp"
#include "qiv_spec/resource.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> bytes(data, size);
  auto names = qiv_spec::parse_font_names(bytes);
  if (names) {
    using qiv_process::valid_utf8;
    if (names->family.empty() || !valid_utf8(names->family)) std::abort();
    if (names->postscript && (names->postscript->empty() || !valid_utf8(*names->postscript)))
      std::abort();
  }
  // A mapped resource is read through guarded copies and a block cache; it must agree with
  // the bytes. One in-memory file serves every input.
  static const int fd = ::memfd_create("font", MFD_CLOEXEC);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (fd >= 0 && size > 0 && ::ftruncate(fd, 0) == 0 &&
      ::pwrite(fd, data, size, 0) == static_cast<ssize_t>(size)) {
    auto mapped = qiv_spec::open_resource_file(path, 0);
    if (!mapped || !mapped->is_mapped()) std::abort();
    if (qiv_spec::parse_font_names(*mapped) != names) std::abort();
  }

  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string ident = qiv_spec::font_ident(text);
  if (ident.empty() || ident[0] < 'a' || ident[0] > 'z') std::abort();
  for (char c : ident)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) std::abort();
  return 0;
}
