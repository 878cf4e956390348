// Scroll views on GTK: one Scrolled per change, phases of a real wheel ended by the quiet
// timer, least-movement scrolls, snapping on the frame clock, zoom (only the newest request
// lands), overlay indicators on the scroll axis, and one tick callback per run of frames.
#include <gtest/gtest.h>

#include "display_frames.hpp"
#include "scroll_views.hpp"
#include "support/harness.hpp"
#include "support/xinput.hpp"

namespace qiv_toolkit_gtk::testing {
namespace {

using qiv_geometry::Rect;
using qiv_spec::Props;
using qiv_spec::ScrollPhase;
namespace p = qiv_spec::props;
namespace ev = qiv_spec::ev;

class GtkScroll : public GtkTest {
 protected:
  // A 200 × 400 scroll view over a 200 × 2000 document, shown in a window.
  Gtk::Handle scroller(p::ScrollPatch patch) {
    box_ = make("qiv.container");
    show(box_, Rect::from_xywh(0, 0, 300, 500));
    patch.vertical = true;
    patch.horizontal = false;
    auto scroll = make("qiv.scroll", Props::of(patch));
    gtk->insert(box_, scroll, 0);
    gtk->set_frame(scroll, Rect::from_xywh(0, 0, 200, 400), nullptr);
    auto content = make("qiv.container", Props::of(p::ContainerPatch{.background = qiv_geometry::Color{1, 0, 0, 1}}));
    gtk->insert(scroll, content, 0);
    gtk->set_frame(content, Rect::from_xywh(0, 0, 200, 2000), nullptr);
    gtk->set_scroll_content(scroll, {200, 2000});
    GtkAdjustment* v = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroll.get()));
    EXPECT_TRUE(pump_gtk_until([&] { return gtk_adjustment_get_upper(v) == 2000 && gtk_adjustment_get_page_size(v) == 400; }));
    content_ = content;
    return scroll;
  }
  std::vector<qiv_spec::Event> events_of(Gtk::Handle& view) {
    std::vector<qiv_spec::Event> out;
    ViewState* vs = state_of(view.get());
    for (const auto& [node, e] : log->events)
      if (node == vs->node) out.push_back(e);
    return out;
  }
  template <class E>
  std::vector<E> all_of(Gtk::Handle& view) {
    std::vector<E> out;
    for (const auto& e : events_of(view))
      if (const auto* x = e.get<E>()) out.push_back(*x);
    return out;
  }
  std::vector<ScrollPhase> phases(Gtk::Handle& view) {
    std::vector<ScrollPhase> out;
    for (const auto& e : all_of<ev::ScrollPhaseChanged>(view)) out.push_back(e.phase);
    return out;
  }
  Gtk::Handle box_, content_;
};

TEST_F(GtkScroll, EachChangeOfOffsetIsReportedOnce) {
  auto scroll = scroller({.reports_offsets = true});
  log->events.clear();
  gtk->scroll_to(scroll, {qiv_spec::ScrollTarget::Kind::Rect, Rect::from_xywh(0, 900, 200, 100)}, false);
  gtk->scroll_to(scroll, {qiv_spec::ScrollTarget::Kind::Rect, Rect::from_xywh(0, 900, 200, 100)}, false);
  auto reports = all_of<ev::Scrolled>(scroll);
  ASSERT_EQ(reports.size(), 1u);  // the second scroll moved nothing
  EXPECT_EQ(reports[0].offset, (qiv_geometry::Point{0, 600}));  // the rectangle's end at the bottom
  EXPECT_EQ(gtk->scroll_offset(scroll), reports[0].offset);
  // A rectangle larger than the viewport, which lies inside it: no movement.
  gtk->scroll_to(scroll, {qiv_spec::ScrollTarget::Kind::Rect, Rect::from_xywh(0, 500, 200, 800)}, false);
  EXPECT_EQ(gtk->scroll_offset(scroll).y, 600);
  EXPECT_EQ(all_of<ev::Scrolled>(scroll).size(), 1u);
}

TEST_F(GtkScroll, IndicatorsOverlayOnTheScrollAxisOnly) {
  auto scroll = scroller({});
  auto* sw = GTK_SCROLLED_WINDOW(scroll.get());
  GtkPolicyType h, v;
  gtk_scrolled_window_get_policy(sw, &h, &v);
  EXPECT_EQ(h, GTK_POLICY_NEVER);
  EXPECT_EQ(v, GTK_POLICY_AUTOMATIC);
  // Hidden indicators keep the axis scrollable and the scrollbars overlaid: they never take
  // the content's width.
  gtk->update(scroll, "qiv.scroll", Props::of(p::ScrollPatch{.shows_indicators = false}), nullptr);
  gtk_scrolled_window_get_policy(sw, &h, &v);
  EXPECT_EQ(v, GTK_POLICY_EXTERNAL);
  EXPECT_TRUE(gtk_scrolled_window_get_overlay_scrolling(sw));
  ASSERT_TRUE(pump_gtk_until([&] { return gtk_widget_get_width(state_of(scroll.get())->document) == 200; }));
  EXPECT_EQ(gtk->capabilities().get(qiv_spec::ordinal(qiv_spec::Cap::ScrollOffset)), qiv_spec::Support::Native);
  EXPECT_EQ(gtk->capabilities().get(qiv_spec::ordinal(qiv_spec::Cap::ScrollZoom)), qiv_spec::Support::Emulated);
}

