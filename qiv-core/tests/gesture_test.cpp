// The gesture recogniser in the pump, on the mock with the engine emulating what the mock is
// told not to recognise. Events and timers follow the mock's clock.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <set>

#include "qiv_core/gesture/recognizer.hpp"
#include "qiv_core/layout/wrapper_layouts.hpp"
#include "support/motion_fixture.hpp"

namespace qiv_core::gesture {
namespace {

namespace ev = qiv_spec::ev;
using qiv_spec::Event;
using qiv_spec::GestureKind;
using qiv_spec::GesturePhase;
using qiv_spec::Support;

// Feeds raw events and clock steps to the gesture recogniser and compares what the node handlers
// receive, written as short strings. A test enables gestures on a node, emits events through the
// mock and advances its clock so that the recogniser's timers fire. Kinds marked unsupported when
// they are enabled are the ones the recogniser has to produce itself. Since the strings are
// collected in order, each expected list also fixes the sequence of events.
std::string describe(const Event& e) {
  auto pt = [](qiv_geometry::Point p) { return fmt::format("{},{}", p.x, p.y); };
  // Indexed by the numeric value of the phase, so the words must keep the order of the enum.
  const char* phases[] = {"began", "changed", "ended"};
  if (const auto* t = e.get<ev::Tap>()) return "Tap " + pt(t->point);
  if (const auto* t = e.get<ev::DoubleTap>()) return "DoubleTap " + pt(t->point);
  if (const auto* t = e.get<ev::LongPress>()) return "LongPress " + pt(t->point);
  if (const auto* p = e.get<ev::Press>()) return std::string(p->pressed ? "Down " : "Up ") + pt(p->point);
  if (const auto* d = e.get<ev::Drag>())
    return fmt::format("Drag {} {}", phases[static_cast<int>(d->phase)], pt(d->translation));
  if (const auto* t = e.get<ev::Touches>()) {
    const char* touch[] = {"began", "moved", "ended", "cancelled"};
    // Only the first touch is described; at(0) throws if the list is empty.
    return fmt::format("Touch {} {},{}", touch[static_cast<int>(t->touches.at(0).phase)], t->touches[0].x, t->touches[0].y);
  }
  return fmt::format("event {}", e.tag());
}

// The drag starts at 10,10, and its point is that start plus the translation. drag(C, 11, 0) is
// therefore at 21,10, which is where the emulated touch is expected.
ev::Drag drag(GesturePhase phase, double dx, double dy) { return {{10 + dx, 10 + dy}, {dx, dy}, phase}; }

class Gestures : public testing_support::MotionFixture {
 protected:
  // Makes a canvas that takes the given kinds, with the emulated ones marked unsupported only
  // while they are enabled. Setting them back to native afterwards does not undo the emulation on
  // this node, and keeps the setting from leaking into the next case. Axis 1 is vertical, 0 goes
  // with the drags along x, and 2 leaves the drag free.
  RNode node_with(const std::set<GestureKind>& kinds, const std::set<GestureKind>& emulated, std::uint8_t axis = 2) {
    for (GestureKind k : emulated) mock->set_gesture_support(k, Support::Unsupported);
    RNode n = add(root, "qiv.canvas");
    with_tree([&](TreeOps& t) {
      for (GestureKind k : kinds) t.enable_gesture(n, k);
      t.set_drag_axis(n, axis);
    });
    for (GestureKind k : emulated) mock->set_gesture_support(k, Support::Native);
    on(n, [this](const Event& e) { seen.push_back(describe(e)); });
    return n;
  }
  // Shared by every node made with node_with, so a test that makes several clears it between them.
  std::vector<std::string> seen;
};

TEST_F(Gestures, RecognitionTable) {
  using G = GestureKind;
  const auto P = GesturePhase::Began, C = GesturePhase::Changed, E = GesturePhase::Ended;
  struct Step {
    // Counted from the previous step, not from the start of the case.
    std::uint64_t after_ms;
    Event event;
  };
  struct Case {
    const char* name;
    std::set<G> kinds, emulated;
    std::uint8_t axis;
    std::vector<Step> steps;
    std::vector<std::string> want;
  };
  // The numbers sit on both sides of the limits: 250 ms and 30 points still pair two taps, while
  // 350 ms or 50 points do not. In the long press case the 600 ms wait passes the 0.5 s timer, the
  // tap 10 ms after the release is swallowed, and the one 400 ms later gets through. In the stale
  // press case the first timer must be stopped, or LongPress 0,0 would also arrive. In the locked
  // drag, the start at 1,0 is held, 2,1 is still inside the slop and goes unreported, and 6,1
  // releases both Began and Changed.
  const Case cases[] = {
      {"two taps 0.25 s and 30 points apart are one double tap",
       {G::Tap, G::DoubleTap}, {G::DoubleTap}, 2,
       {{0, ev::Tap{{0, 0}}}, {250, ev::Tap{{30, 0}}}},
       {"DoubleTap 30,0"}},
      {"two taps 0.35 s apart are two taps, each after its own wait",
       {G::Tap, G::DoubleTap}, {G::DoubleTap}, 2,
       {{0, ev::Tap{{0, 0}}}, {350, ev::Tap{{5, 0}}}},
       {"Tap 0,0", "Tap 5,0"}},
      {"taps too far apart are two taps",
       {G::Tap, G::DoubleTap}, {G::DoubleTap}, 2,
       {{0, ev::Tap{{0, 0}}}, {100, ev::Tap{{50, 0}}}},
       {"Tap 0,0", "Tap 50,0"}},
      {"without a tap handler a double tap comes with its taps",
       {G::DoubleTap}, {G::DoubleTap}, 2,
       {{0, ev::Tap{{0, 0}}}, {250, ev::Tap{{1, 0}}}},
       {"Tap 0,0", "DoubleTap 1,0", "Tap 1,0"}},
      {"a press held 0.5 s is a long press; the tap that ends it is swallowed, a later one is not",
       {G::Tap, G::LongPress}, {G::LongPress}, 2,
       {{0, ev::Press{{3, 4}, true}}, {600, ev::Press{{3, 4}, false}}, {10, ev::Tap{{3, 4}}}, {400, ev::Tap{{3, 4}}}},
       {"Down 3,4", "LongPress 3,4", "Up 3,4", "Tap 3,4"}},
      {"a stale press is released before the next one; only the new one long-presses",
       {G::LongPress}, {G::LongPress}, 2,
       {{0, ev::Press{{0, 0}, true}}, {300, ev::Press{{5, 5}, true}}},
       {"Down 0,0", "Up 0,0", "Down 5,5", "LongPress 5,5"}},
      {"a release without a press is dropped",
       {G::Press}, {}, 2,
       {{0, ev::Press{{1, 1}, false}}},
       {}},
      {"a tap without pointer events still gives press feedback",
       {G::Tap, G::Press}, {G::Press}, 2,
       {{0, ev::Tap{{2, 2}}}, {100, ev::Tap{{2, 2}}}},
       {"Down 2,2", "Up 2,2", "Tap 2,2", "Tap 2,2"}},
      {"drags make touch reports and presses; moving 11 points rules out a long press",
       {G::Drag, G::Touches, G::Press, G::LongPress}, {G::Touches, G::Press, G::LongPress}, 2,
       {{0, drag(P, 0, 0)}, {100, drag(C, 11, 0)}, {700, drag(E, 12, 0)}},
       {"Down 10,10", "Touch began 10,10", "Drag began 0,0", "Touch moved 21,10", "Drag changed 11,0",
        "Up 22,10", "Touch ended 22,10", "Drag ended 12,0"}},
      {"a vertical drag that starts along x is rejected whole",
       {G::Drag}, {}, 1,
       {{0, drag(P, 5, 1)}, {10, drag(C, 9, 2)}, {10, drag(E, 9, 40)}},
       {}},
      {"a free drag reports every event",
       {G::Drag}, {}, 2,
       {{0, drag(P, 5, 1)}, {10, drag(C, 9, 2)}, {10, drag(E, 9, 40)}},
       {"Drag began 5,1", "Drag changed 9,2", "Drag ended 9,40"}},
      {"a locked drag waits out the slop, then begins with the held start",
       {G::Drag}, {}, 0,
       {{0, drag(P, 1, 0)}, {10, drag(C, 2, 1)}, {10, drag(C, 6, 1)}, {10, drag(E, 8, 1)}},
       {"Drag began 1,0", "Drag changed 6,1", "Drag ended 8,1"}},
      {"a locked drag that ends inside the slop is nothing",
       {G::Drag}, {}, 0,
       {{0, drag(P, 1, 0)}, {10, drag(E, 2, 0)}},
       {}},
      {"an axis byte above 2 is free",
       {G::Drag}, {}, 7,
       {{0, drag(P, 0, 5)}},
       {"Drag began 0,5"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    seen.clear();
    RNode n = node_with(c.kinds, c.emulated, c.axis);
    for (const auto& step : c.steps) {
      // The clock moves before the event is sent, so a timer due within the gap fires first. That
      // is how Tap 0,0 comes out before a second tap sent 350 ms later.
      mock->advance(step.after_ms);
      mock->emit(to_node_id(n), step.event);
    }
    mock->advance(2000);  // every timer fires
    EXPECT_EQ(seen, c.want);
    // Removing the node must also remove the recogniser's state for it, so that nothing is left
    // over for the next case.
    with_tree([&](TreeOps& t) { t.remove_subtree(n); });
    EXPECT_FALSE(has_state(to_node_id(n)));
  }
}

TEST_F(Gestures, TapsAndDragsClimbToTheAncestorThatTakesThemInItsCoordinates) {
  RNode outer = with_tree([&](TreeOps& t) {
    // The padding puts the inner node at 10,20 in its parent. A tap at 1,2 on the inner node is
    // thus 11,22 for the outer one.
    RNode o = t.create_node("qiv.container", {}, std::make_shared<layout::PaddingLayout>(20, 10, 0, 0), {}, {});
    t.attach(root, o);
    return o;
  });
  RNode inner = add(outer, "qiv.canvas");
  mock->set_intrinsic(to_node_id(inner), {40, 40});
  with_tree([&](TreeOps& t) {
    t.set_root_size(root, 200, 200);
    // Layout has to run before the events, since the conversion depends on where the inner node
    // was placed.
    t.layout_if_needed();
    t.enable_gesture(outer, GestureKind::Tap);
    t.enable_gesture(outer, GestureKind::Drag);
  });
  std::vector<std::string> outer_seen, inner_seen;
  on(outer, [&](const Event& e) { outer_seen.push_back(describe(e)); });
  // The inner node has a handler but no gesture enabled, so the events pass it by and its list
  // stays empty.
  on(inner, [&](const Event& e) { inner_seen.push_back(describe(e)); });
  mock->emit(to_node_id(inner), ev::Tap{{1, 2}});
  mock->emit(to_node_id(inner), ev::Drag{{5, 5}, {3, 0}, GesturePhase::Began});
  mock->advance(50);
  mock->emit(to_node_id(inner), ev::Drag{{9, 5}, {7, 0}, GesturePhase::Changed});
  // The tap's point is shifted by the offset, but a drag's translation is a difference between two
  // points and stays the same.
  EXPECT_EQ(outer_seen, (std::vector<std::string>{"Tap 11,22", "Drag began 3,0", "Drag changed 7,0"}));
  EXPECT_TRUE(inner_seen.empty());
  // The ancestor's tracker ran on the drags it took.
  EXPECT_NEAR(velocity(to_node_id(outer)).x, 80, 1e-9);
}

TEST_F(Gestures, DisablingASubtreeEndsWhatIsInFlightOnce) {
  seen.clear();
  RNode box = add(root, "qiv.container");
  // Both kinds are marked before they are enabled on the node, so the recogniser runs the timers
  // for them itself.
  mock->set_gesture_support(GestureKind::LongPress, Support::Unsupported);
  mock->set_gesture_support(GestureKind::DoubleTap, Support::Unsupported);
  RNode n = add(box, "qiv.canvas");
  with_tree([&](TreeOps& t) {
    t.enable_gesture(n, GestureKind::LongPress);
    t.enable_gesture(n, GestureKind::Tap);
    t.enable_gesture(n, GestureKind::DoubleTap);
  });
  on(n, [this](const Event& e) { seen.push_back(describe(e)); });
  mock->emit(to_node_id(n), ev::Tap{{1, 1}});  // held back for a second tap
  mock->emit(to_node_id(n), ev::Press{{4, 4}, true});
  // Two things are pending here: the tap waiting for a second one and the press waiting to become
  // long. The box is disabled, not the node, so the change has to reach its descendants.
  set_subtree_enabled(box, false);
  mock->emit(to_node_id(n), ev::Press{{4, 4}, false});
  mock->advance(1000);  // neither the held tap nor the long press arrives
  // The single Down gets a single Up, although both the disabling and the real release afterwards
  // could have produced one.
  EXPECT_EQ(seen, (std::vector<std::string>{"Down 4,4", "Up 4,4"}));
  EXPECT_EQ(gesture_support(GestureKind::Press), Support::Native);
  EXPECT_EQ(gesture_support(GestureKind::Touches), Support::Emulated);
}

TEST_F(Gestures, ThePrimaryPointerFollowsPointerChanged) {
  EXPECT_EQ(primary_pointer(), qiv_spec::PointerKind::Mouse);
  // The event is sent to no node, because the kind of pointer in use does not belong to any one
  // view.
  mock->emit(qiv_spec::NodeId::none(), ev::PointerChanged{qiv_spec::PointerKind::Stylus});
  EXPECT_EQ(primary_pointer(), qiv_spec::PointerKind::Stylus);
}

}  // namespace
}  // namespace qiv_core::gesture
