// Backend behaviours the engine relies on, written once and run against the mock and GTK.
#include <gtest/gtest.h>

#include "qiv_spec/placeholder.hpp"
#include "support/harness.hpp"

namespace qiv_toolkit_gtk::testing {
namespace {

using qiv_spec::NodeId;
using qiv_spec::Props;
using qiv_spec::props::LabelPatch;

// Checks each backend through the same calls: realize a view, insert it under a parent, patch or
// place it, then read the result back. The fixture makes a fresh backend per test, hooks up a
// shared event log and opens one window whose handle becomes the root. Whatever the backends
// expose differently, such as child lists, shown text, clicks and pumping, goes through
// Harness<B>, so the test bodies stay free of backend types. Frames and posted tasks may take
// effect later, so those tests pump with settle before they compare.
template <class B>
class BackendConformance : public ::testing::Test {
 protected:
  using H = Harness<B>;
  void SetUp() override {
    backend = H::make();
    // The skip returns from SetUp at once and the test body does not run, so tests may use backend
    // and root without a null check. TearDown still runs, and resetting an empty pointer is
    // harmless.
    if (!backend) GTEST_SKIP() << "no display";
    log = std::make_shared<EventLog>();
    record_events(*backend, log);
    root = backend->open_window(NodeId(500), qiv_spec::WindowOptions{}, false);
  }
  void TearDown() override { backend.reset(); }

  typename B::Handle label(std::uint64_t node, std::string text) {
    return backend->realize(NodeId(node), "qiv.label", Props::of(LabelPatch{.text = std::move(text)}), {});
  }
  typename B::Handle container(std::uint64_t node) { return backend->realize(NodeId(node), "qiv.container", {}, {}); }
  std::vector<NodeId> kids(typename B::Handle& h) { return H::children(*backend, h); }
  bool settle(const std::function<bool()>& done) { return H::pump_until(*backend, done); }

