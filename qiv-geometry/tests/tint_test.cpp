/*
 * Checks how a Tint is derived from one colour and which text forms parse into one.
 */
#include "qiv_geometry/tint.hpp"

#include <gtest/gtest.h>

namespace qiv_geometry {
namespace {

TEST(Tint, MakeDerivesALegibleDarkHalf) {
  Tint t = Tint::make(Color::rgba(0, 0.2, 0.8, 0.5));
  // The input alpha of 0.5 is dropped.
  EXPECT_EQ(t.light, Color::rgb(0, 0.2, 0.8));
  EXPECT_GE(t.dark.contrast(Tint::dark_background()), 4.5);
  EXPECT_EQ(t.dark.a, 1);
}

TEST(Tint, ParseForms) {
  auto pair = Tint::parse(" #ff0000 / #00ff0080 ");
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->light, Color::rgb(1, 0, 0));
  EXPECT_EQ(pair->dark, Color::rgb(0, 1, 0));
  EXPECT_EQ(pair->to_string(), "#ff0000/#00ff00");

  // 33 is 51/255 = 0.2 and cc is 204/255 = 0.8, so both sides start from the same colour.
  auto single = Tint::parse("#0033cc");
  ASSERT_TRUE(single);
  EXPECT_EQ(*single, Tint::make(Color::rgb(0, 0.2, 0.8)));

  // Each half needs its own '#', and neither may be empty.
  for (const char* bad : {"0033cc", "1 0 0", "#ff0000/00ff00", "#ff0000/", "/#fff", "#12345", "", "#fff/#000/#111"})
    EXPECT_EQ(Tint::parse(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace qiv_geometry
