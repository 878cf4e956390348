#include <gtest/gtest.h>

#include "qiv_core/build/any_piece.hpp"
#include "qiv_core/build/build_cx.hpp"
#include "qiv_core/build/environment.hpp"
#include "qiv_core/build/piece_seq.hpp"
#include "qiv_core/build/prop.hpp"
#include "qiv_core/build/when.hpp"
#include "qiv_core/layout/stack_layout.hpp"
#include "qiv_reactive/scope.hpp"
#include "qiv_reactive/signal.hpp"
#include "support/tree_fixture.hpp"

namespace qiv_core {
namespace {

using namespace testing_support;
using qiv_reactive::Scope;
using qiv_reactive::Signal;
namespace ev = qiv_spec::ev;

// A label showing a text; a test piece.
struct Label {
  Prop<std::string> text;
  RNode build(BuildCx& cx) && {
    std::string shown = text.initial();
    RNode node = cx.leaf("qiv.label", qiv_spec::Props::of(TextProps{shown}));
    text.bind(node, shown, [](const std::string& t) { return qiv_spec::Props::of(TextProps{t}); }, true);
    return node;
  }
};

class Build : public TreeFixture {
 protected:
  void SetUp() override {
    TreeFixture::SetUp();
    scope = Scope::child();
  }
  void TearDown() override {
    scope.dispose();
    TreeFixture::TearDown();
  }
  template <class P>
  RNode build(P&& piece, std::optional<RNode> parent = std::nullopt) {
    return scope.enter([&] {
      BuildCx cx(parent.value_or(root));
      return cx.build(std::forward<P>(piece));
    });
  }
  std::vector<std::string> texts(RNode parent) {
    std::vector<std::string> out;
    for (auto& v : view(parent).children) out.push_back(v->text.value_or(""));
    return out;
  }
  Scope scope = Scope::root();  // replaced in SetUp
};

TEST_F(Build, SequencesBuildInOrderAndAbsentOptionalsLeaveNoGap) {
  std::vector<AnyPiece> list;
  list.emplace_back(Label{std::string("c")});
  list.emplace_back(Label{std::string("d")});
  build(piece_fn([&](BuildCx& cx) {
    RNode box = cx.native("qiv.container", {}, nullptr);
    BuildCx inner = cx.inside(box);
    build_each(std::tuple{Label{std::string("a")}, std::optional<Label>{}, Label{std::string("b")},
                          std::move(list), std::optional<Label>{Label{std::string("e")}}},
               inner);
    return box;
  }));
  RNode box = tree->children_of(root).at(0);
  EXPECT_EQ(texts(box), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(tree->node_owner(box), scope.key());
}

TEST_F(Build, ConstantPropertyCreatesNoReactionAndSeededOneDoesNotRepatch) {
  Signal<std::string> name = scope.enter([] { return Signal<std::string>("Ada"); });
  RNode fixed = build(Label{std::string("fixed")});
  RNode live = build(Label{[name] { return name.get(); }});
  qiv_reactive::flush_sync();
  EXPECT_EQ(mock->count("update"), 0u);
  name.set("Grace");
  qiv_reactive::flush_sync();
  EXPECT_EQ(mock->count("update"), 1u);
  EXPECT_EQ(view(live).text, "Grace");
  EXPECT_EQ(view(fixed).text, "fixed");
}

TEST_F(Build, HandlersOfADisposedScopeAreSkipped) {
  auto inner = scope.enter([] { return Scope::child(); });
  int hits = 0;
  std::optional<qiv_reactive::ScopeKey> ran_in;
  RNode button = inner.enter([&] {
    BuildCx cx(root);
    RNode n = cx.leaf("qiv.button", {});
    cx.on(n, [&](const qiv_spec::Event&) {
      ++hits;
      ran_in = Scope::current().key();
    });
    return n;
  });
  mock->emit(to_node_id(button), ev::Activate{});
  EXPECT_EQ(hits, 1);
  EXPECT_EQ(ran_in, inner.key());
  inner.dispose();
  mock->emit(to_node_id(button), ev::Activate{});
  EXPECT_EQ(hits, 1);
}

TEST_F(Build, EnvironmentValuesReachTheSubtree) {
  struct LabelColumn {
    double width;
  };
  std::optional<LabelColumn> seen, outside;
  build(with_environment(LabelColumn{120}, piece_fn([&](BuildCx& cx) {
                           seen = environment<LabelColumn>();
                           return cx.leaf("qiv.label", {});
                         })));
  scope.enter([&] { outside = environment<LabelColumn>(); });
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->width, 120);
  EXPECT_FALSE(outside.has_value());
}

class WhenTest : public Build {
 protected:
  // A branch piece that logs its cleanup and whether its node was still in the tree then.
  std::function<AnyPiece()> branch(std::string name) {
    return [this, name] {
      return AnyPiece(piece_fn([this, name](BuildCx& cx) {
        events.push_back("build " + name);
        RNode node = cx.leaf("qiv.label", qiv_spec::Props::of(TextProps{name}));
        Scope::on_cleanup([this, name, node] {
          events.push_back("cleanup " + name + (is_mounted(node) ? " (mounted)" : " (removed)"));
        });
        return node;
      }));
    };
  }
  std::vector<std::string> events;
};

TEST_F(WhenTest, SwitchDisposesThenRemovesThenBuilds) {
  Signal<bool> flag = scope.enter([] { return Signal<bool>(true); });
  RNode host = build(when([flag] { return flag.get(); }, branch("yes")).otherwise(branch("no")));
  qiv_reactive::flush_sync();
  EXPECT_EQ(events, (std::vector<std::string>{"build yes"}));
  flag.set(true);  // unchanged flag: nothing happens
  qiv_reactive::flush_sync();
  EXPECT_EQ(events.size(), 1u);

  flag.set(false);
  qiv_reactive::flush_sync();
  EXPECT_EQ(events, (std::vector<std::string>{"build yes", "cleanup yes (mounted)", "build no"}));
  EXPECT_EQ(texts(root), (std::vector<std::string>{"no"}));
  EXPECT_EQ(tree->parent_of(tree->children_of(host).at(0)), host);
}

TEST_F(WhenTest, AChangeBeforeTheFirstRunStillSwitchesAndLaterSwitchesFollowTheFlag) {
  Signal<bool> flag = scope.enter([] { return Signal<bool>(true); });
  // The flag changes between the build and the reaction's first run.
  qiv_reactive::batch([&] {
    build(when([flag] { return flag.get(); }, branch("yes")).otherwise(branch("no")));
    flag.set(false);
  });
  qiv_reactive::flush_sync();
  EXPECT_EQ(texts(root), (std::vector<std::string>{"no"}));
  flag.set(true);
  qiv_reactive::flush_sync();
  EXPECT_EQ(texts(root), (std::vector<std::string>{"yes"}));
  flag.set(false);
  qiv_reactive::flush_sync();
  EXPECT_EQ(texts(root), (std::vector<std::string>{"no"}));
}

TEST_F(WhenTest, EmptyHostTakesNoSpace) {
  auto column = std::make_shared<layout::StackLayout>(8, layout::CrossAlign::Start, layout::Axis::Vertical);
  Signal<bool> flag = scope.enter([] { return Signal<bool>(false); });
  with_tree([&](TreeOps& t) { t.set_layout(root, column); });
  RNode box = build(piece_fn([&](BuildCx& cx) {
    RNode n = cx.native("qiv.container", {}, column);
    BuildCx inner = cx.inside(n);
    inner.build(Label{std::string("top")});
    inner.build(when([flag] { return flag.get(); }, branch("middle")));
    inner.build(Label{std::string("bottom")});
    return n;
  }));
  with_tree([&](TreeOps& t) { t.layout_if_needed(); });
  EXPECT_TRUE(events.empty());
  auto kids = tree->children_of(box);
  ASSERT_EQ(kids.size(), 3u);
  EXPECT_EQ(tree->node_frame(kids[2])->y(), Mock::kLineHeight + 8);
  flag.set(true);
  qiv_reactive::flush_sync();
  with_tree([&](TreeOps& t) { t.layout_if_needed(); });
  EXPECT_EQ(tree->node_frame(kids[2])->y(), 2 * (Mock::kLineHeight + 8));
}

}  // namespace
}  // namespace qiv_core
