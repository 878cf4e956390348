// Explicit animation: easing and physics tables, then animations run through the real frame
// driver on the mock's clock (starting, ending, restoring, fast mode and what goes wrong).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "qiv_async/task.hpp"
#include "qiv_core/ambient/ambient.hpp"
#include "qiv_core/motion/motion.hpp"
#include "qiv_process/testing/log_lines.hpp"
#include "qiv_reactive/effect.hpp"
#include "support/motion_fixture.hpp"

namespace qiv_core::motion {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
using Mode = Easing::Mode;

TEST(Easing, ValuesOfEveryVariant) {
  struct Case {
    const char* name;
    Easing e;
    double t, want;
  };
  const double s = std::sqrt(0.75);
  const Case cases[] = {
      {"linear", Easing::linear(), 0.3, 0.3},
      {"bezier ease-in-out middle", Easing::cubic_bezier(0.42, 0, 0.58, 1), 0.5, 0.5},
      {"bezier linear", Easing::cubic_bezier(0.25, 0.25, 0.75, 0.75), 0.7, 0.7},
      {"power in", Easing::power(3, Mode::In), 0.5, 0.125},
      {"power out", Easing::power(2, Mode::Out), 0.5, 0.75},
      {"power in-out", Easing::power(2, Mode::InOut), 0.25, 0.125},
      {"sine in", Easing::sine(Mode::In), 0.5, 1 - std::cos(std::numbers::pi / 4)},
      {"sine in-out", Easing::sine(Mode::InOut), 0.75, 1 - (1 - std::cos(std::numbers::pi * 0.25)) / 2},
      {"circular in", Easing::circular(Mode::In), 0.5, 1 - s},
      {"circular out", Easing::circular(Mode::Out), 0.5, s},
      {"exponential in at 0", Easing::exponential(Mode::In), 0, 0},
      {"exponential out at 1", Easing::exponential(Mode::Out), 1, 1},
      {"exponential in-out", Easing::exponential(Mode::InOut), 0.25, std::exp2(-5) / 2},
      {"back in", Easing::back(1.70158, Mode::In), 0.5, 0.25 * (2.70158 * 0.5 - 1.70158)},
      {"elastic", Easing::elastic(3), 0.5, 1 - std::pow(std::cos(std::numbers::pi / 4), 3) * std::cos(1.5 * std::numbers::pi)},
      {"elastic end", Easing::elastic(3), 1, 1},
      {"bounce", Easing::bounce(), 0.2, 7.5625 * 0.04},
      {"bounce end", Easing::bounce(), 1, 1},
      // t is clamped; bad parameters read as t; a value that is not finite reads as t.
      {"clamped", Easing::power(2, Mode::In), 4, 1},
      {"NaN t", Easing::sine(Mode::Out), kNaN, 0},
      {"NaN bezier", Easing::cubic_bezier(kNaN, 0, 1, 1), 0.4, 0.4},
      {"infinite overshoot", Easing::back(kInf, Mode::Out), 0.4, 0.4},
      {"negative exponent at 0", Easing::power(-2, Mode::In), 0, 0},
  };
  for (const auto& c : cases) EXPECT_NEAR(c.e.value(c.t), c.want, 1e-6) << c.name;
  // A steep curve that defeats Newton steps is still solved (by bisection).
  Easing steep = Easing::cubic_bezier(0, 1, 0, 1);
  EXPECT_GT(steep.value(0.01), 0.5);
  EXPECT_EQ(steep.value(1), 1);

  EXPECT_EQ(Easing::linear().samples(5), (std::vector<double>{0, 0.25, 0.5, 0.75, 1}));
  EXPECT_EQ(Easing::linear().samples(2), (std::vector<double>{0, 1}));
  EXPECT_TRUE(Easing::linear().samples(0).empty());
}

TEST(Physics, SpringsStayFiniteAndFollowTheClosedForm) {
  // Underdamped (zeta 0.5) from 0 towards 1: 1 ms Euler against the closed form.
  Spring spring{100, 10, 1};
  MotionState s;
  for (int i = 0; i < 30; ++i) s = spring.step(s, 1, 1.0 / 60);
  const double w = 10, zeta = 0.5, wd = w * std::sqrt(1 - zeta * zeta), t = 0.5;
  const double exact = 1 - std::exp(-zeta * w * t) * (std::cos(wd * t) + zeta * w / wd * std::sin(wd * t));
  EXPECT_NEAR(s.x, exact, 0.02);

  struct Case {
    const char* name;
    Spring spring;
    MotionState want_after_a_second;  // NaN: finite and within 1 of the target
  };
  const Case cases[] = {
      {"mass 0 is light, not infinite", {100, 10, 0}, {kNaN, kNaN}},
      {"stiff and light", {1e9, 0, 1e-9}, {kNaN, kNaN}},
      {"negative damping counts as 0", {100, -50, 1}, {kNaN, kNaN}},
      {"stiffness 0 goes to the target", {0, 10, 1}, {1, 0}},
      {"NaN damping goes to the target", {100, kNaN, 1}, {1, 0}},
  };
  for (const auto& c : cases) {
    MotionState m;
    for (int i = 0; i < 4; ++i) m = c.spring.step(m, 1, 0.25);
    EXPECT_TRUE(std::isfinite(m.x) && std::isfinite(m.v)) << c.name;
    if (std::isnan(c.want_after_a_second.x))
      EXPECT_LT(std::abs(m.x - 1), 1.0) << c.name;
    else
      EXPECT_EQ(m, c.want_after_a_second) << c.name;
  }
  // An overlong step counts as 0.25 s; response samples start at 0 and approach 1.
  EXPECT_EQ(spring.step({}, 1, 10), spring.step({}, 1, 0.25));
  auto r = spring.response(5, 2);
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[0], 0);
  EXPECT_NEAR(r[4], 1, 0.01);
}

