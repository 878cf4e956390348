/*
 * Builds small pieces on a mock backend and checks what their decorators leave in the node tree
 * and in the mock's views: which node carries a fill, an id or a target link, and which patches
 * follow later. A static check builds, lays out where geometry matters, and reads the view. A
 * reactive check keeps a signal handle, sets it, calls flush_sync, and reads the view again,
 * because the update is expected only after the flush. The later tests also count process log
 * lines, to tell when a view touched by a tweak has been replaced.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <tuple>

#include "qiv_core/ambient/ambient.hpp"
#include "qiv_pieces/containers.hpp"
#include "qiv_pieces/controls.hpp"
#include "qiv_pieces/label.hpp"
#include "qiv_pieces/leaves.hpp"
#include "qiv_process/testing/log_lines.hpp"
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
    // Walks down the chain of first children and stops at the first container, so with nested
    // containers the outermost wins. If the chain ends without one, the starting node comes back,
    // and callers that need a real inner fill must compare the result with what they passed in.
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
  // Decorators wrap in call order. With padding first the fill covers 16 + 8 + 8 = 32 on both
  // axes. With background first the fill hugs the 16 × 16 text and the later padding only moves it
  // to (8, 8).
  RNode inside = build(label("ab").background(Color::white()).padding(8));
  layout();
  EXPECT_EQ(view(outside)->kind, "qiv.container");
  EXPECT_EQ(frame(outside).size, (qiv_geometry::Size{32, 32}));
  RNode inner_fill = filled(inside);
  // Also rules out the fallback of filled(), which would hand back the outer node itself.
  EXPECT_NE(inner_fill, inside);
  EXPECT_EQ(frame(inner_fill).size, (qiv_geometry::Size{16, 16}));
  EXPECT_EQ(frame(inner_fill).origin, (qiv_geometry::Point{8, 8}));
}

TEST_F(Decorators, AnIdAloneAddsNoWrapperAndNoElementLink) {
  RNode node = build(label("x").id("greeting"));
  EXPECT_EQ(view(node)->kind, "qiv.label");
  // The id sits on the label's own node, so looking it up and asking for the element target both
  // lead back to the node that build returned.
  auto found = qiv_core::with_tree([](qiv_core::TreeOps& t) { return t.find_by_id("greeting"); });
  EXPECT_EQ(found, node);
  auto target = qiv_core::with_tree([&](qiv_core::TreeOps& t) { return t.element_target(node); });
  EXPECT_EQ(target, node);
}

// Only the inner → outer link is recorded: the outer node is its own target, and a gesture
// enabled on the outer node still reaches it from the inner one.
TEST_F(Decorators, AWrappedPieceLinksItsInnerNodeToTheOutermost) {
  RNode outer = build(label("x").id("inner").padding(4).background(Color::black()));
  auto [inner, target, tap] = qiv_core::with_tree([&](qiv_core::TreeOps& t) {
    // The gesture goes on the outer node only. The lookup from the inner node can then give the
    // outer one only by following the link between them.
    t.enable_gesture(outer, qiv_spec::GestureKind::Tap);
    auto in = t.find_by_id("inner");
    // An id that is not found yields an empty tap instead of dereferencing an empty optional, and
    // the ASSERT below then reports it.
    return std::tuple(in, t.element_target(outer), in ? t.gesture_target(*in, qiv_spec::GestureKind::Tap) : std::nullopt);
  });
  ASSERT_TRUE(inner && target);
  EXPECT_EQ(*target, outer);
  EXPECT_NE(*inner, outer);
  EXPECT_EQ(tap, outer);
}

TEST_F(Decorators, AReactiveOpacityUpdatesTheSameNode) {
  auto [node, alpha] = scope.enter([&] {
    qiv_reactive::Signal<double> alpha(0.5);
    // The pair carries a copy of the signal handle out of the scope. Copies share one value, so
    // setting this one reaches the opacity bound inside the piece.
    return std::pair(build(label("x").opacity(alpha)), alpha);
  });
  // The serial changes when a view is replaced, as the selectable and secure entry tests below
  // rely on. An equal serial after the flush therefore means that the opacity was changed in
  // place.
  auto serial = view(node)->serial;
  EXPECT_EQ(view(node)->opacity, 0.5);
  alpha.set(0.25);
  qiv_reactive::flush_sync();
  EXPECT_EQ(view(node)->opacity, 0.25);
  EXPECT_EQ(view(node)->serial, serial);
}

TEST_F(Decorators, BuilderOptionsStillApplyAfterDecorators) {
  namespace props = qiv_spec::props;
  // The inner node of a piece wrapped once.
  auto inner = [&](RNode n) {
    // Exactly one child is expected, the decorated piece inside its wrapper. Falling back to the
    // node itself keeps a wrong tree from indexing an empty list.
    auto c = children(n);
    EXPECT_EQ(c.size(), 1u);
    return c.empty() ? n : c[0];
  };
  // The style calls come after padding has been asked for, yet they must land on the button and
  // not on the wrapper. That is why the props are read from the inner node.
  RNode b = inner(build(button("Go").padding(4).style(ButtonStyle::Prominent).compact().destructive()));
  auto* bp = view(b)->props.get<props::ButtonPatch>();
  ASSERT_NE(bp, nullptr);
  EXPECT_EQ(bp->title, "Go");
  EXPECT_EQ(bp->style, 4);
  EXPECT_EQ(bp->destructive, true);

  auto [text, focused, on, level] = scope.enter([] {
    return std::tuple(qiv_reactive::Signal<std::string>(std::string()), qiv_reactive::Signal<bool>(false),
                      qiv_reactive::Signal<bool>(false), qiv_reactive::Signal<double>(0.5));
  });
  std::vector<std::string> changes;
  RNode f = inner(build(text_field(text).padding(2).on_change([&](const std::string& s) { changes.push_back(s); })
                            .focus(focused)
                            .placeholder("Name")));
  // Events go to the inner node, since the wrapper is no text field. The handler given after
  // padding must see the text, and the focus event must write the bound signal, so that binding
  // runs from the backend to the state too.
  mock->emit(qiv_core::to_node_id(f), qiv_spec::ev::TextChanged{"a"});
  mock->emit(qiv_core::to_node_id(f), qiv_spec::ev::FocusChanged{true});
  EXPECT_EQ(changes, std::vector<std::string>{"a"});
  EXPECT_TRUE(focused.get_untracked());
  EXPECT_EQ(view(f)->props.get<props::TextFieldPatch>()->placeholder, "Name");

  RNode t = inner(build(toggle(on, "t").padding(2).checkbox()));
  EXPECT_EQ(view(t)->props.get<props::TogglePatch>()->style, 1);
  RNode s = inner(build(slider(level, 0, 1).padding(2).step(0.25)));
  EXPECT_EQ(view(s)->props.get<props::SliderPatch>()->step, 0.25);
  RNode p = inner(build(progress_indeterminate().padding(2).spinner().animating(false)));
  EXPECT_EQ(view(p)->props.get<props::ProgressPatch>()->spinner, true);
  EXPECT_EQ(view(p)->props.get<props::ProgressPatch>()->indeterminate, true);  // still, not empty
  EXPECT_EQ(view(p)->props.get<props::ProgressPatch>()->animating, false);
  RNode i = inner(build(image("qiv_symbol_star").padding(2).fill().tint(Color::white())));
  EXPECT_EQ(view(i)->props.get<props::ImagePatch>()->scaling, 1);
  EXPECT_EQ(view(i)->props.get<props::ImagePatch>()->tint, Color::white());
  RNode sc = inner(build(scroll(label("long")).padding(2).horizontal()));
  EXPECT_EQ(view(sc)->props.get<props::ScrollPatch>()->horizontal, true);
  // Padding of 0 still adds a wrapper: without one, inner() would find the column's two labels and
  // its size check would fail.
  RNode col = inner(build(column(label("a"), label("b")).padding(0).spacing(Space::Md)));
  layout();
  auto rows = children(col);
  // The first label is 16 high and the medium spacing adds 12, so the second row starts 28 below
  // the first.
  EXPECT_EQ(frame(rows[1]).origin.y - frame(rows[0]).origin.y, 16 + 12);
}

TEST_F(Decorators, OpacityIsSanitizedBeforeItReachesTheBackend) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // NaN shows as fully opaque, and values outside 0 to 1 go to the nearer end: 2 gives 1 and -1
  // gives 0. A value in range passes unchanged. NaN needs a rule of its own because it compares
  // false with both bounds.
  struct Case {
    double given, shown;
  } cases[] = {{nan, 1}, {2, 1}, {-1, 0}, {0.3, 0.3}};
  for (auto c : cases) {
    RNode node = build(label("x").opacity(c.given));
    EXPECT_EQ(view(node)->opacity, c.shown) << c.given;
    // The helper is checked beside the built view so that the two cannot drift apart.
    EXPECT_EQ(decorators::sanitized_opacity(c.given), c.shown);
  }
}

TEST_F(Decorators, BackgroundsAndSurfacesTakeGradientsAndShadows) {
  namespace props = qiv_spec::props;
  auto gradient = qiv_spec::LinearGradient::vertical(Color{1, 0, 0, 1}, Color{0, 0, 1, 1});
  auto fill = scope.enter([&] { return qiv_reactive::Signal<qiv_spec::Paint>(qiv_spec::Paint(gradient)); });
  RNode bg = build(label("x").background(fill));
  auto* p = view(bg)->props.get<props::ContainerPatch>();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->fill, qiv_spec::Paint(gradient));
  EXPECT_EQ(p->background, (Color{1, 0, 0, 1}));  // the first stop, for colour-only readers
  fill.set(qiv_spec::Paint(Color::white()));
  qiv_reactive::flush_sync();
  // One change of the signal must send one patch. That patch carries both the paint and the plain
  // colour, so a reader that knows only colours does not keep the old red.
  ASSERT_EQ(view(bg)->patches.size(), 1u);
  auto* q = view(bg)->patches[0].get<props::ContainerPatch>();
  EXPECT_EQ(q->fill, qiv_spec::Paint(Color::white()));
  EXPECT_EQ(q->background, Color::white());

  props::SurfaceShadow shadow{Color{0, 0, 0, 0.3}, 6, {0, 3}};
  RNode card = build(label("x").surface(Surface::card().with_shadow(shadow)));
  EXPECT_EQ(view(card)->props.get<props::ContainerPatch>()->shadow, shadow);
  // A colour given as before still fills.
  RNode plain = build(label("x").background(Color::white()));
  EXPECT_EQ(view(plain)->props.get<props::ContainerPatch>()->background, Color::white());
}

TEST_F(Decorators, PaletteInksFollowTheAppearanceAndStaticColoursStay) {
  namespace props = qiv_spec::props;
  using qiv_spec::PaletteRole;
  set_dark(false);
  // Returns the newest container patch, or the props given at build if none followed. Patches are
  // not merged here, so a field checked after a change must be in that last patch itself. The
  // border colour and corner radius checks below therefore show that a repaint sends those fields
  // along too.
  auto shown = [&](RNode n) {
    auto* v = view(n);
    const props::ContainerPatch* p = v->props.get<props::ContainerPatch>();
    for (const auto& q : v->patches)
      if (auto* c = q.get<props::ContainerPatch>()) p = c;
    return *p;
  };
  // The paint names a palette role instead of a colour, so what it shows depends on the palette in
  // force.
  auto role_ink = qiv_spec::Paint(qiv_spec::Ink::role(PaletteRole::Background));
  auto paint = scope.enter([&] { return qiv_reactive::Signal<qiv_spec::Paint>(role_ink); });
  RNode card = filled(build(label("x").card()));
  RNode fixed = filled(build(label("x").background(Color{1, 0, 0, 1})));
  RNode reactive = filled(build(label("x").background(paint)));
  RNode relative = filled(build(label("x").surface(Surface::card().with_relative_radius(1))));
  // The relative radius needs a frame to resolve against, so layout runs before the appearance
  // changes.
  layout();
  auto light = qiv_spec::Palette::current();
  EXPECT_EQ(shown(card).background, light.role(std::uint8_t(PaletteRole::Background)));
  EXPECT_EQ(shown(card).border_color, light.role(std::uint8_t(PaletteRole::Separator)));

  set_dark(true);
  auto dark = qiv_spec::Palette::current();
  ASSERT_TRUE(dark.dark);
  // If both palettes had the same background, the checks below would pass even when nothing was
  // repainted.
  ASSERT_NE(dark.role(std::uint8_t(PaletteRole::Background)), light.role(std::uint8_t(PaletteRole::Background)));
  for (RNode n : {card, reactive, relative}) {
    EXPECT_EQ(shown(n).background, dark.role(std::uint8_t(PaletteRole::Background)));
    // The backend gets the resolved colour as the fill, not the role.
    EXPECT_EQ(shown(n).fill, qiv_spec::Paint(dark.role(std::uint8_t(PaletteRole::Background))));
  }
  EXPECT_EQ(shown(card).border_color, dark.role(std::uint8_t(PaletteRole::Separator)));
  auto size = frame(relative).size;
  EXPECT_EQ(shown(relative).corner_radius, std::min(size.width, size.height) / 2);  // the frame's radius kept
  // A fixed colour has nothing to resolve again, so the change of appearance must send no patch at
  // all.
  EXPECT_TRUE(view(fixed)->patches.empty());
  // A frame change of a relative surface resolves against the palette in force too.
  layout(400, 300);
  EXPECT_EQ(shown(relative).background, dark.role(std::uint8_t(PaletteRole::Background)));

  // A reactive paint that turns static stops following the palette.
  paint.set(qiv_spec::Paint(Color{0, 1, 0, 1}));
  qiv_reactive::flush_sync();
  // Counted after the flush that delivers the green. An equal count after the next appearance
  // change shows that nothing was sent, which a comparison of colours alone could not tell.
  std::size_t sent = view(reactive)->patches.size();
  set_dark(false);
  EXPECT_EQ(view(reactive)->patches.size(), sent);
  EXPECT_EQ(shown(reactive).background, (Color{0, 1, 0, 1}));
  EXPECT_EQ(shown(card).background, light.role(std::uint8_t(PaletteRole::Background)));
  EXPECT_TRUE(view(fixed)->patches.empty());
}

TEST_F(Decorators, GrowOnWidthLeavesTheHeightToTheContent) {
  RNode node = build(label("ab").grow(Dimension::Width));
  layout();
  // 16 is the mock's height for one line of text, so growing in width has not stretched the node
  // downwards.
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
  // The binary's one log capture: once any test has installed it, nothing reaches stderr.
  auto& log = qiv_process::testing::capture_log();
  // The capture has to be in place before f runs. It must also start without earlier lines: a case
  // below that expects 0 directly follows one that logged the same warning.
  f();
  return static_cast<int>(log.lines_with(text).size());
}

TEST_F(Decorators, SelectableWarnsOnlyWhenItReallyReplacedATweakedView) {
  // A warning needs both conditions: a backend that replaces the view to make it selectable, and a
  // tweak that had already run on the old view. Either one alone loses nothing.
  struct Case {
    bool rebuilds, tweak_first;
    int warnings;
  } cases[] = {{false, true, 0}, {true, true, 1}, {true, false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "rebuilds " << c.rebuilds << " tweak first " << c.tweak_first);
    mock->set_selectable_rebuilds(c.rebuilds);
    std::uint64_t tweaked_serial = 0;
    RNode node{};
    // Records which view the tweak touched. Comparing this serial with the final view's tells
    // whether the tweaked view is the one still in use.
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
  // Patches the tree directly, as a change made after build, while the builder's secure() takes
  // effect before any tweak runs.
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
  // Restarts the mock's own record, which is separate from the process log. From here the rebuild
  // count only grows: 1 after the first switch, still 1 after the repeated one, and 2 once the
  // plain field has switched.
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
      // A fixed label next to a hint bound to a signal: updating the hint must not drop the label.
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

// The tree merges accessibility records: a flag given as false must clear it again.
TEST_F(Decorators, ReactiveAccessibilityFlagsAndStatesGoBothWays) {
  auto [hidden, expanded] = scope.enter([] {
    return std::pair(qiv_reactive::Signal<bool>(true), qiv_reactive::Signal<bool>(false));
  });
  RNode node = build(label("x").id("x").a11y([&](A11yBuilder& a) {
    a.hidden(hidden).expanded(expanded).selected(true).heading(3).value("v");
  }));
  auto& a11y = view(node)->a11y;
  EXPECT_TRUE(a11y.is_hidden());
  EXPECT_EQ(a11y.expanded, false);
  EXPECT_EQ(a11y.selected, true);
  EXPECT_EQ(a11y.role, qiv_spec::Role::heading(3));
  EXPECT_EQ(a11y.value, "v");
  hidden.set(false);
  expanded.set(true);
  qiv_reactive::flush_sync();
  EXPECT_FALSE(view(node)->a11y.is_hidden());
  EXPECT_EQ(view(node)->a11y.expanded, true);
  EXPECT_EQ(view(node)->a11y.identifier, "x");  // other fields kept
  // Back to true, so the flag has gone through both directions in one view: set, cleared and set
  // again.
  hidden.set(true);
  qiv_reactive::flush_sync();
  EXPECT_TRUE(view(node)->a11y.is_hidden());
}

TEST_F(Decorators, ARelativeRadiusFollowsTheFrame) {
  // The radius depends on the laid out size, so it arrives as a patch after layout. The shorter
  // side is 32, and a relative radius of 1 means half of it, 16.
  RNode node = build(label("abcd").padding(8).surface(Surface{}.with_relative_radius(1.0)));
  layout();
  // 48 × 32: a capsule has radius 16.
  auto* v = view(node);
  ASSERT_FALSE(v->patches.empty());
  auto* last = v->patches.back().get<qiv_spec::props::ContainerPatch>();
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->corner_radius, 16);
  EXPECT_EQ(last->clips, true);
  // Out of range input is clamped. A negative radius becomes 0, and a relative radius of 7 counts
  // as 1, which gives half of the shorter side: 10 / 2 = 5.
  EXPECT_EQ(Surface{}.with_radius(-3).radius_for({10, 10}), 0);
  EXPECT_EQ(Surface{}.with_relative_radius(7).radius_for({10, 40}), 5);
}

TEST_F(Decorators, AnIdOfFunctionUpdatesTheId) {
  auto [node, which] = scope.enter([&] {
    qiv_reactive::Signal<int> which(1);
    // The function reads the signal with get(), which ties the id to it, so setting the signal
    // runs the function again at the next flush.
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
