// Scroll rules every backend shares: snap targets, least-movement reveals, zoom limits and the
// phase machine (quiet timer, deceleration, snapping and what is reported).
#include <gtest/gtest.h>

#include <limits>

#include "qiv_core/scroll/scroll_motion.hpp"

namespace qiv_core::scroll {
namespace {

using qiv_spec::ScrollPhase;

TEST(ScrollMotion, SnapTargets) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    SnapMode mode;
    double interval, offset, start, visible, content;
    std::optional<double> target;
  } cases[] = {
      {SnapMode::Paging, 0, 1900, 1000, 500, 5000, 1500},  // one page forward at most
      {SnapMode::Paging, 0, 1240, 1000, 500, 5000, 1000},
      {SnapMode::Paging, 0, 100, 1000, 500, 5000, 500},    // and one back
      {SnapMode::Paging, 0, 4900, 4000, 500, 4700, 4200},  // clamped to the last offset
      {SnapMode::Paging, 0, 300, 0, 0, 1000, std::nullopt},  // no page length: no NaN
      {SnapMode::Paging, 0, 300, 0, nan, 1000, std::nullopt},
      {SnapMode::Interval, 100, 260, 0, 500, 5000, 300},
      {SnapMode::Interval, 100, 250, 0, 500, 5000, 300},  // halves away from zero
      {SnapMode::Interval, 0, 260, 0, 500, 5000, std::nullopt},
      {SnapMode::Interval, -5, 260, 0, 500, 5000, std::nullopt},
      {SnapMode::Interval, inf, 260, 0, 500, 5000, std::nullopt},
      {SnapMode::Interval, nan, 260, 0, 500, 5000, std::nullopt},
      {SnapMode::Interval, 100, 260, 0, 500, 200, 0},  // content shorter than the viewport
      {SnapMode::None, 100, 260, 0, 500, 5000, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + " interval " + std::to_string(c.interval));
    EXPECT_EQ(snap_target(c.mode, c.interval, c.offset, c.start, c.visible, c.content), c.target);
  }
}

TEST(ScrollMotion, RevealsWithTheLeastMovementAndKeepsZoomInItsLimits) {
  struct Case {
    double current, p, s, v, out;
  } cases[] = {
      {0, 100, 50, 200, 0},        // already visible: no movement
      {0, 300, 50, 200, 150},      // below: its end at the bottom
      {400, 100, 50, 200, 100},    // above: its start at the top
      {250, 200, 400, 200, 250},   // larger than the viewport, which lies inside it: stays
      {100, 200, 400, 200, 200},   // larger, viewport above it: its start
      {500, 200, 400, 200, 400},   // larger, viewport below it: its end
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(reveal(c.current, c.p, c.s, c.v), c.out) << c.p << "+" << c.s;

  auto limits = ZoomLimits::of(4.0, 0.5);  // given the wrong way round
  EXPECT_EQ(limits.min, 0.5);
  EXPECT_EQ(limits.max, 4.0);
  EXPECT_EQ(limits.clamp(8), 4.0);
  EXPECT_EQ(limits.clamp(0.25), 0.5);
  for (double bad : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
    EXPECT_EQ(limits.clamp(bad), std::nullopt) << bad;
  EXPECT_EQ(ZoomLimits::of(std::nullopt, std::numeric_limits<double>::quiet_NaN()).clamp(3), 1.0);
}

TEST(ScrollMotion, AWheelEndsAfterItsQuietTimeAndALaterWheelPostponesIt) {
  ScrollMotion motion({SnapMode::None, 0, true});
  ScrollGeometry at{120, 500, 5000};
  auto first = motion.input(ScrollInput::Wheel, at);
  EXPECT_EQ(first.reports, std::vector{ScrollPhase::Began});
  EXPECT_TRUE(first.arm_quiet_timer);
  const auto stale = motion.generation();
  auto second = motion.input(ScrollInput::Wheel, at);
  EXPECT_TRUE(second.reports.empty());  // still scrolling
  EXPECT_TRUE(motion.quiet(stale, at).reports.empty());
  EXPECT_EQ(motion.phase(), 1);
  EXPECT_EQ(motion.quiet(motion.generation(), at).reports, std::vector{ScrollPhase::Settled});
  EXPECT_EQ(motion.phase(), 0);
}

TEST(ScrollMotion, ComingToRestSnapsOrSettles) {
  ScrollMotion paging({SnapMode::Paging, 0, true});
  paging.input(ScrollInput::Begin, {1000, 500, 5000});
  EXPECT_EQ(paging.start_offset(), 1000);
  auto ended = paging.input(ScrollInput::End, {1900, 500, 5000});
  EXPECT_EQ(ended.reports, std::vector{ScrollPhase::Ended});
  auto rest = paging.quiet(paging.generation(), {1900, 500, 5000});
  EXPECT_EQ(rest.animate_to, 1500);
  EXPECT_EQ(rest.reports, std::vector{ScrollPhase::Decelerating});
  EXPECT_EQ(paging.phase(), 2);
  EXPECT_EQ(paging.snap_finished().reports, std::vector{ScrollPhase::Snapped});
  EXPECT_EQ(paging.phase(), 0);

  // Momentum first: the view comes to rest, then snaps.
  ScrollMotion interval({SnapMode::Interval, 100, true});
  interval.input(ScrollInput::Begin, {0, 500, 5000});
  interval.input(ScrollInput::End, {100, 500, 5000});
  EXPECT_EQ(interval.input(ScrollInput::Decelerate, {180, 500, 5000}).reports, std::vector{ScrollPhase::Decelerating});
  auto stopped = interval.input(ScrollInput::Rest, {260, 500, 5000});
  EXPECT_EQ(stopped.animate_to, 300);
  EXPECT_TRUE(stopped.reports.empty());  // already decelerating

  // Within 0.4 points of a snap point: phase 0 at once, no animation.
  ScrollMotion near({SnapMode::Interval, 100, true});
  near.input(ScrollInput::Wheel, {0, 500, 5000});
  auto settled = near.quiet(near.generation(), {300.4, 500, 5000});
  EXPECT_EQ(settled.animate_to, std::nullopt);
  EXPECT_EQ(settled.reports, std::vector{ScrollPhase::Settled});

  // Without phase reporting nothing is reported, and the snap still runs.
  ScrollMotion quiet({SnapMode::Interval, 100, false});
  quiet.input(ScrollInput::Live, {0, 500, 5000});
  auto snap = quiet.quiet(quiet.generation(), {260, 500, 5000});
  EXPECT_EQ(snap.animate_to, 300);
  EXPECT_TRUE(snap.reports.empty());
}

}  // namespace
}  // namespace qiv_core::scroll
