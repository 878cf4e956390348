#include <gtest/gtest.h>

#include "qiv_pieces/containers.hpp"
#include "qiv_pieces/controls.hpp"
#include "qiv_pieces/label.hpp"
#include "qiv_reactive/signal.hpp"
#include "support/piece_fixture.hpp"

namespace qiv_pieces {
namespace {

using namespace testing_support;
using qiv_geometry::Color;

class Decorators : public PieceFixture {
 protected:
  // The filled container of a decorated label (the node with a ContainerPatch background).
  RNode filled(RNode top) {
    for (RNode at = top;;) {
      if (auto* v = view(at); v && v->kind == "qiv.container") return at;
      auto c = children(at);
      if (c.empty()) return top;
      at = c.front();
    }
  }
};

TEST_F(Decorators, PaddingThenBackgroundFillsThePaddingAndTheReverseDoesNot) {
  // The mock measures "ab" as 16 × 16.
  RNode outside = build(label("ab").padding(8).background(Color::white()));
  RNode inside = build(label("ab").background(Color::white()).padding(8));
  layout();
  EXPECT_EQ(view(outside)->kind, "qiv.container");
  EXPECT_EQ(frame(outside).size, (qiv_geometry::Size{32, 32}));
  RNode inner_fill = filled(inside);
  EXPECT_NE(inner_fill, inside);
  EXPECT_EQ(frame(inner_fill).size, (qiv_geometry::Size{16, 16}));
  EXPECT_EQ(frame(inner_fill).origin, (qiv_geometry::Point{8, 8}));
}

TEST_F(Decorators, AnIdAloneAddsNoWrapperAndNoElementLink) {
  RNode node = build(label("x").id("greeting"));
  EXPECT_EQ(view(node)->kind, "qiv.label");
  auto found = qiv_core::with_tree([](qiv_core::TreeOps& t) { return t.find_by_id("greeting"); });
  EXPECT_EQ(found, node);
  auto target = qiv_core::with_tree([&](qiv_core::TreeOps& t) { return t.element_target(node); });
  EXPECT_FALSE(target.has_value());
}

TEST_F(Decorators, AWrappedPieceLinksItsInnerNodeToTheOutermost) {
  RNode outer = build(label("x").id("inner").padding(4).background(Color::black()));
  auto [inner, target] = qiv_core::with_tree([&](qiv_core::TreeOps& t) {
    return std::pair(t.find_by_id("inner"), t.element_target(outer));
  });
  ASSERT_TRUE(inner && target);
  EXPECT_EQ(*target, *inner);
  EXPECT_NE(*inner, outer);
}

TEST_F(Decorators, AReactiveOpacityUpdatesTheSameNode) {
  auto [node, alpha] = scope.enter([&] {
    qiv_reactive::Signal<double> alpha(0.5);
    return std::pair(build(label("x").opacity(alpha)), alpha);
  });
  auto serial = view(node)->serial;
  EXPECT_EQ(view(node)->opacity, 0.5);
  alpha.set(0.25);
  qiv_reactive::flush_sync();
  EXPECT_EQ(view(node)->opacity, 0.25);
  EXPECT_EQ(view(node)->serial, serial);
}

TEST_F(Decorators, BuilderOptionsStillApplyAfterDecorators) {
  RNode node = build(button("Go").padding(4).compact());
  auto c = children(node);
  ASSERT_EQ(c.size(), 1u);
  auto* props = view(c[0])->props.get<qiv_spec::props::ButtonPatch>();
  ASSERT_NE(props, nullptr);
  EXPECT_EQ(props->title, "Go");
}

TEST_F(Decorators, GrowOnWidthLeavesTheHeightToTheContent) {
  RNode node = build(label("ab").grow(Dimension::Width));
  layout();
  EXPECT_EQ(frame(node).size.height, 16);
}

}  // namespace
}  // namespace qiv_pieces

