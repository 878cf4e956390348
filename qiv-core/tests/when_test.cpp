/*
 * Switches a conditional piece with a boolean signal and checks what is built, cleaned up and laid
 * out. Each branch logs its build and cleanup in one shared list, while the tree shows which
 * branch is mounted. The tests set the flag and then call flush_sync before they look, because the
 * switch is made by a reaction.
 */
#include <gtest/gtest.h>

#include "qiv_core/build/when.hpp"
#include "qiv_core/layout/stack_layout.hpp"
#include "qiv_reactive/signal.hpp"
#include "support/build_fixture.hpp"

namespace qiv_core {
namespace {

using namespace testing_support;
using qiv_reactive::Signal;

class When : public BuildFixture {
 protected:
  // A branch piece that logs its cleanup and whether its node was still in the tree then.
  std::function<AnyPiece()> branch(std::string name) {
    // Each call of the factory makes a fresh piece, so returning to a branch builds it again and
    // logs again. The captured this means that the fixture must outlive the pieces.
    return [this, name] {
      return AnyPiece(piece_fn([this, name](BuildCx& cx) {
        events.push_back("build " + name);
        RNode node = cx.leaf("qiv.label", qiv_spec::Props::of(TextProps{name}));
        // Registered during the build, so it belongs to the scope that is current there.
        // is_mounted is asked when the cleanup runs, which is what reveals the order of disposal
        // and removal.
        Scope::on_cleanup([this, name, node] {
          events.push_back("cleanup " + name + (is_mounted(node) ? " (mounted)" : " (removed)"));
        });
        return node;
      }));
    };
  }
  std::vector<std::string> events;
};

TEST_F(When, SwitchDisposesThenRemovesThenBuilds) {
  Signal<bool> flag = scope.enter([] { return Signal<bool>(true); });
  RNode host = build(qiv_core::when([flag] { return flag.get(); }, branch("yes")).otherwise(branch("no")));
  qiv_reactive::flush_sync();
  EXPECT_EQ(events, (std::vector<std::string>{"build yes"}));
  flag.set(true);  // unchanged flag: nothing happens
  qiv_reactive::flush_sync();
  EXPECT_EQ(events.size(), 1u);

  flag.set(false);
  qiv_reactive::flush_sync();
  // "(mounted)" shows that cleanup came before the old node left the tree, and "build no" after it
  // shows that the two branches never overlap.
  EXPECT_EQ(events, (std::vector<std::string>{"build yes", "cleanup yes (mounted)", "build no"}));
  EXPECT_EQ(texts(root), (std::vector<std::string>{"no"}));
  // The host returned by build stays in place, and the new branch becomes its first child.
  EXPECT_EQ(tree->parent_of(tree->children_of(host).at(0)), host);
}

TEST_F(When, AChangeBeforeTheFirstRunStillSwitchesAndLaterSwitchesFollowTheFlag) {
  Signal<bool> flag = scope.enter([] { return Signal<bool>(true); });
  // The flag changes between the build and the reaction's first run.
  qiv_reactive::batch([&] {
    build(qiv_core::when([flag] { return flag.get(); }, branch("yes")).otherwise(branch("no")));
    flag.set(false);
  });
  qiv_reactive::flush_sync();
  EXPECT_EQ(texts(root), (std::vector<std::string>{"no"}));
  // Two more switches show that the reaction still tracks the flag after its late first run.
  flag.set(true);
  qiv_reactive::flush_sync();
  EXPECT_EQ(texts(root), (std::vector<std::string>{"yes"}));
  flag.set(false);
  qiv_reactive::flush_sync();
  EXPECT_EQ(texts(root), (std::vector<std::string>{"no"}));
}

TEST_F(When, EmptyHostTakesNoSpace) {
  auto column = std::make_shared<layout::StackLayout>(8, layout::CrossAlign::Start, layout::Axis::Vertical);
  Signal<bool> flag = scope.enter([] { return Signal<bool>(false); });
  with_tree([&](TreeOps& t) { t.set_layout(root, column); });
  RNode box = build(piece_fn([&](BuildCx& cx) {
    RNode n = cx.native("qiv.container", {}, column);
    BuildCx inner = cx.inside(n);
    inner.build(Label{std::string("top")});
    inner.build(qiv_core::when([flag] { return flag.get(); }, branch("middle")));
    inner.build(Label{std::string("bottom")});
    return n;
  }));
  with_tree([&](TreeOps& t) { t.layout_if_needed(); });
  EXPECT_TRUE(events.empty());
  auto kids = tree->children_of(box);
  ASSERT_EQ(kids.size(), 3u);
  // The host without a branch is still child 1, yet it adds neither height nor a gap: one line
  // plus one spacing of 8, not two spacings.
  EXPECT_EQ(tree->node_frame(kids[2])->y(), Mock::kLineHeight + 8);
  flag.set(true);
  qiv_reactive::flush_sync();
  with_tree([&](TreeOps& t) { t.layout_if_needed(); });
  // With the middle label built, two lines and two gaps lie above the bottom one.
  EXPECT_EQ(tree->node_frame(kids[2])->y(), 2 * (Mock::kLineHeight + 8));
}

}  // namespace
}  // namespace qiv_core