TEST_F(GtkScroll, AWheelBeginsAndItsQuietTimeEndsItThenItSnaps) {
  if (!xinput::available()) GTEST_SKIP() << "no XTest";
  auto scroll = scroller({.snap = std::uint8_t{2}, .snap_interval = 100.0, .reports_offsets = true, .reports_phases = true});
  // A window group of its own: a modal dialog an earlier test left open holds the default
  // group's input.
  GtkWindowGroup* group = gtk_window_group_new();
  gtk_window_group_add_window(group, GTK_WINDOW(gtk_widget_get_root(scroll.get())));
  g_object_unref(group);
  settle_gtk();
  xinput::move_to(scroll.get(), 100, 200);
  log->events.clear();
  xinput::click(scroll.get(), 100, 200, 5);  // one step of the wheel down
  ASSERT_TRUE(pump_gtk_until([&] { return !phases(scroll).empty(); }));
  EXPECT_EQ(phases(scroll).front(), ScrollPhase::Began);
  EXPECT_EQ(scroll_view_phase(scroll.get()), 1);
  // No more wheel: 150 ms later the scroll has ended, and it comes to rest on a multiple of 100.
  ASSERT_TRUE(pump_gtk_until([&] { return scroll_view_phase(scroll.get()) == 0; }));
  double y = gtk->scroll_offset(scroll).y;
  EXPECT_EQ(std::fmod(y, 100.0), 0.0) << y;
  auto seen = phases(scroll);
  EXPECT_TRUE(seen.back() == ScrollPhase::Snapped || seen.back() == ScrollPhase::Settled);
  EXPECT_FALSE(all_of<ev::Scrolled>(scroll).empty());
}

TEST_F(GtkScroll, OfTwoQuickZoomsOnlyTheSecondLands) {
  auto scroll = scroller({.zoom_enabled = true, .min_magnification = 0.5, .max_magnification = 4.0});
  log->events.clear();
  qiv_spec::AnimSpec spec;
  gtk->update(scroll, "qiv.scroll", Props::of(p::ScrollPatch{.magnification = 2.0}), &spec);
  gtk->update(scroll, "qiv.scroll", Props::of(p::ScrollPatch{.magnification = 3.0}), &spec);
  ASSERT_TRUE(pump_gtk_until([&] { return !all_of<ev::Zoomed>(scroll).empty(); }));
  settle_gtk();
  auto zooms = all_of<ev::Zoomed>(scroll);
  ASSERT_EQ(zooms.size(), 1u);
  EXPECT_EQ(zooms[0].magnification, 3.0);
  // The document's content is the content times the magnification; its children scale.
  ViewState* doc = state_of(state_of(scroll.get())->document);
  EXPECT_EQ(doc->magnification, 3.0);
  GtkAdjustment* v = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroll.get()));
  ASSERT_TRUE(pump_gtk_until([&] { return gtk_adjustment_get_upper(v) == 6000; }));
  graphene_rect_t bounds;
  ASSERT_TRUE(gtk_widget_compute_bounds(content_.get(), state_of(scroll.get())->document, &bounds));
  EXPECT_FLOAT_EQ(bounds.size.width, 600);
  // Out of the limits or not a number: clamped, or ignored.
  gtk->update(scroll, "qiv.scroll", Props::of(p::ScrollPatch{.magnification = 10.0}), nullptr);
  EXPECT_EQ(scroll_view_magnification(scroll.get()), 4.0);
  gtk->update(scroll, "qiv.scroll", Props::of(p::ScrollPatch{.magnification = std::nan("")}), nullptr);
  gtk->update(scroll, "qiv.scroll", Props::of(p::ScrollPatch{.magnification = -1.0}), nullptr);
  EXPECT_EQ(scroll_view_magnification(scroll.get()), 4.0);
}

TEST_F(GtkScroll, ConsecutiveFrameRequestsKeepOneTickCallback) {
  auto view = make("qiv.container");
  show(view, Rect::from_xywh(0, 0, 100, 100));
  int frames = 0;
  std::function<void(double)> again = [&](double) {
    if (++frames < 4) gtk->request_frame(view, again);
  };
  gtk->request_frame(view, again);
  ASSERT_TRUE(pump_gtk_until([&] { return frames == 4; }));
  EXPECT_EQ(frame_ticks_added(view.get()), 1u);
  settle_gtk();
  // After a frame with no new request the callback went; the next request adds one again.
  bool later = false;
  gtk->request_frame(view, [&](double) { later = true; });
  ASSERT_TRUE(pump_gtk_until([&] { return later; }));
  EXPECT_EQ(frame_ticks_added(view.get()), 2u);
  // An unmapped view is served by a timer, never by a tick callback.
  auto hidden = make("qiv.container");
  bool served = false;
  gtk->request_frame(hidden, [&](double) { served = true; });
  ASSERT_TRUE(pump_gtk_until([&] { return served; }));
  EXPECT_EQ(frame_ticks_added(hidden.get()), 0u);
}

}  // namespace
}  // namespace qiv_toolkit_gtk::testing
