#pragma once
// Pointer kinds, gestures and multi-touch reports.

#include <cstdint>
#include <optional>
#include <string_view>

namespace qiv_spec {

enum class PointerKind : std::uint8_t { Touch = 0, Mouse = 1, Stylus = 2 };

// "touch", "mouse", "stylus".
std::optional<PointerKind> pointer_kind_from_name(std::string_view name);
std::string_view pointer_kind_name(PointerKind kind);

enum class GestureKind : std::uint8_t { Tap, LongPress, DoubleTap, Press, Touches, Drag, Hover, Pinch, Rotate, Pan };

std::string_view gesture_kind_name(GestureKind kind);

// Gesture phase byte; a cancelled or failed native gesture reports Ended.
enum class GesturePhase : std::uint8_t { Began = 0, Changed = 1, Ended = 2 };

// Touch phase byte as the script vocabulary names it.
enum class TouchPhase : std::uint8_t { Began = 0, Moved = 1, Ended = 2, Cancelled = 3 };

// "began", "moved", "ended", "cancelled".
std::string_view touch_phase_name(TouchPhase phase);
std::optional<TouchPhase> touch_phase_from_name(std::string_view name);

// One finger of a multi-touch report.
struct Touch {
  double x = 0;
  double y = 0;
  std::uint64_t id = 0;
  double pressure = 0;  // 0..1
  TouchPhase phase = TouchPhase::Began;
  PointerKind pointer = PointerKind::Touch;

  // The pressure clamped to 0..1 (NaN reads as 0).
  Touch with_pressure(double p) const;

  bool operator==(const Touch&) const = default;
};

}  // namespace qiv_spec
