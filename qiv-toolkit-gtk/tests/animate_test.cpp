// Implicit animations run on the frame clock and read back their in-flight values.
#include <gtest/gtest.h>

#include <set>

#include "support/harness.hpp"

namespace qiv_toolkit_gtk::testing {
namespace {

class GtkAnimate : public GtkTest {};

TEST_F(GtkAnimate, FramesAndOpacityMoveThroughInFlightValuesToTheirTargets) {
  auto label = make("qiv.label", qiv_spec::Props::of(qiv_spec::props::LabelPatch{.text = "moving"}));
  auto from = qiv_geometry::Rect::from_xywh(0, 0, 80, 20), to = qiv_geometry::Rect::from_xywh(100, 50, 80, 20);
  show(label, from);
  auto spec = qiv_spec::AnimSpec::timed(qiv_spec::Curve::linear(), 250);
  gtk->set_frame(label, to, &spec);
  gtk->set_opacity(label, &spec, 0.25);
  EXPECT_EQ(gtk->read_displayed(label).frame, from);  // nothing moves before the next frame
  std::set<double> xs;
  ASSERT_TRUE(pump_gtk_until([&] {
    auto shown = gtk->read_displayed(label);
    xs.insert(shown.frame.x());
    return shown.frame == to && std::abs(shown.opacity - 0.25) < 0.01;
  }));
  auto last = gtk->read_displayed(label);
  EXPECT_EQ(last.frame, to);
  EXPECT_NEAR(last.opacity, 0.25, 0.01);  // GTK keeps opacity in 8 bits
  EXPECT_GT(xs.size(), 2u);  // at least one value between the ends was shown
  // Without motion the change is immediate and stops a running animation.
  gtk->set_frame(label, from, &spec);
  gtk->set_frame(label, to, nullptr);
  EXPECT_EQ(gtk->read_displayed(label).frame.origin, to.origin);
  settle_gtk();
  EXPECT_EQ(gtk->read_displayed(label).frame, to);
}

}  // namespace
}  // namespace qiv_toolkit_gtk::testing
