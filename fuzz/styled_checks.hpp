#pragma once
// Checks shared by the styled-text fuzz targets: a reader's result must be valid UTF-8 with
// runs and paragraph runs that pass validation.

#include <cstdlib>
#include <string_view>

#include "qiv_process/env.hpp"
#include "qiv_spec/styled.hpp"

namespace fuzz_styled {

inline void check(bool ok) {
  if (!ok) std::abort();
}

using qiv_process::valid_utf8;

inline void check_styled(const qiv_spec::StyledText& st) {
  check(valid_utf8(st.text));
  check(!st.validate().has_value());
  for (const auto& r : st.runs) {
    check(r.start < r.end);
    if (r.style.link) check(valid_utf8(*r.style.link));
    if (r.style.font) check(valid_utf8(r.style.font->family));
  }
}

}  // namespace fuzz_styled
