// Drag sources and drop targets of pieces on the mock: a drag starts 4 points from the press
// (not 3) and carries the encoded offer with every file natively; hovering enters once and a
// refused proposal leaves; drops of this application and of others arrive decoded or built
// within the limits.
#include <gtest/gtest.h>

#include "qiv_pieces/qiv_pieces.hpp"
#include "support/piece_fixture.hpp"

namespace qiv_pieces {
namespace {

using namespace testing_support;
namespace t = qiv_spec::transfer;
using qiv_toolkit_mock::MockDropData;

const char* kThreeFiles = "file:///tmp/a\r\nfile:///tmp/b\r\nfile:///tmp/c\r\n";

class PieceTransfer : public PieceFixture {
 protected:
  qiv_spec::NodeId id(RNode n) { return qiv_core::to_node_id(n); }
  // A 100 × 100 card that drags three files, built in its own scope.
  RNode source(qiv_reactive::Scope in) {
    return in.enter([&] {
      qiv_core::BuildCx cx(root);
      return cx.build(label("files").frame(100.0, 100.0).background(qiv_geometry::Color{0, 0, 1, 1}).drag_source(
          [this](qiv_geometry::Point at) -> std::optional<t::Offer> {
            pressed = at;
            return t::Offer{{t::Item{{t::Representation::text("text/uri-list", kThreeFiles),
                                      t::Representation::text("text/plain", "three")}}}};
          }));
    });
  }
  RNode target(qiv_reactive::Scope in, std::vector<std::string> types) {
    t::Target tg = t::Target::accepting(std::move(types));
    tg.on_enter = [this](const t::Location&) { ++entered; };
    tg.on_leave = [this] { ++left; };
    tg.on_drop = [this](const t::Drop& d) {
      drops.push_back(d);
      return true;
    };
    return in.enter([&] {
      qiv_core::BuildCx cx(root);
      return cx.build(label("here").frame(100.0, 100.0).background(qiv_geometry::Color{0, 1, 0, 1}).drop_target(tg));
    });
  }
  // The node carrying the view the decorators attached to.
  qiv_spec::NodeId viewed(RNode n) {
    for (RNode at = n;;) {
      if (view(at) && (view(at)->drag_source || view(at)->drop_target)) return id(at);
      auto kids = children(at);
      if (kids.empty()) return id(n);
      at = kids.front();
    }
  }
  std::optional<qiv_geometry::Point> pressed;
  int entered = 0, left = 0;
  std::vector<t::Drop> drops;
};

TEST_F(PieceTransfer, ADragStartsAtFourPointsAndDropsBetweenViews) {
  auto src = viewed(source(scope));
  auto dst = viewed(target(scope, {"text/uri-list"}));
  EXPECT_FALSE(mock->start_drag(src, {10, 10}, {13, 10}));
  EXPECT_FALSE(pressed);
  auto drag = mock->start_drag(src, {10, 10}, {10, 14});
  ASSERT_TRUE(drag);
  EXPECT_EQ(pressed, (qiv_geometry::Point{10, 10}));
  EXPECT_EQ(drag->native.file_uris.size(), 3u);  // every file, not only the last
  EXPECT_EQ(drag->native.text, "three");
  MockDropData data = MockDropData::of(*drag);
  EXPECT_EQ(mock->drag_over(dst, data, {5, 5}, true), t::Operation::Copy);
  EXPECT_EQ(mock->drag_over(dst, data, {6, 5}, true), t::Operation::Copy);
  EXPECT_EQ(entered, 1);
  EXPECT_TRUE(mock->drop(dst, data, {6, 5}, true));
  ASSERT_EQ(drops.size(), 1u);
  EXPECT_EQ(drops[0].file_paths(), (std::vector<std::string>{"/tmp/a", "/tmp/b", "/tmp/c"}));
  EXPECT_TRUE(drops[0].location.from_app);
  EXPECT_EQ(left, 1);
}

TEST_F(PieceTransfer, HoveringEntersOnceAndARefusedProposalLeaves) {
  auto dst = viewed(target(scope, {"text/plain"}));
  MockDropData text{std::nullopt, {{"text/plain;charset=utf-8", {'h', 'i'}}}};
  MockDropData png{std::nullopt, {{"image/png", {1}}}};
  EXPECT_EQ(mock->drag_over(dst, text, {1, 1}), t::Operation::Copy);  // a charset still is text/plain
  EXPECT_EQ(mock->drag_over(dst, png, {1, 1}), t::Operation::None);
  EXPECT_EQ(entered, 1);
  EXPECT_EQ(left, 1);
  mock->drag_exit(dst);
  EXPECT_EQ(left, 1);  // not inside any more
  EXPECT_FALSE(mock->drop(dst, png, {1, 1}));
  EXPECT_TRUE(mock->drop(dst, text, {1, 1}));
  ASSERT_EQ(drops.size(), 1u);
  EXPECT_EQ(drops[0].offer.items[0].representations[0], t::Representation::text("text/plain", "hi"));
}

TEST_F(PieceTransfer, BadOffersAreNotDraggedAndBadDropsAreNoDrop) {
  auto dst = viewed(target(scope, {"text/uri-list", "text/plain"}));
  // Bytes that do not decode, and another application's data past the limit.
  EXPECT_FALSE(mock->drop(dst, MockDropData{std::vector<std::uint8_t>{'Q', 'I', 'V'}, {}}, {1, 1}));
  MockDropData huge{std::nullopt, {{"text/plain", std::vector<std::uint8_t>((64u << 20) + 1, 'x')}}};
  EXPECT_FALSE(mock->drop(dst, huge, {1, 1}));
  EXPECT_TRUE(drops.empty());
  EXPECT_EQ(entered, left);  // each attempt left again
  // An offer of 257 items is not dragged.
  RNode many = build(label("many").drag_source([](qiv_geometry::Point) -> std::optional<t::Offer> {
    t::Offer o;
    for (int i = 0; i < 257; ++i) o.items.push_back(t::Item{{t::Representation::text("text/plain", "x")}});
    return o;
  }));
  EXPECT_FALSE(mock->start_drag(viewed(many), {0, 0}, {10, 0}));
}

}  // namespace
}  // namespace qiv_pieces
