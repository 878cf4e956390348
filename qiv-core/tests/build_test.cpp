/*
 * Builds small pieces into a tree backed by a mock and compares what the mock and the tree then
 * hold: child order, update counts, the moment an event is dispatched, the scope a handler runs
 * in, and environment values. The fixture supplies the tree, its root and an outer scope, and
 * build attaches under that root. Signals are created inside the scope, and tests that change one
 * call flush_sync before reading the mock.
 */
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
#include "support/build_fixture.hpp"

namespace qiv_core {
namespace {

using namespace testing_support;
using qiv_reactive::Scope;
using qiv_reactive::Signal;
namespace ev = qiv_spec::ev;

class Build : public BuildFixture {};

TEST_F(Build, SequencesBuildInOrderAndAbsentOptionalsLeaveNoGap) {
  std::vector<AnyPiece> list;
  list.emplace_back(Label{std::string("c")});
  list.emplace_back(Label{std::string("d")});
  // The builder moves the vector into the tuple, so it can run just once with these contents.
  build(piece_fn([&](BuildCx& cx) {
    RNode box = cx.native("qiv.container", {}, nullptr);
    BuildCx inner = cx.inside(box);
    build_each(std::tuple{Label{std::string("a")}, std::optional<Label>{}, Label{std::string("b")},
                          std::move(list), std::optional<Label>{Label{std::string("e")}}},
               inner);
    return box;
  }));
  RNode box = tree->children_of(root).at(0);
  // The empty optional between a and b yields no entry, and the vector's items are spliced in
  // place between b and e, so five texts come from five source elements.
  EXPECT_EQ(texts(box), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(tree->node_owner(box), scope.key());
}

TEST_F(Build, ConstantPropertyCreatesNoReactionAndSeededOneDoesNotRepatch) {
  Signal<std::string> name = scope.enter([] { return Signal<std::string>("Ada"); });
  RNode fixed = build(Label{std::string("fixed")});
  RNode live = build(Label{[name] { return name.get(); }});
  qiv_reactive::flush_sync();
  // The first flush must send nothing: the live label got its text "Ada" when it was created, so
  // the binding's first run has no difference to report.
  EXPECT_EQ(mock->count("update"), 0u);
  name.set("Grace");
  qiv_reactive::flush_sync();
  // One changed signal gives one update, for the live label; the constant label has no binding
  // that could add a second.
  EXPECT_EQ(mock->count("update"), 1u);
  EXPECT_EQ(view(live).text, "Grace");
  EXPECT_EQ(view(fixed).text, "fixed");
}

TEST_F(Build, EventRaisedWhileABindingPatchesIsDispatchedAfterThePatch) {
  Signal<std::string> name = scope.enter([] { return Signal<std::string>("a"); });
  RNode label = build(Label{[name] { return name.get(); }});
  std::vector<std::string> order;
  on(label, [&](const qiv_spec::Event&) { order.push_back(tree_borrowed() ? "dispatched inside" : "dispatched"); });
  // Runs while the label is being patched and emits an event from there. If events were dispatched
  // at once, "dispatched" would stand first in the order; the handler also records whether the
  // tree was still borrowed when it ran.
  mock->on_update = [&](MockView& v, const qiv_spec::Props&) {
    mock->emit(v.node, ev::TextChanged{"echo"});
    order.push_back(queued_event_count() == 1 ? "patched, event queued" : "patched");
  };
  name.set("b");
  qiv_reactive::flush_sync();
  EXPECT_EQ(order, (std::vector<std::string>{"patched, event queued", "dispatched"}));
}

TEST_F(Build, HandlersOfADisposedScopeAreSkipped) {
  auto inner = scope.enter([] { return Scope::child(); });
  int hits = 0;
  std::optional<qiv_reactive::ScopeKey> ran_in;
  // The handler is registered while the inner scope is current. The later emit happens outside
  // that scope, yet the handler must see the inner key as current, so dispatch has to enter the
  // scope it was registered in.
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
  // The same node id is used after the disposal, so an unchanged count shows that the handler was
  // skipped.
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
  // Read again in the fixture's scope once the build is over: the value must not leak out of the
  // subtree it was given to.
  scope.enter([&] { outside = environment<LabelColumn>(); });
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->width, 120);
  EXPECT_FALSE(outside.has_value());
}

}  // namespace
}  // namespace qiv_core
