#pragma once
// Memory sizes: a whole byte count, or a decimal number with an optional unit
// ("500MB", "1.5k", "512MiB"; case-insensitive, white space around number and unit).

#include <cstdint>
#include <optional>
#include <string_view>

namespace qiv_script_protocol::memory {

inline constexpr std::string_view kSizeError =
    "memory size must be a non-negative whole byte count within u64, e.g. 500MB, 1G, or 512MiB";

// Units: none or b = 1; k, kb = 10^3; m, mb = 10^6; g, gb = 10^9; t, tb = 10^12; kib, mib,
// gib, tib = 2^10, 2^20, 2^30, 2^40. The product must be an exact whole number within u64.
std::optional<std::uint64_t> parse(std::string_view text);

}  // namespace qiv_script_protocol::memory
