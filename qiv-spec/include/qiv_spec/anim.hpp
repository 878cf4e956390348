#pragma once
// Timing of implicit animations that backends run natively.

#include <cstdint>
#include <variant>
#include <vector>

namespace qiv_spec {

struct Curve {
  enum class Kind : std::uint8_t { Linear = 0, EaseIn = 1, EaseOut = 2, EaseInOut = 3, Spring = 4 };

  Kind kind = Kind::Linear;
  double response = 0;  // spring: period of the undamped oscillation, seconds
  double damping = 0;   // spring: damping ratio

  static constexpr Curve linear() { return {Kind::Linear, 0, 0}; }
  static constexpr Curve ease_in() { return {Kind::EaseIn, 0, 0}; }
  static constexpr Curve ease_out() { return {Kind::EaseOut, 0, 0}; }
  static constexpr Curve ease_in_out() { return {Kind::EaseInOut, 0, 0}; }
  static constexpr Curve spring(double response, double damping) { return {Kind::Spring, response, damping}; }

  // Progress at t seconds of an animation lasting `duration` seconds.
  double fraction(double t, double duration) const;
  // Whether the curve has reached its end (a spring: within 0.1 % of its target).
  bool is_settled(double t, double duration) const;
  // Seconds until a spring settles (capped at 30 × response); 0 when the response is <= 0.
  double spring_settle_time() const;

  constexpr bool operator==(const Curve&) const = default;
};

struct Keyframe {
  double time = 0;   // fraction of the duration
  double value = 0;  // fraction of the change
  constexpr bool operator==(const Keyframe&) const = default;
};

struct AnimSample {
  bool done = false;
  double progress = 0;
  constexpr bool operator==(const AnimSample&) const = default;
};

struct AnimSpec {
  Curve curve = Curve::spring(0.4, 0.8);
  std::uint32_t duration_ms = 591;
  std::uint32_t delay_ms = 0;
  std::int32_t repeat = 0;  // extra cycles; -1 endless
  bool autoreverse = false;

  // A spring whose duration is its settling time (at least 50 ms).
  static AnimSpec spring(double response, double damping);
  static AnimSpec timed(Curve curve, std::uint32_t duration_ms) { return {curve, duration_ms, 0, 0, false}; }

  constexpr double duration_secs() const { return duration_ms / 1000.0; }

  // Where the animation stands t seconds after it was started.
  AnimSample sample(double t) const;
  // Progress of one cycle at fraction x of the duration.
  double cycle_progress(double x) const;
  // 60 keyframes per second of duration (at least one interval), for curves a backend cannot
  // express natively.
  std::vector<Keyframe> keyframes() const;

  constexpr bool operator==(const AnimSpec&) const = default;
};

}  // namespace qiv_spec
