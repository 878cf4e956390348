/*
 * Keeps the texts of the tree's fatal errors and warnings as compile-time string views, so code
 * that raises one and a test that checks it compare the same spelling. Some are whole messages,
 * while others are fragments that need further text joined to them at run time.
 */
#pragma once
// The tree's fatal and warning texts, shared by the code and its tests.

#include <string_view>

namespace qiv_core::messages {

inline constexpr std::string_view kNoTree = "qiv: no tree installed on this thread";
inline constexpr std::string_view kReentrant =
    "qiv: the tree is already borrowed (re-entrant tree access from inside a tree operation)";
inline constexpr std::string_view kUninstallBorrowed = "qiv: cannot uninstall the tree while it is borrowed";
inline constexpr std::string_view kAttachMissingParent = "qiv: attach to missing parent";
inline constexpr std::string_view kAttachMissingChild = "qiv: attach missing child";
inline constexpr std::string_view kNativeAncestor = "qiv: native ancestor";
inline constexpr std::string_view kAttachHasParent = "qiv: attach a child that already has a parent";
inline constexpr std::string_view kAttachUnderDescendant =
    "qiv: attach a node under itself or its own descendant";
inline constexpr std::string_view kSlotsExhausted = "qiv: node slots exhausted";

// Ends in a colon and a space so that the cause can be appended directly; kUnknownPanic is wording
// for a cause that has no text of its own.
inline constexpr std::string_view kHandlerContained =
    "a native event handler panicked and was contained \u2014 the app continues, but reactive/UI "
    "state may be inconsistent until the next interaction. Cause: ";
inline constexpr std::string_view kPostedContained =
    "a posted main-thread task panicked and was contained \u2014 the app continues, but "
    "reactive/UI state may be inconsistent until the next interaction. Cause: ";
inline constexpr std::string_view kUnknownPanic = "unknown panic";
// The prefix ends with a space and the suffix starts with one, so joining them around an id of 7
// gives "menu action 7 has no handler".
inline constexpr std::string_view kMenuActionPrefix = "menu action ";
inline constexpr std::string_view kMenuActionSuffix =
    " has no handler \u2014 the build that registered it was disposed and whatever is still wired "
    "to it (an app menu, a context menu, a nav-bar action) was not updated. The native side needs "
    "the NEW id.";

}  // namespace qiv_core::messages
