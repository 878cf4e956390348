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

// Records whether the frame callback ran or was dropped unrun.
struct FrameProbe {
  bool ran = false, dropped = false;
  double at = 0;
  qiv_spec::FrameCallback callback() {
    struct Guard {
      FrameProbe* p;
      bool fired = false;
      Guard(FrameProbe* p) : p(p) {}
      Guard(Guard&& o) noexcept : p(o.p), fired(std::exchange(o.fired, true)) {}
      ~Guard() {
        if (!fired) p->dropped = true;
      }
    };
    return [this, g = Guard(this)](double t) mutable {
      g.fired = true;
      ran = true;
      at = t;
    };
  }
};

TEST_F(GtkAnimate, FrameRequestsOfHiddenAndDestroyedViewsAreNeitherSpunNorLost) {
  // Unmapped: a timeout of one display frame serves it, not the next turn of the loop.
  auto hidden = make("qiv.label");
  FrameProbe p;
  double asked = Gtk::now_secs();
  gtk->request_frame(hidden, p.callback());
  for (int i = 0; i < 5; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_FALSE(p.ran);
  ASSERT_TRUE(pump_gtk_until([&] { return p.ran; }));
  EXPECT_GE(p.at - asked, 0.015);

  // Mapped, then destroyed before its tick: the callback is dropped, which the engine notices.
  auto label = make("qiv.label");
  show(label, qiv_geometry::Rect::from_xywh(0, 0, 40, 20));
  FrameProbe q;
  gtk->request_frame(label, q.callback());
  gtk->remove(root_, label);
  gtk->release(std::move(label));
  ASSERT_TRUE(pump_gtk_until([&] { return q.ran || q.dropped; }));
  EXPECT_TRUE(q.dropped);
}

}  // namespace
}  // namespace qiv_toolkit_gtk::testing
