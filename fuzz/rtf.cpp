// fuzz-deps: qiv_spec
// Hostile bytes through the RTF reader: no crash, no endless loop, valid UTF-8 and valid runs;
// writing what was read and reading it back gives exactly the same styled text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "qiv_spec/styled_codec.hpp"
#include "styled_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const qiv_spec::StyledText st = qiv_spec::rtf_to_styled(input);
  fuzz_styled::check_styled(st);
  fuzz_styled::check(qiv_spec::rtf_to_styled(qiv_spec::styled_to_rtf(st)) == st);
  return 0;
}