TEST(Physics, DecayComesToRestWhereItSaysItWill) {
  Decay d{0.998};
  EXPECT_NEAR(d.rest(10, 1000), 10 + 1000 / (-1000 * std::log(0.998)), 1e-9);
  EXPECT_NEAR(d.rest(10, 1000), 509.5, 0.1);
  MotionState s{10, 1000};
  for (int i = 0; i < 600; ++i) s = d.step(s, 1.0 / 60);
  EXPECT_NEAR(s.x, d.rest(10, 1000), 0.5);
  // Rates out of range are clamped (NaN reads as 0: stops at once, in place).
  EXPECT_EQ((Decay{kNaN}.step({3, 100}, 0.016)), (MotionState{3, 0}));
  EXPECT_EQ(Decay{kNaN}.rest(3, 100), 3);
  EXPECT_TRUE(std::isfinite(Decay{2}.rest(0, 1)));
}

TEST(Tween, ColoursAndInks) {
  using qiv_geometry::Color;
  Color a = Color::rgb(1, 0, 0), b = Color::rgb(0, 0, 1);
  EXPECT_EQ(tween::lerp(a, b, 1), b);  // bit for bit
  EXPECT_EQ(tween::lerp(a, b, 0), a);
  Color mid = tween::lerp(a, b, 0.5);
  EXPECT_EQ(mid, tween::mix_oklab(a, b, 0.5));
  EXPECT_GT(mid.r, 0.3);
  EXPECT_GT(mid.b, 0.3);
  // Bad input gives a colour, never NaN: t reads as 0, components clamp.
  EXPECT_EQ(tween::lerp(a, b, kNaN), a);
  Color wild = tween::lerp(Color{kNaN, 2, -1, 5}, b, 0.5);
  for (double c : {wild.r, wild.g, wild.b, wild.a}) EXPECT_TRUE(c >= 0 && c <= 1);

  // An ink that follows the appearance gives an ink that follows it too.
  auto ink = tween::lerp(qiv_spec::Ink::adaptive(Color::white(), Color::black()), qiv_spec::Ink(b), 0.5);
  ASSERT_TRUE(ink.is_dynamic());
  auto adaptive = std::get<qiv_spec::Ink::Adaptive>(ink.value);
  EXPECT_EQ(adaptive.light, tween::lerp(Color::white(), b, 0.5));
  EXPECT_EQ(adaptive.dark, tween::lerp(Color::black(), b, 0.5));
  EXPECT_FALSE(tween::lerp(qiv_spec::Ink(a), qiv_spec::Ink(b), 0.5).is_dynamic());
}

// ---- animations through the driver