namespace qiv_pieces {
namespace {

using namespace testing_support;



// Lines of stderr (where the process log goes) that f wrote containing `text`.
template <class F>
int warnings_while(F f, std::string_view text) {
  testing::internal::CaptureStderr();
  f();
  std::string out = testing::internal::GetCapturedStderr();
  int n = 0;
  for (auto at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
  return n;
}

TEST_F(Decorators, SelectableWarnsOnlyWhenItReallyReplacedATweakedView) {
  struct Case {
    bool rebuilds, tweak_first;
    int warnings;
  } cases[] = {{false, true, 0}, {true, true, 1}, {true, false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "rebuilds " << c.rebuilds << " tweak first " << c.tweak_first);
    mock->set_selectable_rebuilds(c.rebuilds);
    std::uint64_t tweaked_serial = 0;
    RNode node{};
    auto tweak = [&](RNode n) { tweaked_serial = view(n)->serial; };
    int n = warnings_while(
        [&] {
          node = c.tweak_first ? build(label("a").tooltip("tip").tweak(tweak).selectable())
                               : build(label("a").tooltip("tip").selectable().tweak(tweak));
        },
        decorators::kSelectableAfterTweak);
    EXPECT_EQ(n, c.warnings);
    EXPECT_TRUE(view(node)->selectable);
    // The tweak ran against the view that ships unless the rebuild came after it.
    EXPECT_EQ(tweaked_serial == view(node)->serial, c.warnings == 0);
    // A rebuilt view gets the node's tooltip again.
    EXPECT_EQ(view(node)->tooltip, "tip");
  }
  mock->set_selectable_rebuilds(false);
}

TEST_F(Decorators, SecureEntrySwitchedAfterATweakRebuildsWarnsAndKeepsTheTooltip) {
  auto value = scope.enter([] { return qiv_reactive::Signal<std::string>(std::string("pw")); });
  auto secure_patch = [](RNode n) {
    qiv_core::with_tree([&](qiv_core::TreeOps& t) {
      t.patch(n, qiv_spec::Props::of(qiv_spec::props::TextFieldPatch{.secure = true}), false);
    });
  };
  // Chosen at build, secure entry comes before any tweak, whatever the call order.
  RNode born{};
  EXPECT_EQ(warnings_while([&] { born = build(TextField(value).tweak([](RNode) {}).secure()); },
                           decorators::kSecureAfterTweak),
            0);
  EXPECT_TRUE(view(born)->secure);
  EXPECT_EQ(mock->count("rebuild"), 0u);

  RNode field = build(TextField(value).tooltip("Password").tweak([](RNode) {}));
  auto serial = view(field)->serial;
  mock->clear_log();
  EXPECT_EQ(warnings_while([&] { secure_patch(field); }, decorators::kSecureAfterTweak), 1);
  EXPECT_NE(view(field)->serial, serial);
  EXPECT_TRUE(view(field)->secure);
  EXPECT_EQ(view(field)->tooltip, "Password");
  EXPECT_EQ(mock->count("rebuild"), 1u);
  // Asking again for what it already is replaces nothing.
  EXPECT_EQ(warnings_while([&] { secure_patch(field); }, decorators::kSecureAfterTweak), 0);
  EXPECT_EQ(mock->count("rebuild"), 1u);

  // Without a tweak nothing is lost: rebuilt, tooltip again, no warning.
  RNode plain = build(TextField(value).tooltip("Plain"));
  EXPECT_EQ(warnings_while([&] { secure_patch(plain); }, decorators::kSecureAfterTweak), 0);
  EXPECT_EQ(view(plain)->tooltip, "Plain");
  EXPECT_EQ(mock->count("rebuild"), 2u);
}

TEST_F(Decorators, ReactiveTooltipAndAccessibilityFollowTheirSignals) {
  auto [node, tip, hint] = scope.enter([&] {
    qiv_reactive::Signal<std::string> tip(std::string("first"));
    qiv_reactive::Signal<std::string> hint(std::string("h1"));
    RNode n = build(label("x").tooltip(tip).a11y([&](A11yBuilder& a) {
      a.label("Static label").hint(hint).role(qiv_spec::Role::heading(2));
    }));
    return std::tuple(n, tip, hint);
  });
  EXPECT_EQ(view(node)->tooltip, "first");
  EXPECT_EQ(view(node)->a11y.label, "Static label");
  EXPECT_EQ(view(node)->a11y.hint, "h1");
  tip.set("second");
  hint.set("h2");
  qiv_reactive::flush_sync();
  EXPECT_EQ(view(node)->tooltip, "second");
  EXPECT_EQ(view(node)->a11y.hint, "h2");
  EXPECT_EQ(view(node)->a11y.label, "Static label");
}

TEST_F(Decorators, ARelativeRadiusFollowsTheFrame) {
  RNode node = build(label("abcd").padding(8).surface(Surface{}.with_relative_radius(1.0)));
  layout();
  // 48 × 32: a capsule has radius 16.
  auto* v = view(node);
  ASSERT_FALSE(v->patches.empty());
  auto* last = v->patches.back().get<qiv_spec::props::ContainerPatch>();
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->corner_radius, 16);
  EXPECT_EQ(last->clips, true);
  EXPECT_EQ(Surface{}.with_radius(-3).radius_for({10, 10}), 0);
  EXPECT_EQ(Surface{}.with_relative_radius(7).radius_for({10, 40}), 5);
}

TEST_F(Decorators, AnIdOfFunctionUpdatesTheId) {
  auto [node, which] = scope.enter([&] {
    qiv_reactive::Signal<int> which(1);
    RNode n = build(label("x").id_of([which] { return "row_" + std::to_string(which.get()); }));
    return std::pair(n, which);
  });
  auto id = [&] { return qiv_core::with_tree([&](qiv_core::TreeOps& t) { return t.node_id(node); }); };
  EXPECT_EQ(id(), "row_1");
  which.set(2);
  qiv_reactive::flush_sync();
  EXPECT_EQ(id(), "row_2");
}

}  // namespace
}  // namespace qiv_pieces
