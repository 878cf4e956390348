/*
 * Checks that styled text is recorded as byte ranges over one string, that spacing and radius
 * tokens map to point values, and that shaping keeps just the runs that fit the text.
 */
#include <gtest/gtest.h>

#include "qiv_pieces/label.hpp"
#include "qiv_pieces/tokens.hpp"

namespace qiv_pieces {
namespace {

TEST(TextBuilder, EachStyledCallAddsOneRunOverExactlyItsBytes) {
  auto b = text("a ").strong("b");
  EXPECT_EQ(b.str(), "a b");
  ASSERT_EQ(b.runs().size(), 1u);
  // "a " takes bytes 0 and 1, so "b" is the half-open range 2 to 3.
  EXPECT_EQ(b.runs()[0].start, 2u);
  EXPECT_EQ(b.runs()[0].end, 3u);
  qiv_spec::RunStyle bold;
  bold.bold = true;
  EXPECT_EQ(b.runs()[0].style, bold);

  auto c = text("x").emphasis("é").sized("yz", 1.5).link("go", "https://example.org").code("c");
  EXPECT_EQ(c.str(), "xéyzgoc");
  ASSERT_EQ(c.runs().size(), 4u);
  EXPECT_TRUE(c.runs()[0].style.italic);
  EXPECT_EQ(c.runs()[0].end - c.runs()[0].start, 2u);  // two bytes of é
  EXPECT_EQ(c.runs()[1].style.size_factor, 1.5);
  EXPECT_FALSE(c.runs()[1].style.bold);
  EXPECT_EQ(c.runs()[2].style.link, "https://example.org");
  // The factor 1.5 of the run before must not carry over.
  EXPECT_EQ(c.runs()[2].style.size_factor, 1.0);
  EXPECT_TRUE(c.runs()[3].style.monospace);
}

TEST(TextBuilder, TokensMapToTheirSteps) {
  // Indexed by the enumerators' numeric values, so reordering an enum breaks the match.
  const double space[] = {4, 8, 12, 16, 24};
  const double radius[] = {4, 6, 10, 14, 20};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(points(static_cast<Space>(i)), space[i]);
    EXPECT_EQ(points(static_cast<Radius>(i)), radius[i]);
  }
  EXPECT_EQ(Length(Space::Md).value, 12);
  EXPECT_EQ(Length(Radius::Sm).value, 6);
}

TEST(TextBuilder, ShapingDropsRunsOutsideTheTextOrInsideACharacter) {
  // "aé" has three bytes. The second run ends inside é and the third starts inside it and runs
  // past the end.
  std::vector<qiv_spec::TextRun> runs = {{0, 1, {.bold = true}}, {1, 2, {.bold = true}}, {2, 9, {.bold = true}}};
  auto p = shape_label("aé", runs, {}, 1.0);  // é is bytes 1..3
  ASSERT_TRUE(p.runs);
  ASSERT_EQ(p.runs->size(), 1u);
  EXPECT_EQ((*p.runs)[0].end, 1u);
}

}  // namespace
}  // namespace qiv_pieces
