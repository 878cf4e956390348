/*
 * Checks the controls in both directions: events emitted by the mock backend must update signals
 * and run callbacks, and signal writes must arrive at the view as patches. Values known at build
 * time are read from the view's props, later ones from its list of patches. Signal writes need
 * `flush_sync` before the view is inspected, while the effect of an emitted event is read at once.
 * Several tests follow enabled flags and colours through nested content, where a parent's setting
 * and a control's own have to be combined.
 */
#include <gtest/gtest.h>

#include "qiv_pieces/containers.hpp"
#include "qiv_pieces/controls.hpp"
#include "qiv_pieces/label.hpp"
#include "qiv_reactive/signal.hpp"
#include "support/piece_fixture.hpp"

namespace qiv_pieces {
namespace {

using namespace testing_support;
namespace props = qiv_spec::props;

// Gives the suite its own name; the scope, the mock and the helper functions come from
// `PieceFixture`.
class Controls : public PieceFixture {};

TEST_F(Controls, ATextFieldWritesTypedTextAndShowsSignalWritesOnce) {
  auto name = scope.enter([] { return qiv_reactive::Signal<std::string>(std::string("Ada")); });
  std::vector<std::string> submitted;
  RNode field = build(text_field(name).placeholder("Name").on_submit([&](const std::string& s) { submitted.push_back(s); }));
  auto* initial = view(field)->props.get<props::TextFieldPatch>();
  ASSERT_NE(initial, nullptr);
  EXPECT_EQ(initial->placeholder, "Name");
  EXPECT_EQ(initial->secure, false);
  mock->emit(qiv_core::to_node_id(field), qiv_spec::ev::TextChanged{"Bea"});
  EXPECT_EQ(name.get_untracked(), "Bea");
  // Submit carries no text. The callback receives what the field holds by then, which is the typed
  // "Bea".
  mock->emit(qiv_core::to_node_id(field), qiv_spec::ev::Submit{});
  EXPECT_EQ(submitted, std::vector<std::string>{"Bea"});
  name.set("Cy");
  qiv_reactive::flush_sync();
  EXPECT_EQ(view(field)->text, "Cy");
  // The single patch is the one for "Cy". Sending "Bea" back would make two, and could disturb a
  // field in which the user is still typing.
  EXPECT_EQ(patches_of<props::TextFieldPatch>(field), 1u);  // typed text is not echoed back
}

TEST_F(Controls, ATextFieldSendsItsInputTraitsAndAPlainOneSendsNone) {
  auto mail = scope.enter([] { return qiv_reactive::Signal<std::string>(std::string()); });
  RNode plain = build(text_field(mail));
  // With no trait chosen the optional stays empty, which is different from sending a set of
  // default traits.
  EXPECT_FALSE(view(plain)->input_traits.has_value());
  RNode field = build(text_field(mail)
                          .content_kind(qiv_spec::TextContentKind::Email)
                          .autocapitalize(false)
                          .autocorrect(false)
                          .return_key(qiv_spec::ReturnKey::Go));
  ASSERT_TRUE(view(field)->input_traits.has_value());
  // Starts from default traits and changes just the four that were requested, so the comparison
  // also catches a field altered by accident.
  qiv_spec::InputTraits want;
  want.content = qiv_spec::TextContentKind::Email;
  want.autocapitalize = false;
  want.autocorrect = false;
  want.return_key = qiv_spec::ReturnKey::Go;
  EXPECT_EQ(*view(field)->input_traits, want);
}

TEST_F(Controls, SecureEntryIsChosenAtRealize) {
  auto pw = scope.enter([] { return qiv_reactive::Signal<std::string>(std::string()); });
  RNode field = build(secure_field(pw));
  // The flag is already in the props from the build, so the field does not first appear as a
  // readable one.
  EXPECT_EQ(view(field)->props.get<props::TextFieldPatch>()->secure, true);
}

TEST_F(Controls, ToggleButtonAndProgress) {
  auto on = scope.enter([] { return qiv_reactive::Signal<bool>(false); });
  RNode t = build(toggle(on, "Round trip"));
  mock->emit(qiv_core::to_node_id(t), qiv_spec::ev::Toggled{true});
  EXPECT_TRUE(on.get_untracked());


  // A fraction above the range is clamped: 1.7 is sent as 1.0.
  RNode p = build(progress(1.7));
  EXPECT_EQ(view(p)->props.get<props::ProgressPatch>()->value, 1.0);
  RNode spinner = build(progress_indeterminate());
  EXPECT_EQ(view(spinner)->props.get<props::ProgressPatch>()->indeterminate, true);
}

// What automation reads: the probe of each piece follows its props, patches and the user.
TEST_F(Controls, EveryPieceProbesWhatItShows) {
  // Dereferences the probe at once, so it may only be called with a node that has one.
  auto probe = [&](RNode n) { return qiv_core::with_tree([&](qiv_core::TreeOps& t) { return *t.node_probe(n); }); };
  auto city = scope.enter([] { return qiv_reactive::Signal<std::string>(std::string("Porto")); });
  auto on = scope.enter([] { return qiv_reactive::Signal<bool>(true); });
  auto level = scope.enter([] { return qiv_reactive::Signal<double>(0.3); });
  RNode l = build(label("hello"));
  RNode f = build(text_field(city));
  RNode t = build(toggle(on, "Round trip"));
  RNode s = build(slider(level, 0, 1));
  RNode b = build(button("Save"));
  EXPECT_EQ(probe(l).text, "hello");
  EXPECT_EQ(probe(f).text, "Porto");
  EXPECT_EQ(probe(t).on, true);
  EXPECT_EQ(probe(t).text, "Round trip");
  EXPECT_EQ(probe(s).value, 0.3);
  EXPECT_EQ(probe(b).text, "Save");
  city.set("Faro");
  on.set(false);
  level.set(0.9);
  // One flush delivers all three writes, after which each probe must show the patched value and
  // not the one from the build.
  qiv_reactive::flush_sync();
  EXPECT_EQ(probe(f).text, "Faro");
  EXPECT_EQ(probe(t).on, false);
  EXPECT_EQ(probe(s).value, 0.9);
  // Typed text must show in the probe too, although it is not sent back to the field as a patch.
  // Here "Braga" replaces "Faro" without a flush.
  mock->emit(qiv_core::to_node_id(f), qiv_spec::ev::TextChanged{"Braga"});
  EXPECT_EQ(probe(f).text, "Braga");
}

// Stopping an indeterminate progress keeps it indeterminate, only still.
TEST_F(Controls, AStoppedIndeterminateProgressStaysIndeterminate) {
  auto running = scope.enter([] { return qiv_reactive::Signal<bool>(true); });
  RNode p = build(progress_indeterminate().animating(running));
  running.set(false);
  qiv_reactive::flush_sync();
  const auto* last = view(p)->patches.back().get<props::ProgressPatch>();
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->animating, false);
  // A patch may leave a field unset to mean no change, so both unset and true are accepted here;
  // only an explicit false would end the indeterminate state. For the same reason the patch must
  // carry no value.
  EXPECT_NE(last->indeterminate, false);
  EXPECT_FALSE(last->value.has_value());
}

// A disabled native button cannot be pressed; an Activate that still arrives (automation,
// a queued event) must not run the action either. Custom-content buttons obey the same flag.
TEST_F(Controls, ADisabledButtonRunsNoActionAndRunsItAgainOnceEnabled) {
  auto on = scope.enter([] { return qiv_reactive::Signal<bool>(false); });
  int clicks = 0;
  // The actions add 1 and 10, so the total tells which of them ran: 0 means neither, and 11 means
  // each ran exactly once.
  RNode plain = build(button("Go").action([&] { ++clicks; }).enabled(on));
  RNode custom = build(button("").content(label("Custom")).action([&] { clicks += 10; }).enabled(on));
  // The flag travels by different routes: a plain button has it in its button props, while one
  // with custom content has it on the view. The events differ as well, `Activate` for the first
  // and `Tap` for the second.
  EXPECT_EQ(view(plain)->props.get<props::ButtonPatch>()->enabled, false);
  EXPECT_FALSE(view(custom)->enabled);
  mock->emit(qiv_core::to_node_id(plain), qiv_spec::ev::Activate{});
  mock->emit(qiv_core::to_node_id(custom), qiv_spec::ev::Tap{});
  EXPECT_EQ(clicks, 0);
  on.set(true);
  qiv_reactive::flush_sync();
  EXPECT_TRUE(view(custom)->enabled);
  mock->emit(qiv_core::to_node_id(plain), qiv_spec::ev::Activate{});
  mock->emit(qiv_core::to_node_id(custom), qiv_spec::ev::Tap{});
  EXPECT_EQ(clicks, 11);
}

// A control inside a disabled subtree stays disabled whatever its own flag says, and gets its
// own flag back once the subtree is enabled again.
TEST_F(Controls, ADisabledColumnKeepsItsControlsDisabledAndRestoresTheirOwnFlags) {
  auto on = scope.enter([] { return qiv_reactive::Signal<bool>(false); });
  auto checked = scope.enter([] { return qiv_reactive::Signal<bool>(false); });
  RNode col = build(column(button("x").enabled(on), toggle(checked, "t").enabled(on)));
  auto kids = children(col);
  ASSERT_EQ(kids.size(), 2u);
  // Reads the newest patch at each call, so at least one patch must have been sent before it is
  // used.
  auto button_on = [&] { return view(kids[0])->patches.back().get<props::ButtonPatch>()->enabled; };
  auto toggle_on = [&] { return view(kids[1])->patches.back().get<props::TogglePatch>()->enabled; };
  auto enable_column = [&](bool v) { qiv_core::with_tree([&](qiv_core::TreeOps& t) { t.set_subtree_enabled(col, v); }); };
  enable_column(false);
  // The controls' own flag turns true while the column is disabled. That must have no visible
  // effect yet, but it has to be remembered, or enabling the column would bring back the old
  // false.
  on.set(true);
  qiv_reactive::flush_sync();
  EXPECT_EQ(button_on(), false);  // the disabled form, not the control's own flag
  EXPECT_EQ(toggle_on(), false);
  enable_column(true);
  // Read without a flush: enabling the subtree sends the controls their flags directly.
  EXPECT_EQ(button_on(), true);
  EXPECT_EQ(toggle_on(), true);
}

TEST_F(Controls, AButtonCarriesItsIconImageStyleAndColours) {
  using qiv_geometry::Color;
  using qiv_spec::Symbol;
  auto [icon, ink] = scope.enter([] {
    return std::pair(qiv_reactive::Signal<Symbol>(Symbol::Star), qiv_reactive::Signal<qiv_spec::Ink>(Color::white()));
  });
  RNode only_icon = build(button("").icon(icon).tint(Color{1, 0, 0, 1}).text_color(ink).compact());
  auto* p = view(only_icon)->props.get<props::ButtonPatch>();
  EXPECT_EQ(p->title, "");
  // The symbol is sent as the name of an image, so symbols and named images share the `icon`
  // field.
  EXPECT_EQ(p->icon, "qiv_symbol_star");
  EXPECT_EQ(p->style, 3);  // compact, not bordered
  EXPECT_EQ(p->tint, (Color{1, 0, 0, 1}));
  EXPECT_EQ(p->text_color, Color::white());
  icon.set(Symbol::Heart);
  ink.set(Color::black());
  qiv_reactive::flush_sync();
  const auto& patches = view(only_icon)->patches;
  // Two signals changed before one flush, yet each sends its own patch, in the order in which they
  // were written: the icon first and then the text colour.
  ASSERT_EQ(patches.size(), 2u);
  EXPECT_EQ(patches[0].get<props::ButtonPatch>()->icon, "qiv_symbol_heart");
  EXPECT_EQ(patches[1].get<props::ButtonPatch>()->text_color, Color::black());

  RNode imaged = build(button("Photo").image("city_paris").style(ButtonStyle::Prominent).compact());
  EXPECT_EQ(view(imaged)->props.get<props::ButtonPatch>()->icon, "city_paris");
  // The compact form depends on the style it is applied to: 4 for a prominent button against 3 for
  // the default one. A plain button keeps 2.
  EXPECT_EQ(view(imaged)->props.get<props::ButtonPatch>()->style, 4);
  RNode plain = build(button("Plain").style(ButtonStyle::Plain).compact());
  EXPECT_EQ(view(plain)->props.get<props::ButtonPatch>()->style, 2);
  EXPECT_FALSE(view(plain)->props.get<props::ButtonPatch>()->icon);
}

TEST_F(Controls, ACustomContentButtonFillsWithItsTintAndColoursItsLabels) {
  using qiv_geometry::Color;
  auto ink = scope.enter([] { return qiv_reactive::Signal<qiv_spec::Ink>(Color::white()); });
  // The second label sits one container deeper, so the text colour has to reach labels at
  // different depths and not just direct children.
  RNode b = build(button("").content(row(label("Go"), column(label("nested")))).tint(Color{1, 0, 0, 1}).text_color(ink));
  auto* fill = view(b)->props.get<props::ContainerPatch>();
  ASSERT_NE(fill, nullptr);
  EXPECT_EQ(fill->background, (Color{1, 0, 0, 1}));
  EXPECT_EQ(fill->fill, qiv_spec::Paint(Color{1, 0, 0, 1}));
  // The label's colour as last sent, found by its text under the button.
  auto colour = [&](RNode top, const std::string& text) -> std::optional<Color> {
    MockView* n = nullptr;
    // Searches depth first and stops at the first match. Some nodes have no view, hence the null
    // check, but their children are still visited because the label may lie below them.
    for (std::vector<RNode> pending{top}; !pending.empty() && !n;) {
      RNode at = pending.back();
      pending.pop_back();
      if (view(at) && view(at)->kind == "qiv.label" && view(at)->text == text) n = view(at);
      for (RNode c : children(at)) pending.push_back(c);
    }
    // This expectation does not end the function, so the return below it is needed to keep a null
    // view from being read. It also separates a missing label, which fails, from a label without a
    // colour, which gives an empty result.
    EXPECT_NE(n, nullptr) << text;
    if (!n) return std::nullopt;
    std::optional<Color> c = n->props.get<props::LabelPatch>()->color;
    // Patches are walked from oldest to newest and those without a colour are skipped, so the last
    // colour sent wins over the one from the build.
    for (const auto& q : n->patches)
      if (auto* l = q.get<props::LabelPatch>(); l && l->color) c = l->color;
    return c;
  };
  EXPECT_EQ(colour(b, "Go"), Color::white());
  EXPECT_EQ(colour(b, "nested"), Color::white());
  ink.set(Color::black());
  qiv_reactive::flush_sync();
  EXPECT_EQ(colour(b, "Go"), Color::black());
  EXPECT_EQ(colour(b, "nested"), Color::black());
  // Without colours the content keeps its own look.
  RNode plain = build(button("").content(label("Plain")));
  EXPECT_FALSE(view(plain)->props.get<props::ContainerPatch>()->background);
  // An empty result means that no colour was sent to the label, neither at the build nor later.
  EXPECT_EQ(colour(plain, "Plain"), std::nullopt);
}

TEST_F(Controls, AFieldAskedForFocusAtBuildTakesItAndReportsItBack) {
  auto [text, focused] = scope.enter([] {
    return std::pair(qiv_reactive::Signal<std::string>(std::string()), qiv_reactive::Signal<bool>(true));
  });
  RNode field = build(text_field(text).focus(focused));
  // The signal is already true at the build, but the view's focus is checked only after the flush
  // has run the pending effects.
  qiv_reactive::flush_sync();
  EXPECT_TRUE(view(field)->focused);
  focused.set(false);
  qiv_reactive::flush_sync();
  EXPECT_FALSE(view(field)->focused);
  // The user moving into the field is reported by the backend and written to the signal, so the
  // program's value and the real focus agree again.
  mock->emit(qiv_core::to_node_id(field), qiv_spec::ev::FocusChanged{true});
  EXPECT_TRUE(focused.get_untracked());
}

}  // namespace
}  // namespace qiv_pieces
