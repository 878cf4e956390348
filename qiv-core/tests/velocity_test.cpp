#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "qiv_core/gesture/velocity.hpp"

namespace qiv_core::gesture {
namespace {

TEST(Velocity, SlopeOverTheRecentWindow) {
  VelocityTracker v;
  EXPECT_EQ(v.velocity(0), (qiv_geometry::Point{}));
  // 100 points per second along x, -50 along y, sampled every 10 ms for 0.5 s.
  for (int i = 0; i <= 50; ++i) v.push(i * 0.01, i * 1.0, i * -0.5);
  // History is cut to 0.2 s behind the newest sample.
  EXPECT_NEAR(v.at(0).time, 0.3, 1e-9);
  qiv_geometry::Point p = v.velocity(0.5);
  EXPECT_NEAR(p.x, 100, 1e-9);
  EXPECT_NEAR(p.y, -50, 1e-9);
  // Only the last 0.1 s counts: a change of pace shows at once.
  v.push(0.515, 60, -25);
  EXPECT_NEAR(v.velocity(0.515).x, (60 - 42.0) / 0.095, 1e-6);

  struct Case {
    const char* name;
    double now;
    double want_x;
  };
  const Case cases[] = {
      {"every sample too old", 0.7, 0},
      {"only one sample recent", 0.61, 0},
      {"not finite", std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(v.velocity(c.now).x, c.want_x) << c.name;
}

TEST(Velocity, ShortSpansBadSamplesAndClockJumps) {
  VelocityTracker v;
  v.push(1.0, 0, 0);
  v.push(1.0005, 10, 0);  // 0.5 ms apart: too short to tell
  EXPECT_EQ(v.velocity(1.0005).x, 0);
  v.push(std::numeric_limits<double>::quiet_NaN(), 5, 5);
  v.push(1.01, std::numeric_limits<double>::infinity(), 0);
  EXPECT_EQ(v.size(), 2u);
  v.push(0.5, 0, 0);  // earlier than the newest: a new history
  EXPECT_EQ(v.size(), 1u);
  v.push(0.6, 20, 0);
  EXPECT_NEAR(v.velocity().x, 200, 1e-9);
  v.reset();
  EXPECT_TRUE(v.empty());
}

}  // namespace
}  // namespace qiv_core::gesture