class Animations : public testing_support::MotionFixture {
 protected:
  void TearDown() override {
    set_fast(false);
    MotionFixture::TearDown();
  }
  void set_fast(bool fast) {
    mock->set_reduce_motion(fast);
    note_motion_changed();
  }
  // Runs frames of 16 ms until nothing plays (at most n).
  int run(int n = 1000) {
    int frames = 0;
    while (playing_count() > 0 && frames < n) {
      frame(16);
      ++frames;
    }
    return frames;
  }
};

TEST_F(Animations, ASpringRunsFrameByFrameAndSettlesAtItsTarget) {
  Animated<double> x(0);
  std::vector<double> seen;
  qiv_reactive::Effect watch([&] { seen.push_back(x.get()); });
  Playing p = Animation::spring(x, Spring{170, 26, 1}, 100).start();
  EXPECT_TRUE(x.animating_signal().get_untracked());
  EXPECT_EQ(x.owner(), p.id());
  EXPECT_FALSE(settled());
  frame();
  frame();
  frame();
  // Only the value is written each frame; the velocity is read from the run and follows it.
  int velocity_runs = 0;
  qiv_reactive::Effect speed([&] {
    x.velocity();
    ++velocity_runs;
  });
  EXPECT_GT(*x.try_velocity(), 0);
  frame();
  EXPECT_EQ(velocity_runs, 2);
  int frames = run();
  EXPECT_GT(frames, 10);
  EXPECT_TRUE(settled());
  EXPECT_EQ(p.outcome(), Outcome::Finished);
  EXPECT_EQ(x.try_now(), 100);
  EXPECT_EQ(x.try_velocity(), 0);
  EXPECT_FALSE(x.animating_signal().get_untracked());
  EXPECT_EQ(x.owner(), 0u);
  // One value per frame that moved, rising towards the target.
  EXPECT_GT(seen.size(), 10u);
  EXPECT_LT(seen[seen.size() / 2], 100);
}

TEST_F(Animations, EndingAndRestoring) {
  Animated<double> x(0);
  // reset halfway puts the start back.
  Playing p = Animation::spring(x, Spring{}, 50).start();
  for (int i = 0; i < 10; ++i) frame();
  EXPECT_GT(*x.try_now(), 0);
  p.reset();
  EXPECT_EQ(x.try_now(), 0);
  EXPECT_EQ(p.outcome(), Outcome::Stopped);
  EXPECT_EQ(frame::frame_consumer_count(), 0u);

  // set() stops the owner; callbacks and awaits added after the end answer at once.
  Playing q = Animation::spring(x, Spring{}, 50).start();
  std::vector<Outcome> ends;
  q.on_end([&](Outcome o) { ends.push_back(o); });
  frame();
  frame();
  x.set(7);
  EXPECT_EQ(ends, std::vector<Outcome>{Outcome::Stopped});
  EXPECT_EQ(x.try_now(), 7);
  frame();
  EXPECT_EQ(x.try_now(), 7);
  q.on_end([&](Outcome o) { ends.push_back(o); });
  EXPECT_EQ(ends.size(), 2u);

  // A Guard stops when dropped; a second animation on a value stops the first.
  {
    Guard g(Animation::spring(x, Spring{}, 20).start());
    frame();
  }
  EXPECT_EQ(playing_count(), 0u);
  Playing first = Animation::spring(x, Spring{}, 20).start();
  Playing second = Animation::spring(x, Spring{}, -20).start();
  EXPECT_EQ(first.outcome(), Outcome::Stopped);
  EXPECT_TRUE(second.is_playing());
  EXPECT_EQ(x.owner(), second.id());
  run();
  EXPECT_EQ(x.try_now(), -20);
}

TEST_F(Animations, AwaitingGivesTheOutcome) {
  Animated<double> x(0);
  std::optional<Outcome> got;
  auto wait_for = [&](Playing p) -> qiv_async::Task<void> { got = co_await p; };
  Playing p = Animation::drive(AnimSpec::timed(Curve::linear(), 100), [](double, bool) {}).start();
  auto task = qiv_async::spawn_local(wait_for(p));
  EXPECT_FALSE(got);
  run();
  mock->run_posted();
  EXPECT_EQ(got, Outcome::Finished);
  // After the end, an await is ready at once.
  got.reset();
  auto again = qiv_async::spawn_local(wait_for(p));
  EXPECT_EQ(got, Outcome::Finished);
}

