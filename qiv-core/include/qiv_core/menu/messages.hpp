#pragma once
// Warning texts of menus, toolbars, status items and launcher shortcuts (code and tests).

#include <string_view>

namespace qiv_core::menu::messages {

inline constexpr std::string_view kMenuTarget = "qiv_core::menu";
inline constexpr std::string_view kToolbarTarget = "qiv_core::toolbar";
inline constexpr std::string_view kStatusTarget = "qiv_core::status";
inline constexpr std::string_view kShortcutsTarget = "qiv_core::shortcuts";

// "qiv-core: shortcut Ctrl+K is taken by \"Next\"; \"Skip\" shows none" (titles quoted and escaped)
inline constexpr std::string_view kShortcutTaken = "qiv-core: shortcut {} is taken by {}; {} shows none";
// Item ids are written quoted and escaped (qiv_spec::quoted_kind).
inline constexpr std::string_view kDuplicateItem =
    "qiv-core: toolbar item id {} is used twice in one window; the later item is left out";
inline constexpr std::string_view kEmptyItemId = "qiv-core: a toolbar item without an id is named {}";
inline constexpr std::string_view kSegmentPastEnd = "qiv-core: toolbar item {} has {} segments; index {} ignored";
inline constexpr std::string_view kUnknownToolbarItem = "qiv-core: no toolbar item {} in this window; value ignored";
inline constexpr std::string_view kValueMismatch = "qiv-core: toolbar item {} does not take that value; ignored";
inline constexpr std::string_view kProgressNaN = "qiv-core: application progress is not a number; ignored";
inline constexpr std::string_view kBadShortcutId =
    "qiv-core: launcher shortcut \"{}\" has characters outside [A-Za-z0-9-]; the desktop entry leaves it out";
// The identifier comes from the command line: quoted and escaped.
inline constexpr std::string_view kUnknownShortcut = "qiv-core: no launcher shortcut {}";

}  // namespace qiv_core::menu::messages
