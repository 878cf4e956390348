#pragma once
// Texts this module logs.

#include <string_view>

namespace qiv_part_preferences::messages {

inline constexpr std::string_view log_target_typed = "qiv_part_preferences::typed";
inline constexpr std::string_view log_target_file = "qiv_part_preferences::file";
// The key in place of the braces.
inline constexpr std::string_view refused_write =
    "qiv-part-preferences: the store refused to write `{}`; the value will not survive a relaunch";
inline constexpr std::string_view unreadable_file =
    "qiv-part-preferences: {} is not a preferences file; it is kept as {} and replaced";

}  // namespace qiv_part_preferences::messages
