// Snapping, least-movement reveals, zoom limits and the phase machine of scroll views.

#include "qiv_core/scroll/scroll_motion.hpp"

#include <algorithm>
#include <cmath>

namespace qiv_core::scroll {

namespace {

// Halves away from zero, as the page and interval rules round.
double round_half_away(double v) { return std::round(v); }

// Zero, negative, NaN and infinite values all fail, so a value that passes can be used as a
// divisor.
bool positive(double v) { return std::isfinite(v) && v > 0; }

}  // namespace

// Returns the offset to settle at, or nothing when there is no snapping to do: no mode, a
// non-finite offset, or no usable page or interval length.
std::optional<double> snap_target(SnapMode mode, double interval, double offset, double start, double visible,
                                  double content) {
  if (!std::isfinite(offset)) return std::nullopt;
  double target = 0;
  switch (mode) {
    case SnapMode::None: return std::nullopt;
    case SnapMode::Paging: {
      // No page length, no pages (dividing by it would give NaN).
      if (!positive(visible)) return std::nullopt;
      // The page the gesture started on limits the result to one page either way. With visible
      // 300, start 310 and offset 900, from is 1, the rounded page 3 is clamped to 2, and the
      // target is 600.
      double from = std::isfinite(start) ? round_half_away(start / visible) : 0;
      double page = std::clamp(round_half_away(offset / visible), from - 1, from + 1);
      target = page * visible;
      break;
    }
    case SnapMode::Interval:
      if (!positive(interval)) return std::nullopt;
      target = interval * round_half_away(offset / interval);
      break;
  }
  // The furthest offset still fills the view: content 1000 and visible 300 give 700, so a target
  // of 900 becomes 700. Content shorter than the view, or a non-finite length, gives 0, which also
  // keeps the clamp bounds in order.
  double max = std::isfinite(content) && std::isfinite(visible) ? std::max(0.0, content - std::max(0.0, visible)) : 0;
  return std::clamp(target, 0.0, max);
}

// One bound puts the item's start at the view's start, the other its end at the view's end; an
// offset between them stays. With p 500, s 100 and visible 300 the range is 300 to 500, so 0 moves
// to 300 and 400 stays. An item longer than the view swaps the bounds, hence min and max.
double reveal(double current, double p, double s, double visible) {
  double a = p, b = p + s - visible;
  return std::clamp(current, std::min(a, b), std::max(a, b));
}

// A missing or unusable bound becomes 1, and bounds in the wrong order are swapped: a min of 3
// with no max gives 1 to 3.
ZoomLimits ZoomLimits::of(std::optional<double> min, std::optional<double> max) {
  ZoomLimits out;
  out.min = min && positive(*min) ? *min : 1;
  out.max = max && positive(*max) ? *max : 1;
  if (out.min > out.max) std::swap(out.min, out.max);
  return out;
}

std::optional<double> ZoomLimits::clamp(double requested) const {
  if (!positive(requested)) return std::nullopt;
  return std::clamp(requested, min, max);
}

void ScrollMotion::set_phase(std::uint8_t phase, const ScrollGeometry& g, Effects& fx, qiv_spec::ScrollPhase report) {
  if (phase == phase_) return;
  // Recorded only on leaving phase 0, so a drag that goes on into deceleration still pages from
  // where the gesture began.
  if (phase_ == 0) start_ = g.offset;
  phase_ = phase;
  if (config_.reports_phases) fx.reports.push_back(report);
}

void ScrollMotion::come_to_rest(const ScrollGeometry& g, Effects& fx) {
  if (phase_ == 0) return;
  auto target = snap_target(config_.snap, config_.interval, g.offset, start_, g.visible, g.content);
  // An offset within kSnapSlop of the target counts as arrived and settles at once instead of
  // starting an animation.
  if (target && std::abs(*target - g.offset) >= kSnapSlop) {
    set_phase(2, g, fx, qiv_spec::ScrollPhase::Decelerating);
    // From here Rest and quiet do nothing; the snap ends through snap_finished or a new user
    // input.
    snapping_ = true;
    fx.animate_to = *target;
    return;
  }
  phase_ = 0;
  if (config_.reports_phases) fx.reports.push_back(qiv_spec::ScrollPhase::Settled);
}

ScrollMotion::Effects ScrollMotion::input(ScrollInput input, const ScrollGeometry& g) {
  Effects fx;
  // A user's input takes over from a snap on its way.
  if (input != ScrollInput::Rest) snapping_ = false;
  switch (input) {
    case ScrollInput::Wheel:
    case ScrollInput::Live:
      // Makes quiet timers armed earlier stale, so only the latest one can bring the motion to
      // rest.
      ++generation_;
      set_phase(1, g, fx, qiv_spec::ScrollPhase::Began);
      fx.arm_quiet_timer = true;
      break;
    case ScrollInput::Begin:
      ++generation_;
      set_phase(1, g, fx, qiv_spec::ScrollPhase::Began);
      break;
    case ScrollInput::End:
      ++generation_;
      // The phase stays at 1 after this report; Decelerate or the quiet timer moves it on.
      if (phase_ == 1 && config_.reports_phases) fx.reports.push_back(qiv_spec::ScrollPhase::Ended);
      fx.arm_quiet_timer = true;
      break;
    case ScrollInput::Decelerate:
      ++generation_;
      set_phase(2, g, fx, qiv_spec::ScrollPhase::Decelerating);
      break;
    case ScrollInput::Rest:
      if (phase_ == 2 && !snapping_) come_to_rest(g, fx);
      break;
  }
  return fx;
}

ScrollMotion::Effects ScrollMotion::quiet(std::uint64_t generation, const ScrollGeometry& g) {
  Effects fx;
  // A later input has changed the generation, or a snap is already running and will finish by
  // itself.
  if (generation != generation_ || snapping_) return fx;
  come_to_rest(g, fx);
  return fx;
}

ScrollMotion::Effects ScrollMotion::snap_finished() {
  Effects fx;
  // An input that interrupted the snap has cleared the flag, so a late finish cannot end the new
  // gesture.
  if (!snapping_) return fx;
  snapping_ = false;
  phase_ = 0;
  if (config_.reports_phases) fx.reports.push_back(qiv_spec::ScrollPhase::Snapped);
  return fx;
}

}  // namespace qiv_core::scroll
