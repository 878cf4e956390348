#pragma once
// The warnings the tree logs (target "qiv_core::tree") when the backend replaced a tweaked
// native view with one of another class, so the tweak's changes are gone. docs/tweaks.md
// explains the order that avoids them.

#include <string_view>

namespace qiv_core::messages {

inline constexpr std::string_view kSelectableAfterTweak =
    "`.selectable()` rebuilt this widget as a different native class, discarding an earlier tweak's changes — "
    "apply `.selectable()` BEFORE the tweak so it runs against the widget that ships (docs/tweaks.md).";
inline constexpr std::string_view kSecureAfterTweak =
    "a text field's `.secure()` rebuilt this widget as a different native class, discarding an earlier tweak's "
    "changes (docs/tweaks.md).";

}  // namespace qiv_core::messages
