// Outlines, engine side: visible rows of a repeating source, and automation's move refusals.

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "qiv_core/list/tree_driver.hpp"
#include "support/tree_fixture.hpp"

namespace qiv_core::testing_support {
namespace {

using namespace qiv_core::list;

// 1 ─ 2 ─ 4
//   └ 3 ─ 1 (a loop back to the root)
std::shared_ptr<TreeDriver> looping(std::set<std::uint64_t> open) {
  // Both maps are static, so the callbacks can name them without capturing them and still work
  // after this function returns. The nullopt key holds the top-level rows.
  static const std::map<std::optional<std::uint64_t>, std::vector<std::uint64_t>> kids{
      {std::nullopt, {1}}, {1, {2, 3}}, {2, {4}}, {3, {1}}};
  // Token 1 has no entry here although 3 lists it as a child, so a walk up the parents ends at 1
  // even though the walk down loops.
  static const std::map<std::uint64_t, std::uint64_t> parent{{2, 1}, {3, 1}, {4, 2}};
  auto d = std::make_shared<TreeDriver>();
  d->children_count = [](std::optional<std::uint64_t> p) { return kids.contains(p) ? kids.at(p).size() : 0; };
  d->child_at = [](std::optional<std::uint64_t> p, std::size_t i) { return kids.at(p).at(i); };
  d->expandable = [](std::uint64_t t) { return kids.contains(t); };
  d->expanded = [open](std::uint64_t t) { return open.contains(t); };
  d->parent_of = [](std::uint64_t t) -> std::optional<std::uint64_t> {
    auto it = parent.find(t);
    return it == parent.end() ? std::nullopt : std::optional(it->second);
  };
  return d;
}

TEST(TreeDriver, VisibleRowsVisitEachTokenOnce) {
  EXPECT_EQ(tree_visible_rows(*looping({})), (VisibleRows{{1, 0}}));
  // With 3 open, its child 1 comes up a second time; it was already visited, so the walk adds no
  // row and ends. The second number is the depth, as in 4 below 2 below 1.
  EXPECT_EQ(tree_visible_rows(*looping({1, 2, 3})), (VisibleRows{{1, 0}, {2, 1}, {4, 2}, {3, 1}}));
}

class TreeMoving : public TreeFixture {};

TEST_F(TreeMoving, RefusalsAndTheMoveItself) {
  RNode plain = add(root, "qiv.tree");
  RNode movable = add(root, "qiv.tree");
  install_tree(plain, looping({}));
  // Only 1 is open, so row 4 is hidden under 2. The subtree refusal below must therefore come from
  // parent links, not from the visible rows.
  auto d = looping({1});
  std::vector<qiv_spec::TreeMoves> applied;
  // The guard turns down index 9 and nothing else, which lets one case below reach the guard and
  // fail there.
  d->moves = TreeMovesDriver{[](const qiv_spec::TreeMoves& m) { return m.index != 9; },
                             [&](const qiv_spec::TreeMoves& m) { applied.push_back(m); }};
  install_tree(movable, d);
  auto move = [](RNode n, std::uint64_t row, std::optional<std::uint64_t> parent, std::uint64_t index) {
    return tree_try_move(n, qiv_spec::TreeMoves{{row}, parent, index}).value_or("ok");
  };
  EXPECT_EQ(move(root, 2, 3, 0), "no tree at this node");
  EXPECT_EQ(move(plain, 2, 3, 0), "tree is not movable");
  EXPECT_EQ(move(movable, 2, 4, 0), "move denied: a row cannot move into its own subtree");
  // A row counts as part of its own subtree, so dropping 2 on 2 gets the same refusal as dropping
  // it on its child 4.
  EXPECT_EQ(move(movable, 2, 2, 0), "move denied: a row cannot move into its own subtree");
  EXPECT_EQ(move(movable, 2, 3, 9), "move denied by the guard");
  EXPECT_EQ(move(movable, 2, 3, 0), "ok");
  // Five refusals came before the accepted move, and none of them may have called the apply
  // callback.
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(applied[0].parent, 3u);
  // The native source refuses the same drop.
  ASSERT_TRUE(view(movable).tree && view(movable).tree->move_guard);
  // From 4 the parents run 2, then 1, so 1 would land inside itself. From 3 they run straight to 1
  // without meeting 4, so the next drop is allowed.
  EXPECT_FALSE(view(movable).tree->move_guard(qiv_spec::TreeMoves{{1}, 4, 0}));
  EXPECT_TRUE(view(movable).tree->move_guard(qiv_spec::TreeMoves{{4}, 3, 0}));
}

}  // namespace
}  // namespace qiv_core::testing_support
