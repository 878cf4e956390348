// fuzz-deps: qiv_spec
// Hostile bytes through the HTML reader: no crash, no endless loop, valid UTF-8 and valid runs;
// writing what was read and reading it again gives the same text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "qiv_spec/styled_codec.hpp"
#include "styled_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const qiv_spec::StyledText st = qiv_spec::html_to_styled(input);
  fuzz_styled::check_styled(st);
  const qiv_spec::StyledText again = qiv_spec::html_to_styled(qiv_spec::styled_to_html(st));
  fuzz_styled::check_styled(again);
  fuzz_styled::check(again.text == st.text);
  return 0;
}
