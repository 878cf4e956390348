#pragma once
// The text styles whose size the user's text-size setting may scale; the backend answers a
// factor per style (`text_scale_of`).

#include <cstdint>

namespace qiv_core {

enum class TextStyle : std::uint8_t { Body, Caption, Footnote, Subheadline, Headline, Title, LargeTitle };

}  // namespace qiv_core