TEST_F(Animations, StoppingInsideAnAdvanceWaitsForItToReturn) {
  Animated<double> x(0);
  int calls = 0, ends = 0;
  Playing p;
  p = Animation::sequence({Animation::drive(AnimSpec::timed(Curve::linear(), 1000),
                                            [&](double, bool) {
                                              ++calls;
                                              if (calls == 2) {
                                                p.stop();
                                                p.reset();
                                                x.set(3);
                                              }
                                            }),
                           Animation::spring(x, Spring{}, 100)})
          .start();
  p.on_end([&](Outcome) { ++ends; });
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(p.outcome(), Outcome::Stopped);
  EXPECT_EQ(x.try_now(), 0);  // restored at the clean-up, after the callback's own write
  EXPECT_FALSE(x.animating_signal().get_untracked());
  EXPECT_EQ(frame::frame_consumer_count(), 0u);
}

TEST_F(Animations, RepeatsSequencesGroupsAndWaits) {
  // A repeat of a body that takes no time restarts at most 64 times a frame, and ends.
  int runs = 0;
  Playing zero = Animation::drive(AnimSpec::timed(Curve::linear(), 0), [&](double, bool done) { runs += done; })
                     .repeat(200)
                     .start();
  frame();
  EXPECT_EQ(runs, 64);
  run();
  EXPECT_EQ(runs, 200);
  EXPECT_EQ(zero.outcome(), Outcome::Finished);

  // A looped zero-length body never hangs and keeps playing.
  runs = 0;
  Playing loop = Animation::drive(AnimSpec::timed(Curve::linear(), 0), [&](double, bool) { ++runs; }).looped().start();
  frame();
  frame();
  EXPECT_EQ(runs, 128);
  loop.stop();

  // A NaN or negative wait is no wait; a sequence begins its next part in the same frame.
  std::vector<std::string> order;
  auto mark = [&](std::string name) {
    return Animation::drive(AnimSpec::timed(Curve::linear(), 0), [&order, name](double, bool) { order.push_back(name); });
  };
  Playing seq = Animation::sequence({mark("a"), Animation::wait(kNaN), Animation::wait(-1), mark("b"),
                                     Animation::group({mark("c"), mark("d")})})
                    .start();
  run();
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(seq.outcome(), Outcome::Finished);
}

TEST_F(Animations, FastModeFinishesInsideStartExceptEndlessOnes) {
  Animated<double> x(0), spin(0);
  int spins = 0;
  Playing loop = Animation::drive(AnimSpec::timed(Curve::linear(), 100), [&](double, bool) { ++spins; }).looped().start();
  frame();
  set_fast(true);
  Playing p = Animation::sequence({Animation::spring(x, Spring{}, 40), Animation::decay(spin, 0.99)}).start();
  EXPECT_EQ(p.outcome(), Outcome::Finished);
  EXPECT_EQ(x.try_now(), 40);
  EXPECT_EQ(x.try_velocity(), 0);
  frame();
  frame();
  EXPECT_TRUE(loop.is_playing());  // endless: still runs
  EXPECT_GE(spins, 3);

  // Fast mode switched on mid-flight finishes on the next frame.
  set_fast(false);
  Playing late = Animation::spring(x, Spring{}, -40).start();
  frame();
  set_fast(true);
  frame();
  EXPECT_EQ(late.outcome(), Outcome::Finished);
  EXPECT_EQ(x.try_now(), -40);
  loop.stop();
}

