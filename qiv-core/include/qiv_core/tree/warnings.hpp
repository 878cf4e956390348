#pragma once
// Warnings of the tree's view-finding operations (target `qiv_core::tree`): a decorator that
// cannot take effect says so instead of failing. Shared by the code and its tests.

#include <string_view>

namespace qiv_core::warnings {

inline constexpr std::string_view kTarget = "qiv_core::tree";

// "enable_gesture(<kind>" kGestureNoView
inline constexpr std::string_view kGestureNoView =
    ") found no native view under the target node \u2014 the gesture will not fire natively (attach it to a piece "
    "with a native handle)";
// "tap gesture attached to native button NodeId(..) (id: ..." kTapOnButton
inline constexpr std::string_view kTapOnButton =
    "): use .action(...) instead of .on_tap(...) or .on_tap_at(...). A separate gesture recognizer can delay pressed "
    "feedback and bypass native keyboard, accessibility, and disabled behavior";
inline constexpr std::string_view kFocusableNoView =
    "set_focusable found no native view under the target node \u2014 the piece will not join the focus order";
inline constexpr std::string_view kContextMenuDropped =
    "context_menu on a subtree with no native view \u2014 menu dropped";
// "NodeId(..) (id: ..)" kUnnamedControl: a button with neither a title nor an accessibility
// label (an icon-only button) is announced as just "button".
inline constexpr std::string_view kUnnamedControl =
    " has no accessible name \u2014 give an icon-only button an accessibility label (.a11y(label))";
inline constexpr std::string_view kContextMenuFnDropped =
    "context_menu_fn on a subtree with no native view \u2014 menu dropped";

}  // namespace qiv_core::warnings
