// QIV_WINDOW values.
#include <gtest/gtest.h>

#include "qiv_core/lifecycle/window_env.hpp"

namespace {

// Accepted sizes are two positive plain decimals, with spaces allowed around either. Zero, a
// negative number, an exponent, inf or a missing half rejects the whole text.
TEST(WindowEnv, ParsesWidthByHeight) {
  struct Case {
    const char* text;
    std::optional<qiv_geometry::Size> size;
  };
  const Case cases[] = {
      {"1024x768", qiv_geometry::Size{1024, 768}},
      {" 800 x 600 ", qiv_geometry::Size{800, 600}},
      {"800.5x600", qiv_geometry::Size{800.5, 600}},
      {"800", std::nullopt},
      {"0x600", std::nullopt},
      {"-5x300", std::nullopt},
      {"axb", std::nullopt},
      {"800x", std::nullopt},
      {"800x600x2", std::nullopt},  // the second half is "600x2"
      {"1e3x600", std::nullopt},
      {"infx600", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    // Names the input in a failure message, since all cases share one expectation.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(qiv_core::parse_window_size(c.text), c.size);
  }
}

}  // namespace