  std::shared_ptr<B> backend;
  std::shared_ptr<EventLog> log;
  typename B::Handle root;
};

using Backends = ::testing::Types<qiv_toolkit_mock::Mock, Gtk>;
// Each TYPED_TEST is compiled once per listed type. The fixture is a dependent base there, which
// is why members need this-> in the bodies.
TYPED_TEST_SUITE(BackendConformance, Backends);

TYPED_TEST(BackendConformance, ChildrenFollowInsertMoveRemoveAndRelease) {
  auto& b = *this->backend;
  auto box = this->container(1);
  auto a = this->label(2, "a"), c = this->label(3, "c"), d = this->label(4, "d");
  b.insert(this->root, box, 0);
  b.insert(box, a, 0);
  b.insert(box, c, 1);
  // Inserting at an occupied index pushes later children back: [2, 3] with node 4 put at 1 gives
  // [2, 4, 3].
  b.insert(box, d, 1);
  EXPECT_EQ(this->kids(box), (std::vector<NodeId>{NodeId(2), NodeId(4), NodeId(3)}));
  // The target index counts places after the child has been taken out: [2, 4, 3] without 2 is [4,
  // 3], and index 2 then means the end.
  b.move_child(box, a, 2);
  EXPECT_EQ(this->kids(box), (std::vector<NodeId>{NodeId(4), NodeId(3), NodeId(2)}));
  b.remove(box, c);
  EXPECT_EQ(this->kids(box), (std::vector<NodeId>{NodeId(4), NodeId(2)}));
  // Node 4 is still in the box here, so release by itself must also detach a view from its parent.
  b.release(std::move(d));
  EXPECT_EQ(this->kids(box), (std::vector<NodeId>{NodeId(2)}));
}

TYPED_TEST(BackendConformance, PatchesChangeOnlyWhatTheyCarry) {
  auto& b = *this->backend;
  auto l = this->label(1, "Hello");
  EXPECT_EQ(Harness<TypeParam>::text(b, l), "Hello");
  // This patch leaves text unset, which must mean "keep the old text" and not "clear it".
  b.update(l, "qiv.label", Props::of(LabelPatch{.font_size = 20.0}), nullptr);
  EXPECT_EQ(Harness<TypeParam>::text(b, l), "Hello");
  b.update(l, "qiv.label", Props::of(LabelPatch{.text = "Bye"}), nullptr);
  EXPECT_EQ(Harness<TypeParam>::text(b, l), "Bye");
}

TYPED_TEST(BackendConformance, UnknownKindShowsItsPlaceholder) {
  auto& b = *this->backend;
  auto v = b.realize(NodeId(7), "qiv.piece.nobody.draws.this", {}, {});
  EXPECT_EQ(Harness<TypeParam>::text(b, v), "⟨qiv.piece.nobody.draws.this⟩");
  auto seen = qiv_spec::placeholder::seen();
  // The list is searched, not compared whole, because it may hold kinds recorded elsewhere.
  EXPECT_NE(std::find(seen.begin(), seen.end(), "qiv.piece.nobody.draws.this"), seen.end());
}

TYPED_TEST(BackendConformance, FramesLandInWindowCoordinates) {
  auto& b = *this->backend;
  auto outer = this->container(1);
  auto inner = this->label(2, "x");
  b.insert(this->root, outer, 0);
  b.insert(outer, inner, 0);
  b.set_frame(outer, qiv_geometry::Rect::from_xywh(10, 20, 200, 100), nullptr);
  b.set_frame(inner, qiv_geometry::Rect::from_xywh(5, 6, 50, 20), nullptr);
  // Frames are set relative to the parent but read back relative to the window: 10 + 5 = 15 and 20
  // + 6 = 26, size unchanged.
  auto expected = qiv_geometry::Rect::from_xywh(15, 26, 50, 20);
  EXPECT_TRUE(this->settle([&] { return b.read_displayed(inner).frame == expected; }));
  EXPECT_EQ(b.read_displayed(inner).frame, expected);
  // A second frame replaces the first instead of adding to it, so the origin falls back to the
  // outer view's own (10, 20).
  b.set_frame(inner, qiv_geometry::Rect::from_xywh(0, 0, 30, 10), nullptr);
  expected = qiv_geometry::Rect::from_xywh(10, 20, 30, 10);
  EXPECT_TRUE(this->settle([&] { return b.read_displayed(inner).frame == expected; }));
}

TYPED_TEST(BackendConformance, LabelsWrapToTheProposedWidth) {
  auto& b = *this->backend;
  auto l = this->label(1, "one two three four five six seven eight nine ten");
  auto wide = b.measure(l, "qiv.label", {});
  ASSERT_GT(wide.width, 0);
  ASSERT_GT(wide.height, 0);
  // A third of the unconstrained width cannot hold the text on one line, so the label has to grow
  // taller. Rounding down keeps the proposal a whole number.
  double narrow_width = std::floor(wide.width / 3);
  auto narrow = b.measure(l, "qiv.label", {narrow_width, std::nullopt});
  EXPECT_LE(narrow.width, narrow_width);
  EXPECT_GT(narrow.height, wide.height);
  // The kind passed in decides the answer: the same label has no baseline when asked as a
  // container.
  EXPECT_EQ(b.first_baseline(l, "qiv.container", wide), std::nullopt);
  EXPECT_TRUE(b.first_baseline(l, "qiv.label", wide).has_value());
}

TYPED_TEST(BackendConformance, EventsReachTheSinkOnlyWhileOneIsInstalled) {
  auto& b = *this->backend;
  auto button = b.realize(NodeId(3), "qiv.button", {}, {});
  // With no sink, a click must be dropped, not queued: the log holds exactly one event after the
  // sink returns and a second click is made.
  b.set_event_sink(nullptr);
  Harness<TypeParam>::click(b, button);
  EXPECT_TRUE(this->log->events.empty());
  record_events(b, this->log);
  Harness<TypeParam>::click(b, button);
  ASSERT_EQ(this->log->events.size(), 1u);
  EXPECT_EQ(this->log->events[0].first, NodeId(3));
  EXPECT_TRUE(this->log->events[0].second.template is<qiv_spec::ev::Activate>());
}

TYPED_TEST(BackendConformance, ASinkMayReleaseTheViewThatRaisedTheEvent) {
  auto& b = *this->backend;
  std::optional<typename TypeParam::Handle> button = b.realize(NodeId(3), "qiv.button", {}, {});
  b.insert(this->root, *button, 0);
  auto* raw = &b;
  int seen = 0;
  b.set_event_sink([&, raw](NodeId, qiv_spec::Event) {
    ++seen;
    // The handle is moved from on the first call, so this check keeps a repeated event from
    // removing and releasing the view twice; seen would still count it.
    if (button) {
      raw->remove(this->root, *button);
      raw->release(std::move(*button));
      button.reset();
    }
  });
  auto keep = *button;  // what the native side still holds while it emits
  Harness<TypeParam>::click(b, keep);
  EXPECT_EQ(seen, 1);
  EXPECT_TRUE(this->kids(this->root).empty());
}

TYPED_TEST(BackendConformance, ZeroDelayRunsAfterTasksAlreadyQueued) {
  auto& b = *this->backend;
  std::vector<int> order;
  b.post([&] { order.push_back(1); });
  b.post([&] { order.push_back(2); });
  // Zero delay still means going behind the two tasks already posted, never running inside this
  // call.
  b.post_delayed(0, [&] { order.push_back(3); });
  EXPECT_TRUE(this->settle([&] { return order.size() == 3; }));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TYPED_TEST(BackendConformance, SnapshotsArePngsOfTheViewsSize) {
  auto& b = *this->backend;
  auto box = this->container(1);
  b.update(box, "qiv.container",
           Props::of(qiv_spec::props::ContainerPatch{.background = qiv_geometry::Color{1, 0, 0, 1}}), nullptr);
  b.insert(this->root, box, 0);
  b.set_frame(box, qiv_geometry::Rect::from_xywh(0, 0, 40, 30), nullptr);
  // The snapshot should show the box at its final size, so the frame has to land first.
  this->settle([&] { return b.read_displayed(box).frame.size == qiv_geometry::Size{40, 30}; });
  auto png = b.snapshot_window_of(box);
  ASSERT_TRUE(png.has_value()) << png.error();
  ASSERT_GT(png->size(), 24u);
  EXPECT_EQ((std::vector<std::uint8_t>(png->begin(), png->begin() + 8)),
            (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}));
  // PNG stores integers with the high byte first. After the 8-byte signature come a 4-byte length
  // and the 4-byte IHDR tag, so width starts at byte 16 and height at 20; the size check above
  // keeps these reads in bounds.
  auto be32 = [&](std::size_t at) {
    return (std::uint32_t((*png)[at]) << 24) | (std::uint32_t((*png)[at + 1]) << 16) |
           (std::uint32_t((*png)[at + 2]) << 8) | std::uint32_t((*png)[at + 3]);
  };
  EXPECT_EQ(be32(16), 40u);
  EXPECT_EQ(be32(20), 30u);
}

}  // namespace
}  // namespace qiv_toolkit_gtk::testing
