/*
 * Names the two horizontal layout directions, stored in one byte.
 */
#pragma once

#include <cstdint>

namespace qiv_geometry {

enum class LayoutDirection : std::uint8_t { LeftToRight, RightToLeft };

}  // namespace qiv_geometry
