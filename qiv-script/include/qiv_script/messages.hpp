/*
 * Compile-time views of string literals, with no state and no order of use. They stay valid for
 * the whole run, and a caller that needs an owned string has to copy them. Some hold non-ASCII
 * characters such as the long dash, so a byte-for-byte comparison needs the sources read as UTF-8.
 */
#pragma once
// The exact texts of the automation server and executor, shared by code and tests. Texts
// with holes are written where they are filled; the fixed ones live here.

#include <string_view>

namespace qiv_script::messages {

inline constexpr std::string_view kTarget = "qiv_script";
inline constexpr std::string_view kNoToken = "qiv-script: QIVSCRIPT_TOKEN is empty or missing — no automation server";
// This begins with the whole of kStartingTree, so a prefix match on the shorter text accepts both;
// compare in full to tell them apart.
inline constexpr std::string_view kStarting = "the app is still starting (its UI thread is not running yet)";
inline constexpr std::string_view kStartingTree = "the app is still starting";
// The bounds are spelled out in the text and must change along with the limits. 0 stands outside
// the range, so 50 is out of bounds while 0 is not.
inline constexpr std::string_view kWatchInterval = "memory_watch interval must be 0 or 100..60000 ms";
inline constexpr std::string_view kWatchNeedsConnection = "memory_watch requires a transport connection";
inline constexpr std::string_view kSettling = "ui transitions still settling";
// Answered as a fast retry, which the in-process engine repeats after 16 ms instead of the 100 ms
// used for other retryable failures.
inline constexpr std::string_view kHostFrame = "waiting for a host's pending frame";
inline constexpr std::string_view kVanished = "element vanished";
inline constexpr std::string_view kNothingFocused = "nothing has focus — name an `id`, or `focus:` a piece first";
inline constexpr std::string_view kNoUndo = "no undo stack installed";
inline constexpr std::string_view kNothingToPop = "nothing to pop";
inline constexpr std::string_view kNoModal = "no modal presented";
inline constexpr std::string_view kNoModalToRespond = "no modal to respond to";
// The names in backticks are step fields, so renaming a field means changing the text too.
inline constexpr std::string_view kContextMenuNeeds = "context_menu: needs `item_id:`, `item:` or `key:`";
inline constexpr std::string_view kMenuNeeds = "menu: needs `id:`, `item:` or `key:`";
inline constexpr std::string_view kSearchTakesText =
    "toolbar: qiv::search rides the navigation surface here, which takes text (or key) only";
inline constexpr std::string_view kScreenshotCheckpoint = "waiting for screenshot render checkpoint";
inline constexpr std::string_view kPixelCheckpoint = "waiting for a render checkpoint";
inline constexpr std::string_view kWindowNoFrame = "the window has no frame";
// Retryable: the driver has to keep polling, since the report comes with the first run_tests after
// the run is done.
inline constexpr std::string_view kTestsRunning = "tests running";
inline constexpr std::string_view kNoTestHost =
    "the app shows no test host: root its test build in `qiv::test_host(..)` (docs/testing.md)";
inline constexpr std::string_view kCannotPlayRecording = "cannot play while recording — stop the recording first";
inline constexpr std::string_view kAlreadyPlaying = "a script is already playing";
inline constexpr std::string_view kNoStepsToPlay = "script has no steps to play";
inline constexpr std::string_view kSecretMask = "<hidden>";

}  // namespace qiv_script::messages
