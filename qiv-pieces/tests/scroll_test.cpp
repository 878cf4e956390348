// A Scroll's props steer the backend's motion: snapping as the user's scroll comes to rest,
// phases, zoom requests (only the newest animated one lands) and its limits, on the mock.
#include <gtest/gtest.h>

#include "qiv_core/motion/anim.hpp"
#include "qiv_pieces/qiv_pieces.hpp"
#include "support/piece_fixture.hpp"

namespace qiv_pieces {
namespace {

using namespace testing_support;
using qiv_core::scroll::ScrollInput;
using qiv_spec::ScrollPhase;

class ScrollViews : public PieceFixture {
 protected:
  RNode tall_scroll(auto configure) {
    auto rows = [] {
      std::vector<qiv_core::AnyPiece> out;
      for (int i = 0; i < 250; ++i) out.push_back(label("row").any());
      return column(std::move(out));
    };
    RNode node = build(configure(scroll(rows())).frame(200.0, 500.0));
    layout();
    return children(node).front();
  }
  qiv_spec::NodeId id(RNode n) { return qiv_core::to_node_id(n); }
};

TEST_F(ScrollViews, APagingScrollSnapsAtMostOnePageFromWhereItBegan) {
  ScrollState state = scope.enter([] { return ScrollState(); });
  std::vector<ScrollPhase> seen;
  RNode sv = tall_scroll([&](auto s) {
    return std::move(s).state(state).paging().on_phase([&](ScrollPhase p) { seen.push_back(p); });
  });
  // Begun on page 0 and let go near page 2: it comes to rest on page 1.
  mock->user_scroll(id(sv), {0, 0}, ScrollInput::Begin);
  mock->user_scroll(id(sv), {0, 900}, ScrollInput::End);
  mock->advance(100);
  mock->user_scroll(id(sv), {0, 900}, ScrollInput::Wheel);  // postpones the end
  mock->advance(100);
  EXPECT_EQ(seen, (std::vector{ScrollPhase::Began, ScrollPhase::Ended}));
  mock->advance(50);
  EXPECT_EQ(seen.back(), ScrollPhase::Decelerating);
  mock->tick();
  EXPECT_EQ(seen.back(), ScrollPhase::Snapped);
  EXPECT_EQ(view(sv)->scroll_offset.y, 500);
  EXPECT_EQ(state.offset().y, 500);  // the state followed the snap
}

TEST_F(ScrollViews, ABadIntervalDisablesSnapping) {
  std::vector<ScrollPhase> seen;
  RNode sv = tall_scroll([&](auto s) {
    return std::move(s).snap_interval(0).on_phase([&](ScrollPhase p) { seen.push_back(p); });
  });
  mock->user_scroll(id(sv), {0, 1234}, ScrollInput::Wheel);
  mock->advance(150);
  EXPECT_EQ(seen, (std::vector{ScrollPhase::Began, ScrollPhase::Settled}));
  EXPECT_EQ(view(sv)->scroll_offset.y, 1234);
}

TEST_F(ScrollViews, OnlyTheNewestZoomLandsAndZoomsStayInTheirLimits) {
  auto magnification = scope.enter([] { return qiv_reactive::Signal<double>(1.0); });
  RNode sv = tall_scroll([&](auto s) { return std::move(s).zoom({0.5, 4.0, magnification}); });
  std::size_t zoomed = 0;
  auto count = [&] {
    std::size_t n = 0;
    for (const auto& op : mock->log())
      if (op.name == "update_animated") ++n;
    return n;
  };
  qiv_core::anim::with_animation(qiv_spec::AnimSpec::spring(0.3, 0.8), [&] {
    magnification.set(2.0);
    qiv_reactive::flush_sync();
    magnification.set(3.0);
  });
  EXPECT_EQ(count(), 2u);  // both asked for, with motion
  EXPECT_EQ(view(sv)->magnification, 1.0);
  qiv_core::with_tree([&](qiv_core::TreeOps& t) {
    t.on_event(sv, std::make_shared<const std::function<void(const qiv_spec::Event&)>>(
                       [&](const qiv_spec::Event& e) { zoomed += e.is<qiv_spec::ev::Zoomed>(); }));
  });
  mock->tick();
  EXPECT_EQ(zoomed, 1u);
  EXPECT_EQ(view(sv)->magnification, 3.0);
  EXPECT_EQ(magnification.get_untracked(), 3.0);
  // A pinch past the limit is clamped, and the signal follows it.
  mock->user_zoom(id(sv), 10);
  EXPECT_EQ(magnification.get_untracked(), 4.0);
  magnification.set(std::numeric_limits<double>::quiet_NaN());
  qiv_reactive::flush_sync();
  EXPECT_EQ(view(sv)->magnification, 4.0);  // ignored
}

}  // namespace
}  // namespace qiv_pieces
