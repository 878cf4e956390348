// The measurement rules of the built-in kinds, through gtk_widget_measure.
#include <gtest/gtest.h>

#include "support/harness.hpp"

namespace qiv_toolkit_gtk::testing {
namespace {

using qiv_spec::Props;
namespace p = qiv_spec::props;

class GtkMeasure : public GtkTest {};

TEST_F(GtkMeasure, AOneLineLabelIsNeverTallerThanOneLine) {
  // 300 characters of short words, which give a label plenty of places to wrap at the narrow
  // widths below.
  std::string long_text;
  for (int i = 0; i < 60; ++i) long_text += "word ";
  auto one = make("qiv.label", Props::of(p::LabelPatch{.text = long_text, .max_lines = 1u}));
  auto short_one = make("qiv.label", Props::of(p::LabelPatch{.text = "word", .max_lines = 1u}));
  // With no limits given, a one-word label measures one line; its height is the yardstick for the
  // long texts.
  auto single = gtk->measure(short_one, "qiv.label", {});
  for (double width : {40.0, 120.0, 1000.0}) {
    auto s = gtk->measure(one, "qiv.label", {width, std::nullopt});
    EXPECT_LE(s.height, single.height) << width;
    EXPECT_LE(s.width, width);
  }
  auto wrapping = make("qiv.label", Props::of(p::LabelPatch{.text = long_text}));
  // The same text without `max_lines` must take more than two lines at 120, which shows that the
  // limit kept the other label to one.
  EXPECT_GT(gtk->measure(wrapping, "qiv.label", {120.0, std::nullopt}).height, 2 * single.height);
  // With a line-height multiple, one line is the size times the multiple.
  auto spaced = make("qiv.label", Props::of(p::LabelPatch{.text = long_text, .font_size = 20.0, .max_lines = 1u,
                                                          .line_height = 1.0}));
  // A size of 20 times a multiple of 1.0 allows a height of at most 20.
  EXPECT_LE(gtk->measure(spaced, "qiv.label", {100.0, std::nullopt}).height, 20);
}

TEST_F(GtkMeasure, ControlsFollowTheirRules) {
  auto divider = make("qiv.divider");
  EXPECT_EQ(gtk->measure(divider, "qiv.divider", {}), (qiv_geometry::Size{0, 5}));
  // A divider takes the offered width, 0 if there is none, and stays 5 high even when 40 is
  // offered.
  EXPECT_EQ(gtk->measure(divider, "qiv.divider", {300.0, 40.0}), (qiv_geometry::Size{300, 5}));

  auto slider = make("qiv.slider", Props::of(p::SliderPatch{.value = 0.5}));
  auto s = gtk->measure(slider, "qiv.slider", {});
  // 180 is the width without an offer; an offered width such as 250 is used as it is.
  EXPECT_EQ(s.width, 180);
  EXPECT_GE(s.height, 21);
  EXPECT_EQ(gtk->measure(slider, "qiv.slider", {250.0, std::nullopt}).width, 250);

  auto field = make("qiv.text_field");
  auto f = gtk->measure(field, "qiv.text_field", {});
  EXPECT_GE(f.width, 160);
  EXPECT_GE(f.height, 22);
  // The 160 above applies only when no width is offered, so a field can be made as narrow as 90.
  EXPECT_EQ(gtk->measure(field, "qiv.text_field", {90.0, std::nullopt}).width, 90);

  auto bar = make("qiv.progress");
  EXPECT_EQ(gtk->measure(bar, "qiv.progress", {}), (qiv_geometry::Size{180, 20}));
  auto spinner = make("qiv.progress", Props::of(p::ProgressPatch{.spinner = true}));
  EXPECT_EQ(gtk->measure(spinner, "qiv.progress", {}), (qiv_geometry::Size{20, 20}));

  auto area = make("qiv.text_area", Props::of(p::TextAreaPatch{}));
  EXPECT_EQ(gtk->measure(area, "qiv.text_area", {}).width, 300);
  // Unlike the field, a text area has a lowest width: offered 80, it still takes 120.
  EXPECT_EQ(gtk->measure(area, "qiv.text_area", {80.0, std::nullopt}).width, 120);

  auto list = make("qiv.list");
  EXPECT_EQ(gtk->measure(list, "qiv.list", {}), (qiv_geometry::Size{0, 0}));
}

TEST_F(GtkMeasure, ResultsAreWholePointsAndButtonsFitTheirTitle) {
  auto small = make("qiv.button", Props::of(p::ButtonPatch{.title = "OK"}));
  auto large = make("qiv.button", Props::of(p::ButtonPatch{.title = "A much longer button title"}));
  auto a = gtk->measure(small, "qiv.button", {}), b = gtk->measure(large, "qiv.button", {});
  EXPECT_GT(b.width, a.width);
  // Rounding up changes nothing only if the number is already whole, so this checks that no
  // fraction is returned.
  EXPECT_EQ(a.width, std::ceil(a.width));
  EXPECT_EQ(a.height, std::ceil(a.height));
  // A button's baseline lies inside it, lower when the frame is taller.
  auto base = gtk->first_baseline(small, "qiv.button", a);
  ASSERT_TRUE(base.has_value());
  EXPECT_GT(*base, 0);
  EXPECT_LT(*base, a.height);
  auto taller = gtk->first_baseline(small, "qiv.button", {a.width, a.height + 20});
  ASSERT_TRUE(taller.has_value());
  // The title is centred vertically, so 20 points of extra height move its baseline down by half
  // of that, 10. The tolerance of 1 leaves room for rounding.
  EXPECT_NEAR(*taller, *base + 10, 1);
}

}  // namespace
}  // namespace qiv_toolkit_gtk::testing
