// Implicit animations run on the frame clock and read back their in-flight values.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "qiv_core/motion/tween.hpp"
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

// Samples a widget's shown state once per frame, from the frame its tweens start on (seconds).
template <class T>
struct Sampler {
  std::function<T()> read;
  std::vector<std::pair<double, T>> samples;
  gint64 first = -1;
  guint id = 0;
  GtkWidget* widget = nullptr;
  Sampler(GtkWidget* w, std::function<T()> r) : read(std::move(r)), widget(w) {
    id = gtk_widget_add_tick_callback(
        w,
        [](GtkWidget*, GdkFrameClock* clock, gpointer data) -> gboolean {
          auto* self = static_cast<Sampler*>(data);
          gint64 now = gdk_frame_clock_get_frame_time(clock);
          if (self->first < 0) self->first = now;
          self->samples.emplace_back(static_cast<double>(now - self->first) / 1e6, self->read());
          return G_SOURCE_CONTINUE;
        },
        this, nullptr);
  }
  ~Sampler() { gtk_widget_remove_tick_callback(widget, id); }
  // The sample nearest to t.
  T at(double t) const {
    auto best = samples.front();
    for (const auto& s : samples)
      if (std::abs(s.first - t) < std::abs(best.first - t)) best = s;
    return best.second;
  }
};

TEST_F(GtkAnimate, DelaysAutoreverseAndHalfwayValuesFollowTheSpec) {
  auto label = make("qiv.label", qiv_spec::Props::of(qiv_spec::props::LabelPatch{.text = "fade"}));
  show(label, qiv_geometry::Rect::from_xywh(0, 0, 80, 20));
  gtk->set_opacity(label, nullptr, 0);
  struct Case {
    const char* name;
    qiv_spec::AnimSpec spec;
    std::vector<std::pair<double, double>> want;  // (seconds, opacity), ±0.12
  };
  auto linear = [](std::uint32_t ms, std::uint32_t delay, std::int32_t repeat, bool reverse) {
    auto spec = qiv_spec::AnimSpec::timed(qiv_spec::Curve::linear(), ms);
    spec.delay_ms = delay;
    spec.repeat = repeat;
    spec.autoreverse = reverse;
    return spec;
  };
  const Case cases[] = {
      {"a 200 ms delay shows the start, then animates", linear(400, 200, 0, false),
       {{0.05, 0}, {0.15, 0}, {0.4, 0.5}, {0.55, 0.875}}},
      {"autoreverse plays forward once and back once", linear(300, 0, 1, true), {{0.15, 0.5}, {0.3, 1}, {0.45, 0.5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gtk->set_opacity(label, nullptr, 0);
    Sampler<double> sampler(label.get(), [w = label.get()] { return gtk_widget_get_opacity(w); });
    gtk->set_opacity(label, &c.spec, 1);
    ASSERT_TRUE(pump_gtk_until([&] { return !state_of(label.get())->opacity_tween; }));
    for (auto [t, want] : c.want) EXPECT_NEAR(sampler.at(t), want, 0.12) << "at " << t;
    EXPECT_NEAR(gtk_widget_get_opacity(label.get()), 1, 0.01);  // the end is the target
  }
}

TEST_F(GtkAnimate, AHalfTurnKeepsItsSizeAndColoursMixInOklab) {
  auto box = make("qiv.container", qiv_spec::Props::of(qiv_spec::props::ContainerPatch{.background = qiv_geometry::Color::rgb(1, 0, 0)}));
  show(box, qiv_geometry::Rect::from_xywh(20, 20, 100, 40));
  auto spec = qiv_spec::AnimSpec::timed(qiv_spec::Curve::linear(), 300);
  Sampler<qiv_geometry::Transform> turn(box.get(), [w = box.get()] {
    return state_of(w)->transform.value_or(qiv_geometry::Transform{});
  });
  gtk->set_transform(box, qiv_geometry::Transform::rotation(M_PI), &spec);
  ASSERT_TRUE(pump_gtk_until([&] { return !state_of(box.get())->transform_tween; }));
  ASSERT_GT(turn.samples.size(), 3u);
  for (const auto& [t, m] : turn.samples) EXPECT_NEAR(std::hypot(m.a, m.b), 1, 1e-9) << "at " << t;
  EXPECT_NEAR(std::atan2(turn.at(0.15).b, turn.at(0.15).a), M_PI / 2, 0.4);
  EXPECT_NEAR(state_of(box.get())->transform->a, -1, 1e-12);

  // The background moves through the OKLab mix and reads back in flight.
  using qiv_geometry::Color;
  Sampler<Color> colour(box.get(), [&] { return *gtk->read_displayed(box).background; });
  gtk->update(box, "qiv.container",
              qiv_spec::Props::of(qiv_spec::props::ContainerPatch{.background = Color::rgb(0, 0, 1)}), &spec);
  EXPECT_EQ(gtk->read_displayed(box).background, Color::rgb(1, 0, 0));  // nothing moves before the frame
  ASSERT_TRUE(pump_gtk_until([&] { return !state_of(box.get())->background_tween; }));
  Color mid = colour.at(0.15), want = qiv_core::tween::lerp(Color::rgb(1, 0, 0), Color::rgb(0, 0, 1), 0.5);
  EXPECT_NEAR(mid.r, want.r, 0.08);
  EXPECT_NEAR(mid.b, want.b, 0.08);
  EXPECT_EQ(gtk->read_displayed(box).background, Color::rgb(0, 0, 1));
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