TEST_F(Animations, WhatCannotRunStopsAndWhatStopsItsDriverStopsTheAnimation) {
  auto& log = qiv_process::testing::capture_log();
  // A value whose scope is gone cannot begin: stopped at once, callbacks answer at once.
  auto scope = qiv_reactive::Scope::child();
  auto gone = scope.enter([] { return Animated<double>(1); });
  scope.dispose();
  Playing p = Animation::spring(gone, Spring{}, 5).start();
  EXPECT_EQ(p.outcome(), Outcome::Stopped);
  bool ended = false;
  p.on_end([&](Outcome) { ended = true; });
  EXPECT_TRUE(ended);

  // A spring that cannot move finishes at its target with one warning.
  Animated<double> y(0);
  Playing stiff = Animation::spring(y, Spring{0, 1, 1}, 9).start();
  EXPECT_EQ(y.try_now(), 9);
  run();
  EXPECT_EQ(stiff.outcome(), Outcome::Finished);
  EXPECT_EQ(log.lines_with("cannot move").size(), 1u);

  // The window going away, or a throwing callback, stops what it drives.
  Animated<double> z(0);
  Playing forgotten = Animation::spring(z, Spring{}, 9).start();
  frame();
  frame::forget_window(root);
  EXPECT_EQ(forgotten.outcome(), Outcome::Stopped);
  EXPECT_FALSE(z.animating_signal().get_untracked());
  Playing throws = Animation::drive(AnimSpec::timed(Curve::linear(), 500), [](double p, bool) {
                     if (p > 0) throw std::runtime_error("drive failed");
                   }).start();
  Playing other = Animation::spring(z, Spring{}, 9).start();
  frame();
  frame();
  EXPECT_EQ(throws.outcome(), Outcome::Stopped);
  run();
  EXPECT_EQ(other.outcome(), Outcome::Finished);
}

TEST_F(Animations, ColourTweensAndDecays) {
  using qiv_geometry::Color;
  Animated<Color> c(Color::rgb(1, 0, 0));
  Playing p = Animation::tween(c, Color::rgb(0, 0, 1), AnimSpec::timed(Curve::linear(), 160)).start();
  frame();
  frame(80);
  Color mid = *c.try_now();
  EXPECT_NEAR(mid.b, tween::lerp(Color::rgb(1, 0, 0), Color::rgb(0, 0, 1), 0.5).b, 1e-9);
  run();
  EXPECT_EQ(c.try_now(), Color::rgb(0, 0, 1));

  Animated<double> x(10);
  x.set_velocity(1000);
  Playing d = Animation::decay(x, 0.998).start();
  run(2000);
  EXPECT_EQ(d.outcome(), Outcome::Finished);
  EXPECT_NEAR(*x.try_now(), Decay{0.998}.rest(10, 1000), 1.0);
  // finish() of a decay jumps to where it would rest.
  Animated<double> y(0);
  y.set_velocity(500);
  Animation::decay(y, 0.998).jump_to_end();
  EXPECT_NEAR(*y.try_now(), Decay{0.998}.rest(0, 500), 1e-9);
}

TEST_F(Animations, TheTreeHandsTheImplicitSpecInEffectUnlessMotionIsReduced) {
  RNode parent = add(root, "qiv.container");
  RNode node = add(parent);
  const AnimSpec own = AnimSpec::timed(Curve::ease_in(), 200), scoped = AnimSpec::spring(0.3, 0.9);
  with_tree([&](TreeOps& t) { t.set_implicit_anim(parent, own); });
  auto last_spec = [&]() -> std::optional<AnimSpec> {
    with_tree([&](TreeOps& t) { t.set_node_opacity(node, 0.5); });
    auto op = mock->log().back();
    EXPECT_EQ(op.name.starts_with("set_opacity"), true);
    return op.anim;
  };
  EXPECT_EQ(last_spec(), own);  // inherited from the parent
  std::optional<AnimSpec> inside;
  anim::with_animation(scoped, [&] {
    EXPECT_EQ(anim::current_anim(), scoped);
    inside = last_spec();
  });
  EXPECT_EQ(inside, scoped);
  EXPECT_FALSE(anim::current_anim());
  EXPECT_THROW(anim::with_animation(scoped, [] { throw std::runtime_error("x"); }), std::runtime_error);
  EXPECT_FALSE(anim::current_anim());  // restored on unwind

  set_fast(true);  // the desktop's reduce-motion setting
  EXPECT_EQ(last_spec(), std::nullopt);
  set_fast(false);
  setenv("QIV_TEST_FAST", "1", 1);
  testing::reload_motion_environment();
  EXPECT_EQ(last_spec(), std::nullopt);
  unsetenv("QIV_TEST_FAST");
  testing::reload_motion_environment();
  EXPECT_EQ(last_spec(), own);
}

}  // namespace
}  // namespace qiv_core::motion
