#pragma once
// How a scroll view moves by itself, the same on every backend: where a scroll at rest snaps
// to, which origin reveals a rectangle with the least movement, how zoom requests are limited,
// and the phase of a user's scroll (idle, scrolling, decelerating) with the events it reports.
//
//   ScrollMotion motion({.snap = SnapMode::Paging, .reports_phases = true});
//   auto fx = motion.input(ScrollInput::Wheel, {offset, visible, content});
//   if (fx.arm_quiet_timer) post_delayed(kQuietMs, [gen = motion.generation()] { ... quiet(gen) });
//   for (auto phase : fx.reports) send(ScrollPhaseChanged{phase});
//   if (fx.animate_to) animate the axis there, then motion.snap_finished();

#include <cstdint>
#include <optional>
#include <vector>

#include "qiv_spec/list_events.hpp"

namespace qiv_core::scroll {

enum class SnapMode : std::uint8_t { None = 0, Paging = 1, Interval = 2 };

// A scroll with no phases of its own (a wheel, a scrollbar drag) has ended after this long
// without input.
inline constexpr std::uint32_t kQuietMs = 150;
// Snap targets closer than this to the resting offset are not animated to.
inline constexpr double kSnapSlop = 0.5;

// Where a scroll coming to rest at `offset` snaps to (none: it stays). Paging: at most one page
// from the page the scroll began on (`start`); a visible length that is not positive gives no
// page. Interval: the nearest multiple of a positive, finite interval. Clamped to
// [0, max(0, content − visible)].
std::optional<double> snap_target(SnapMode mode, double interval, double offset, double start, double visible,
                                  double content);

// The origin on one axis that makes [p, p + s] visible with the least movement from `current`
// (a rectangle larger than the viewport stays put while the viewport lies inside it).
double reveal(double current, double p, double s, double visible);

// Magnification limits: absent, non-finite or non-positive bounds count as 1, and a minimum
// above the maximum is swapped with it.
struct ZoomLimits {
  double min = 1, max = 1;
  static ZoomLimits of(std::optional<double> min, std::optional<double> max);
  // A requested magnification clamped into the limits; none for one that is not a finite,
  // positive number (ignored).
  std::optional<double> clamp(double requested) const;
};

enum class ScrollInput : std::uint8_t {
  Wheel,       // a wheel step without phases of its own
  Begin,       // a touchpad scroll began
  End,         // the touchpad scroll ended (fingers lifted)
  Decelerate,  // kinetic scrolling began
  Rest,        // the view stopped moving while decelerating
  Live,        // a scrollbar drag or touch pan moved the view
};

struct ScrollGeometry {
  double offset = 0;   // along the scroll axis
  double visible = 0;  // the viewport's length along it
  double content = 0;  // the content's length along it
};

class ScrollMotion {
 public:
  struct Config {
    SnapMode snap = SnapMode::None;
    double interval = 0;
    bool reports_phases = false;
  };
  // What the backend does next, in this order.
  struct Effects {
    std::vector<qiv_spec::ScrollPhase> reports;  // only when phases are reported
    bool arm_quiet_timer = false;                // start the kQuietMs timer under `generation()`
    std::optional<double> animate_to;            // snap there, then call snap_finished
  };

  ScrollMotion() = default;
  explicit ScrollMotion(Config config) : config_(config) {}
  void configure(Config config) { config_ = config; }
  const Config& config() const { return config_; }

  Effects input(ScrollInput input, const ScrollGeometry& g);
  // The quiet timer armed under `generation` fired; stale timers do nothing.
  Effects quiet(std::uint64_t generation, const ScrollGeometry& g);
  // The snap animation arrived (or was settled by a programmatic scroll).
  Effects snap_finished();

  // 0 idle, 1 the user is scrolling, 2 decelerating (momentum or snapping).
  std::uint8_t phase() const { return phase_; }
  std::uint64_t generation() const { return generation_; }
  double start_offset() const { return start_; }
  bool snapping() const { return snapping_; }

 private:
  void set_phase(std::uint8_t phase, const ScrollGeometry& g, Effects& fx, qiv_spec::ScrollPhase report);
  void come_to_rest(const ScrollGeometry& g, Effects& fx);

  Config config_;
  std::uint8_t phase_ = 0;
  std::uint64_t generation_ = 0;
  double start_ = 0;
  bool snapping_ = false;
};

}  // namespace qiv_core::scroll
