/*
 * Builds styled runs over a short byte string and compares the Pango markup from runs_to_markup
 * with an exact expected string. Run offsets are byte positions, and bytes between runs are still
 * escaped.
 */
#include <gtest/gtest.h>

#include "qiv_spec/markup.hpp"

using namespace qiv_spec;

namespace {

TEST(Markup, RunsBecomePangoMarkup) {
  RunStyle bold;
  bold.bold = true;
  RunStyle fancy;
  fancy.italic = true;
  fancy.monospace = true;
  fancy.foreground = Ink(qiv_geometry::Color{1, 0, 0, 1});
  // Alpha 0.5 is written as a fourth hex pair, 80 (128 of 255); opaque colours get six digits.
  fancy.background = Ink(qiv_geometry::Color{0, 0, 1, 0.5});
  fancy.underline = Underline::Wavy;
  fancy.underline_color = Ink(qiv_geometry::Color{0, 1, 0, 1});
  fancy.strikethrough = true;
  fancy.font_features = "tnum";
  fancy.size_factor = 1.5;
  RunStyle caps;
  caps.small_caps = true;
  caps.underline = Underline::Single;
  // An absolute size is written in 1024ths of a point: 12 * 1024 = 12288.
  caps.font = Font{"Noto Sans", 12};
  RunStyle linked;
  linked.link = "http://x/?a=\"1\"&b";
  // Bytes 1, 3, 6 and 7 lie in no run.
  const std::vector<TextRun> runs = {{0, 1, bold}, {2, 3, fancy}, {4, 5, caps}, {5, 6, linked}};
  EXPECT_EQ(runs_to_markup("a<b&cde\"", runs),
            "<b>a</b>&lt;"
            "<span foreground=\"#ff0000\" background=\"#0000ff80\" size=\"150%\" font_features=\"tnum\" "
            "underline=\"error\" underline_color=\"#00ff00\" strikethrough=\"true\"><i><s><tt>b</tt></s></i></span>"
            "&amp;"
            "<span font_family=\"Noto Sans\" size=\"12288\" font_variant=\"small-caps\"><u>c</u></span>"
            "<a href=\"http://x/?a=&quot;1&quot;&amp;b\">d</a>e&quot;");
  // The apostrophe passes through unchanged.
  EXPECT_EQ(escape_markup_in("<&>\"'"), "&lt;&amp;&gt;&quot;'");
  // Runs past the text or splitting a character are clamped, not trusted.
  EXPECT_EQ(runs_to_markup("\xC3\xA9", {{1, 9, bold}}), "<b>\xC3\xA9</b>");
}

}  // namespace
