#pragma once
// The gesture recogniser's constants: times in seconds of the frame clock's time base
// (`frame::now_secs`), distances in points.

namespace qiv_core::gesture {

// Held-back tap delivery, the double-tap window, tap suppression after a long press and the
// spacing of synthetic presses.
inline constexpr double kTapTimeout = 0.3;
// From press to LongPress.
inline constexpr double kLongPressDelay = 0.5;
// Greatest distance between the two taps of a double tap.
inline constexpr double kDoubleTapDistance = 40;
// Translation below which an axis-locked drag stays pending.
inline constexpr double kDragSlop = 3;
// A drag that begins with more translation than this starts as moved (no long press).
inline constexpr double kLongPressStartSlop = 5;
// Translation beyond which a press stops being a long-press candidate.
inline constexpr double kLongPressCancelDistance = 10;
// Velocity samples older than this, relative to the newest, are dropped.
inline constexpr double kVelocityHistory = 0.2;
// Only samples this recent take part in the estimate.
inline constexpr double kVelocityWindow = 0.1;
// Shorter spans give zero velocity.
inline constexpr double kVelocityMinSpan = 0.001;

}  // namespace qiv_core::gesture
