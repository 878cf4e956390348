// The engine around the layouts: cache keys, sanitized proposals, frames sent to the
// backend, skipped clean subtrees, marking, the pass, virtual nodes, covers and lists.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "layout/engine_cx.hpp"
#include "layout_test_tree.hpp"
#include "qiv_core/layout/overlay_layouts.hpp"
#include "qiv_core/layout/stack_layout.hpp"
#include "qiv_core/layout/wrapper_layouts.hpp"

namespace qiv_core::layout::testing {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::shared_ptr<Layout> column(double spacing = 0) {
  return std::make_shared<StackLayout>(spacing, CrossAlign::Start, Axis::Vertical);
}
// A leaf of constant size without a baseline, which StackBaselines relies on for its plain child.
LeafModel fixed(double w, double h) { return {LeafModel::Kind::Fixed, {w, h}, std::nullopt}; }

// Records the proposals a leaf is measured with.
class ProposalLog final : public Layout {
 public:
  // An answer from the engine's cache does not reach this layout, so the length of `seen` counts
  // real measurements.
  std::vector<Proposal> seen;
  Size answer;
  Size measure(LayoutOps&, std::span<const RNode>, Proposal p) override {
    seen.push_back(p);
    return answer;
  }
  void place(LayoutOps&, std::span<const RNode>, Rect) override {}
};

// Keys are tenths of a point rounded to the nearest whole number: 100.04 gives 1000.4 and key
// 1000, 100.1 gives 1001, and 0.05 rounds up to 1. Negative values share key 0, huge finite ones
// stop at INT64_MAX instead of overflowing the conversion, and NaN or either infinity counts as no
// proposal.
TEST(LayoutEngine, CacheKeysQuantiseAndNeverOverflow) {
  struct Row {
    std::optional<double> value;
    std::int64_t key;
  };
  const Row rows[] = {
      {std::nullopt, kAbsentKey}, {kNaN, kAbsentKey}, {kInf, kAbsentKey}, {-kInf, kAbsentKey},
      {0.0, 0}, {-5.0, 0}, {0.04, 0}, {0.05, 1}, {100.02, 1000}, {100.04, 1000}, {100.1, 1001},
      {1e300, INT64_MAX}, {std::numeric_limits<double>::max(), INT64_MAX}, {-1e300, 0},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(cache_key(r.value), r.key) << (r.value ? *r.value : -1.0);
  }
}

TEST(LayoutEngine, NonFiniteAndNegativeProposalsReachLayoutsSanitized) {
  TestTree tree;
  auto log = std::make_shared<ProposalLog>();
  log->answer = {10, 10};
  const RNode n = tree.add("n", log);
  measure_node(tree, n, {kNaN, kInf});
  // Negative infinity is not finite and so becomes absent, while -3 is finite and is raised to 0.
  // The key differs from the first call's in height, which is why this one is a second
  // measurement.
  measure_node(tree, n, {-kInf, -3.0});
  ASSERT_EQ(log->seen.size(), 2u);
  EXPECT_EQ(log->seen[0], (Proposal{std::nullopt, std::nullopt}));
  EXPECT_EQ(log->seen[1], (Proposal{std::nullopt, 0.0}));
  // NaN shares the absent entry: no third measure.
  measure_node(tree, n, {std::nullopt, std::nullopt});
  EXPECT_EQ(log->seen.size(), 2u);
}

TEST(LayoutEngine, InvalidMeasuredSizesBecomeZero) {
  TestTree tree;
  auto log = std::make_shared<ProposalLog>();
  // A layout may answer nonsense; NaN and a negative length must both reach the parent as 0, or
  // they would spread into the sums of its stack.
  log->answer = {kNaN, -4};
  const RNode n = tree.add("n", log);
  EXPECT_EQ(measure_node(tree, n, {}), (Size{0, 0}));
}

TEST(LayoutEngine, NonFiniteWeightsCountAsOne) {
  TestTree tree;
  const RNode root = tree.add("root", column());
  // With both weights read as 1, the 100 points of height are split into 50 and 50. The leaves ask
  // for 500 but shrink to what they are offered.
  const Flex inf{.weight = kInf, .grow_height = true};
  const Flex nan{.weight = kNaN, .grow_height = true};
  const RNode a = tree.add_leaf("a", {LeafModel::Kind::Shrink, {10, 500}, std::nullopt}, root, inf);
  const RNode b = tree.add_leaf("b", {LeafModel::Kind::Shrink, {10, 500}, std::nullopt}, root, nan);
  tree.layout(root, {100, 100});
  EXPECT_EQ(tree.at(a).state.frame, (Rect{{0, 0}, {10, 50}}));
  EXPECT_EQ(tree.at(b).state.frame, (Rect{{0, 50}, {10, 50}}));
}

TEST(LayoutEngine, FramesAreSentOnlyWhenTheyMoveMoreThanAQuarterPoint) {
  TestTree tree;
  const RNode root = tree.add("root", column());
  const RNode a = tree.add_leaf("a", fixed(50, 20), root);
  tree.layout(root, {100, 100});
  ASSERT_EQ(tree.sent.size(), 1u);  // the root is a window root: its frame is the window's
  EXPECT_EQ(tree.sent[0].node, a);

  // Starting from 0: x 0.2 is too small a move to send. At 0.4 the distance from 0 is large
  // enough, so 0.4 becomes the frame the backend has. At 0.65 the distance is 0.25, which is not
  // more than a quarter, and at 0.91 it is 0.51 and is sent.
  struct Step {
    double dx;
    bool sends;
  };
  // Small moves add up: the frame is compared with the one the backend has.
  const Step steps[] = {{0.2, false}, {0.2, true}, {0.25, false}, {0.26, true}};
  double x = 0;
  for (const Step& s : steps) {
    x += s.dx;
    const std::size_t before = tree.sent.size();
    place_node(tree, a, {{x, 0}, {50, 20}}, {});
    EXPECT_EQ(tree.sent.size() - before, s.sends ? 1u : 0u) << "x " << x;
    // The engine's own frame follows each move, including those not sent, so it may differ
    // slightly from the backend's.
    EXPECT_DOUBLE_EQ(tree.at(a).state.frame.origin.x, x);
  }
  EXPECT_DOUBLE_EQ(tree.sent.back().frame.origin.x, 0.91);
}

TEST(LayoutEngine, CleanLayoutPassTouchesNothing) {
  TestTree tree;
  const RNode root = tree.add("root", column(4));
  const RNode row = tree.add("row", std::make_shared<StackLayout>(2, CrossAlign::Center, Axis::Horizontal), root);
  const RNode a = tree.add_leaf("a", fixed(10, 10), row);
  const RNode b = tree.add_leaf("b", fixed(20, 30), row);
  const RNode c = tree.add_leaf("c", fixed(5, 5), root);
  tree.layout(root, {200, 100});
  const int a_measures = tree.at(a).leaf_measures;
  const std::size_t sent = tree.sent.size();

  // The same size and no marks: the pass must neither measure a leaf nor send a frame.
  tree.layout(root, {200, 100});
  EXPECT_EQ(tree.sent.size(), sent);
  EXPECT_EQ(tree.at(a).leaf_measures, a_measures);

  // One changed leaf: its path is measured again, its sibling answers from the cache.
  tree.at(b).leaf.size = {40, 30};
  // Marking b has to reach the row and the root as well, since their cached sizes include b. The
  // row becomes 10 + 2 + 40 = 52 wide and b starts at 10 + 2 = 12.
  mark_needs_measure(tree, b);
  const int c_measures = tree.at(c).leaf_measures;
  tree.layout(root, {200, 100});
  EXPECT_EQ(tree.at(a).leaf_measures, a_measures);
  EXPECT_EQ(tree.at(c).leaf_measures, c_measures);
  EXPECT_EQ(tree.at(b).state.frame, (Rect{{12, 0}, {40, 30}}));
  EXPECT_EQ(tree.at(row).state.frame, (Rect{{0, 0}, {52, 30}}));
}

TEST(LayoutEngine, InvalidatingEveryMeasurementPlacesEverythingAgain) {
  TestTree tree;
  const RNode root = tree.add("root", column());
  const RNode row = tree.add("row", std::make_shared<StackLayout>(0, CrossAlign::Start, Axis::Horizontal), root);
  const RNode a = tree.add_leaf("a", fixed(10, 10), row);
  const RNode b = tree.add_leaf("b", fixed(10, 10), row);
  tree.layout(root, {100, 100});
  // The text scale changed: every leaf measures larger, no node was marked.
  tree.at(a).leaf.size = {20, 10};
  // Clears the measurements node by node without marking, so placement must notice by itself that
  // it is stale. If it still skipped the row as clean, b would stay at x 10 instead of moving to
  // 20.
  for (std::size_t i = 0; i < tree.size(); ++i) tree.at(tree.key(i)).state.invalidate_measure();
  tree.layout(root, {100, 100});
  EXPECT_EQ(tree.at(a).state.frame, (Rect{{0, 0}, {20, 10}}));
  EXPECT_EQ(tree.at(b).state.frame, (Rect{{20, 0}, {10, 10}}));
}

TEST(LayoutEngine, ResizedRootPlacesEveryLevelAgain) {
  TestTree tree;
  const RNode root = tree.add("root", column());
  const RNode g = tree.add("g", std::make_shared<GrowLayout>(true, false), root);
  const RNode a = tree.add_leaf("a", fixed(10, 10), g);
  tree.layout(root, {100, 100});
  EXPECT_EQ(tree.at(a).state.frame.size.width, 100);
  // Nothing is marked; the new root width alone must carry through g to the leaf, past nodes whose
  // earlier measurements are still cached.
  tree.layout(root, {150, 100});
  EXPECT_EQ(tree.at(g).state.frame.size.width, 150);
  EXPECT_EQ(tree.at(a).state.frame.size.width, 150);
}

TEST(LayoutEngine, MarkNeedsLayoutReplacesWithoutMeasuring) {
  TestTree tree;
  // The layout shares this flag with the test and the engine is not told when it changes, so the
  // second pass still leaves the child unplaced.
  auto shown = std::make_shared<bool>(false);
  const RNode root = tree.add("root", std::make_shared<CoverLayout>(shown));
  const RNode a = tree.add_leaf("a", fixed(10, 10), root);
  tree.layout(root, {100, 100});
  EXPECT_FALSE(tree.at(a).state.placed);
  *shown = true;
  tree.layout(root, {100, 100});
  EXPECT_FALSE(tree.at(a).state.placed) << "a clean subtree is not walked again";
  mark_needs_layout(tree, root);
  tree.layout(root, {100, 100});
  EXPECT_EQ(tree.at(a).state.frame, (Rect{{0, 0}, {100, 100}}));
  // Three passes, one measurement: asking for layout places the children again but keeps the
  // cached size.
  EXPECT_EQ(tree.at(root).measures, 1);
}

TEST(LayoutEngine, VirtualNodesOffsetTheirChildrenAndSendNoFrame) {
  TestTree tree;
  const RNode root = tree.add("root", column(10));
  const RNode top = tree.add_leaf("top", fixed(10, 10), root);
  const RNode box = tree.add("box", std::make_shared<PaddingLayout>(0, 0, 0, 0), root);
  const RNode pad = tree.add("pad", std::make_shared<PaddingLayout>(3, 7, 0, 0), box);
  const RNode leaf = tree.add_leaf("leaf", fixed(10, 10), pad);
  // pad becomes virtual before the first pass, so its insets of 3 from the top and 7 from the
  // start must show up in the leaf's own frame.
  tree.at(pad).has_view = false;
  tree.layout(root, {100, 100});
  EXPECT_EQ(tree.at(leaf).state.frame, (Rect{{7, 3}, {10, 10}})) << "relative to box, its realized ancestor";
  for (const auto& s : tree.sent) EXPECT_NE(s.node, pad);

  // Moving the realized ancestor resends its own frame only.
  tree.at(top).leaf.size = {10, 30};
  mark_needs_measure(tree, top);
  // Growing top from 10 to 30 moves box to 30 + 10 = 40. The leaf's frame is relative to box and
  // does not change, so two frames go out and not three.
  tree.sent.clear();
  tree.layout(root, {100, 100});
  ASSERT_EQ(tree.sent.size(), 2u);
  EXPECT_EQ(tree.sent[0].node, top);
  EXPECT_EQ(tree.sent[1].node, box);
  EXPECT_EQ(tree.at(box).state.frame.origin.y, 40);
}

TEST(LayoutEngine, CoversAndRemovedNodes) {
  TestTree tree;
  const RNode root = tree.add("root", column());
  const RNode cover = tree.add("cover", std::make_shared<CoverLayout>(), root);
  // The backend is not sent a cover's own frame, but the nodes inside it are still placed.
  tree.at(cover).is_cover = true;
  const RNode inside = tree.add_leaf("inside", fixed(10, 10), cover);
  tree.layout(root, {100, 100});
  for (const auto& s : tree.sent) EXPECT_NE(s.node, cover);
  EXPECT_TRUE(tree.at(inside).state.placed);

  // A key that names no node in this tree. Measuring it must give an empty size, and placing or
  // marking it must return without effect.
  const RNode gone{999, 1};
  EXPECT_EQ(measure_node(tree, gone, {}), Size{});
  place_node(tree, gone, {{0, 0}, {1, 1}}, {});
  mark_needs_measure(tree, gone);
}

TEST(LayoutEngine, ListsLearnWhenTheirSizeChanged) {
  TestTree tree;
  const RNode root = tree.add("root", column());
  const RNode list = tree.add("list", std::make_shared<GrowLayout>(true, true), root, Flex{.grow_height = true});
  tree.at(list).is_list = true;
  tree.layout(root, {100, 100});
  tree.at(list).state.needs_layout = true;  // as if its driver asked
  mark_needs_layout(tree, list);
  tree.layout(root, {100, 100});
  tree.layout(root, {100, 120});
  // The flag tells whether the list's size changed: true for the first placement, false for the
  // second at the same 100 × 100, and true when the height goes from 100 to 120.
  ASSERT_EQ(tree.lists_placed.size(), 3u);
  EXPECT_TRUE(tree.lists_placed[0].second);
  EXPECT_FALSE(tree.lists_placed[1].second);
  EXPECT_TRUE(tree.lists_placed[2].second);
}

TEST(LayoutEngine, PassRunsOnlyWhenPending) {
  TestTree tree;
  const RNode root = tree.add("root", column());
  const RNode a = tree.add_leaf("a", fixed(10, 10), root);
  tree.roots.push_back({root, 300, 200, false});
  // Without a pending request the pass reports false and leaves the tree untouched, even though a
  // root is registered.
  EXPECT_FALSE(run_layout_pass(tree));
  EXPECT_FALSE(tree.at(a).state.placed);
  tree.pending = true;
  EXPECT_TRUE(run_layout_pass(tree));
  // The pass takes the request with it, so another call would find nothing to do until a new one
  // is made.
  EXPECT_FALSE(tree.pending);
  EXPECT_EQ(tree.passes_finished, 1);
  EXPECT_EQ(tree.at(root).state.frame, (Rect{{0, 0}, {300, 200}}));
  ASSERT_EQ(tree.sent.size(), 1u);
  EXPECT_EQ(tree.sent[0].node, a);
}

TEST(LayoutEngine, RightToLeftMirrorsEveryLevelInsideItsParent) {
  TestTree tree;
  tree.direction = LayoutDirection::RightToLeft;
  const RNode root = tree.add("root", std::make_shared<StackLayout>(0, CrossAlign::Start, Axis::Horizontal));
  const RNode first = tree.add("first", std::make_shared<PaddingLayout>(0, 10, 0, 0), root);
  const RNode inner = tree.add_leaf("inner", fixed(30, 10), first);
  tree.layout(root, {200, 50});
  // first is 10 + 30 = 40 wide, so it sits at 200 - 40 = 160. Inside it the leaf would be at x 10
  // left to right and is mirrored to 40 - 10 - 30 = 0. Each level is mirrored in its own parent,
  // not once for the whole window.
  EXPECT_EQ(tree.at(first).state.frame, (Rect{{160, 0}, {40, 10}}));
  EXPECT_EQ(tree.at(inner).state.frame, (Rect{{0, 0}, {30, 10}})) << "start inset on the right";
}

TEST(LayoutEngine, StackBaselines) {
  // The text baseline lies 14 below its own top. The plain leaf beside it has none, so the stack
  // has to look past its first child to find one.
  const LeafModel text{LeafModel::Kind::Fixed, {10, 20}, 14.0};
  struct Row {
    Axis axis;
    CrossAlign align;
    Size size;
    std::optional<double> baseline;
  };
  const Row rows[] = {
      {Axis::Vertical, CrossAlign::Start, {10, 37}, 12 + 5 + 14.0},  // below the first child
      {Axis::Horizontal, CrossAlign::Center, {25, 40}, 14 + 10.0},   // plus its centring offset
      {Axis::Horizontal, CrossAlign::End, {25, 40}, 14 + 20.0},
      {Axis::Horizontal, CrossAlign::Baseline, {25, 40}, 14.0},
  };
  for (const Row& r : rows) {
    TestTree tree;
    const RNode stack = tree.add("stack", std::make_shared<StackLayout>(5, r.align, r.axis));
    tree.add_leaf("plain", fixed(10, 12), stack);
    tree.add_leaf("text", text, stack);
    // No layout pass runs here: the baseline is worked out from the size passed in. In a height of
    // 40 the 20-high text is moved down by 10 when centred and by 20 at the end, giving 24 and 34.
    EngineCx cx(tree, RNode{}, {}, {}, LayoutDirection::LeftToRight);
    EXPECT_EQ(cx.baseline_of(stack, r.size), r.baseline) << static_cast<int>(r.align);
  }
  TestTree tree;
  const RNode stack = tree.add("stack", column());
  tree.add_leaf("plain", fixed(10, 12), stack);
  EngineCx cx(tree, RNode{}, {}, {}, LayoutDirection::LeftToRight);
  // With no baseline among its children the stack reports none, rather than 0, which would read as
  // a baseline at its top edge.
  EXPECT_EQ(cx.baseline_of(stack, {10, 12}), std::nullopt);
}

}  // namespace
}  // namespace qiv_core::layout::testing
