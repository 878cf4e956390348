#pragma once
// UTF-8 scanning shared by the link finder and the shared-text trimming.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qiv_core::text_scan {

// The scalar at `i` and its length in bytes; an invalid byte reads as U+FFFD of length 1.
struct Scalar {
  char32_t value;
  std::size_t length;
};
Scalar decode(std::string_view s, std::size_t i);
// Unicode white space (White_Space property).
bool is_white_space(char32_t c);
// The text without white space at either end.
std::string_view trim(std::string_view s);

}  // namespace qiv_core::text_scan
