/*
 * Pins down the numeric behaviour of animation curves and of the specs built on them. Curves are
 * tested first, as fractions of elapsed time over duration, then specs, which add delay, repeats,
 * reversal and keyframes on top of a curve. Curves and sample() take seconds, while specs store
 * milliseconds. Much of the coverage goes to NaN, infinite, zero and negative input, which must
 * still give usable numbers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "qiv_spec/anim.hpp"

namespace qiv_spec {
namespace {

TEST(Anim, EasedCurveFractions) {
  struct Case {
    Curve curve;
    double t, d, want;
  };
  // Ease-in squares the time, so 0.5 gives 0.25, and ease-out mirrors it to 0.75. Ease-in-out at
  // 0.25 fits 3t² - 2t³ = 0.1875 - 0.03125 = 0.15625. Zero duration counts as finished, and NaN
  // time as not started.
  const Case cases[] = {
      {Curve::linear(), 0.25, 1, 0.25},       {Curve::linear(), 2, 1, 1},        {Curve::linear(), -1, 1, 0},
      {Curve::linear(), 0.3, 0, 1},           {Curve::ease_in(), 0.5, 1, 0.25},  {Curve::ease_out(), 0.5, 1, 0.75},
      {Curve::ease_in_out(), 0.5, 1, 0.5},    {Curve::ease_in_out(), 0.25, 1, 0.15625},
      {Curve::linear(), std::nan(""), 1, 0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(c.curve.fraction(c.t, c.d), c.want) << int(c.curve.kind) << " " << c.t;
}

TEST(Anim, SpringFractionsApproachOne) {
  EXPECT_EQ(Curve::spring(0.4, 0.8).fraction(0, 1), 0);
  EXPECT_EQ(Curve::spring(0, 0.8).fraction(0.1, 1), 1);
  // The ratios straddle 1, where the spring formula changes form; 1.0005 sits just beside that
  // switch.
  for (double zeta : {0.0, 0.3, 0.8, 1.0, 1.0005, 1.5, 3.0}) {
    Curve c = Curve::spring(0.4, zeta);
    double settle = c.spring_settle_time();
    ASSERT_GT(settle, 0) << zeta;
    // An undamped spring keeps oscillating, so its value at the capped settling time need not be
    // near 1.
    if (zeta > 0.05) {
      EXPECT_NEAR(c.fraction(settle, 1), 1, 2e-3) << zeta;
    }
    EXPECT_TRUE(c.is_settled(settle, 1));
    EXPECT_FALSE(c.is_settled(settle * 0.5, 1));
  }
  // Undamped: capped at 30 × response.
  EXPECT_DOUBLE_EQ(Curve::spring(0.4, 0).spring_settle_time(), 12);
  // Critical damping closed form.
  const double omega = 2 * M_PI / 0.4;
  // At 0.1 s omega * t is about 1.571, so the expected fraction is about 0.466.
  EXPECT_NEAR(Curve::spring(0.4, 1).fraction(0.1, 1), 1 - std::exp(-omega * 0.1) * (omega * 0.1 + 1), 1e-15);
  EXPECT_TRUE(Curve::ease_in().is_settled(1, 1));
  EXPECT_FALSE(Curve::ease_in().is_settled(0.99, 1));
  EXPECT_TRUE(Curve::ease_in().is_settled(0, -3));
}

TEST(Anim, SpringFractionsAreFiniteForEveryDamping) {
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  struct Case {
    double response, damping;
    double at_half;  // fraction at t = 0.5 (NaN: only finite)
  };
  // A NaN in at_half skips the value check, leaving only the finiteness checks for that row.
  const Case cases[] = {
      {0.4, nan, Curve::spring(0.4, 0).fraction(0.5, 1)},  // NaN counts as 0, like a negative ratio
      {0.4, -3, Curve::spring(0.4, 0).fraction(0.5, 1)},
      {0.4, 1e200, 0},  // hugely overdamped: hardly moves
      {0.4, inf, 0},    // infinitely damped: holds at 0
      {0.4, 1e8, nan},
      {0.4, 1.0000001, nan},
      {inf, 0.5, 0},
  };
  for (const auto& c : cases) {
    Curve curve = Curve::spring(c.response, c.damping);
    for (double t : {0.0, 0.001, 0.016, 0.05, 0.5, 3.0, inf}) {
      const double f = curve.fraction(t, 1);
      EXPECT_TRUE(std::isfinite(f)) << c.response << " " << c.damping << " at " << t;
    }
    if (!std::isnan(c.at_half)) {
      EXPECT_NEAR(curve.fraction(0.5, 1), c.at_half, 1e-12) << c.damping;
    }
    EXPECT_FALSE(std::isnan(curve.spring_settle_time())) << c.damping;
  }
  // The stable form agrees with the textbook one where both are exact.
  const double omega = 2 * M_PI / 0.4, zeta = 2, r = std::sqrt(zeta * zeta - 1);
  // These are the two decay rates of an overdamped spring: with zeta 2, a is about 4.2 (slow) and
  // s about -58.6 (fast).
  const double a = omega * (zeta - r), s = -omega * (zeta + r), t = 0.1;
  EXPECT_NEAR(Curve::spring(0.4, 2).fraction(t, 1), 1 - (s * std::exp(-a * t) + a * std::exp(s * t)) / (s + a), 1e-12);
}

TEST(Anim, SpringSpecs) {
  AnimSpec def;
  EXPECT_EQ(def.duration_ms, 591u);
  EXPECT_EQ(def.curve, Curve::spring(0.4, 0.8));
  // The default spring's own settling time gives the same 591 ms.
  EXPECT_EQ(AnimSpec::spring(0.4, 0.8).duration_ms, 591u);
  // Zero, negative and very short responses all land on the 50 ms floor.
  EXPECT_EQ(AnimSpec::spring(0, 0.5).duration_ms, 50u);
  EXPECT_EQ(AnimSpec::spring(-1, 0.5).duration_ms, 50u);
  EXPECT_EQ(AnimSpec::spring(0.001, 1).duration_ms, 50u);
  // Hostile responses stay within the 32-bit field instead of overflowing the conversion.
  EXPECT_EQ(AnimSpec::spring(std::nan(""), 0.5).duration_ms, 50u);
  EXPECT_EQ(AnimSpec::spring(std::numeric_limits<double>::infinity(), 0.5).duration_ms,
            std::numeric_limits<std::uint32_t>::max());
  // Undamped settling is 30 times the response, here 3e13 seconds, far beyond what 32 bits of
  // milliseconds can hold.
  EXPECT_EQ(AnimSpec::spring(1e12, 0).duration_ms, std::numeric_limits<std::uint32_t>::max());
}

TEST(Anim, SamplingDelayRepeatAndAutoreverse) {
  AnimSpec s = AnimSpec::timed(Curve::linear(), 1000);
  s.delay_ms = 500;
  // 0.25 s falls inside the 500 ms delay. At 1.0 s half of the 1000 ms cycle has run, and at 1.5 s
  // it is done.
  EXPECT_EQ(s.sample(0.25), (AnimSample{false, 0}));
  EXPECT_EQ(s.sample(1.0), (AnimSample{false, 0.5}));
  EXPECT_EQ(s.sample(1.5), (AnimSample{true, 1}));
  EXPECT_EQ(s.sample(std::numeric_limits<double>::infinity()), (AnimSample{false, 0}));
  EXPECT_EQ(s.sample(std::nan("")), (AnimSample{false, 0}));

  AnimSpec r = AnimSpec::timed(Curve::linear(), 1000);
  // repeat counts the extra cycles, so 1 means two in total.
  r.repeat = 1;
  r.autoreverse = true;
  EXPECT_DOUBLE_EQ(r.sample(0.25).progress, 0.25);
  EXPECT_DOUBLE_EQ(r.sample(1.25).progress, 0.75);  // mirrored on the odd cycle
  EXPECT_EQ(r.sample(2.0), (AnimSample{true, 0}));  // two cycles: back at the start
  r.repeat = 2;
  // Three cycles end on a forward one, so the final value is 1 instead of 0.
  EXPECT_EQ(r.sample(3.0), (AnimSample{true, 1}));

  AnimSpec endless = AnimSpec::timed(Curve::linear(), 1000);
  endless.repeat = -1;
  // Both 1e9 + 0.5 and its remainder are exact in a double, so exact equality is fair here.
  EXPECT_EQ(endless.sample(1e9 + 0.5), (AnimSample{false, 0.5}));

  AnimSpec zero = AnimSpec::timed(Curve::ease_in(), 0);
  EXPECT_EQ(zero.sample(0), (AnimSample{true, 1}));
}

TEST(Anim, CycleProgressAndKeyframes) {
  AnimSpec s = AnimSpec::timed(Curve::ease_in(), 100);
  EXPECT_DOUBLE_EQ(s.cycle_progress(0.5), 0.25);
  EXPECT_EQ(s.cycle_progress(1), 1);
  EXPECT_EQ(s.cycle_progress(-3), 0);
  auto k = s.keyframes();  // 0.1 s → 6 intervals
  ASSERT_EQ(k.size(), 7u);
  EXPECT_EQ(k.front(), (Keyframe{0, 0}));
  EXPECT_EQ(k.back(), (Keyframe{1, 1}));
  // Keyframe 3 of 6 intervals lies at half time, where ease-in gives 0.5² = 0.25.
  EXPECT_DOUBLE_EQ(k[3].value, 0.25);
  EXPECT_EQ(AnimSpec::timed(Curve::linear(), 0).keyframes().size(), 2u);
  // A duration of days must not ask for billions of keyframes.
  AnimSpec long_one = AnimSpec::timed(Curve::linear(), std::numeric_limits<std::uint32_t>::max());
  auto capped = long_one.keyframes();
  // At the 60 intervals per second seen above, about 4.29 million seconds would need some 258
  // million; the cap is 36000 intervals plus the starting frame.
  EXPECT_EQ(capped.size(), 36001u);
  EXPECT_EQ(capped.back(), (Keyframe{1, 1}));
}

}  // namespace
}  // namespace qiv_spec
