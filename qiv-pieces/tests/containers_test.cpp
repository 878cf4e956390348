/*
 * Drives the container pieces through a mock backend and checks what reaches it. A typical test
 * creates its signals inside `scope.enter`, builds a piece into a node, runs `layout`, then reads
 * frames or the mock's views. A change to a signal reaches the nodes through `flush_sync`, and a
 * second `layout` is needed before frames are read again. Input travels the other way:
 * `mock->emit` sends an event to a node and the test reads the signal it wrote. Backend support is
 * set before the piece is built, because the choice between a native and a composed form is tested
 * on newly built nodes.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "qiv_pieces/containers.hpp"
#include "qiv_pieces/controls.hpp"
#include "qiv_pieces/label.hpp"
#include "qiv_pieces/leaves.hpp"
#include "qiv_core/ambient/ambient.hpp"
#include "qiv_process/panic.hpp"
#include "qiv_reactive/effect.hpp"
#include "qiv_reactive/signal.hpp"
#include "support/piece_fixture.hpp"

namespace qiv_pieces {
namespace {

using namespace testing_support;

// Adds nothing to the fixture except the suite name. GoogleTest makes a new fixture object for
// each test, so nodes and signals held by one test are not carried into the next.
class Containers : public PieceFixture {};

TEST_F(Containers, AColumnWithSpaceStepThreeLaysItsChildren12Apart) {
  RNode col = build(column(label("a"), label("b"), label("c")).spacing(Space::Md));
  layout();
  auto c = children(col);
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(frame(c[0]).origin.y, 0);
  // A label is 16 points high here and `Space::Md` is 12, so the second child starts at 28 and the
  // third at 56. No gap is placed before the first child.
  EXPECT_EQ(frame(c[1]).origin.y, 16 + 12);
  EXPECT_EQ(frame(c[2]).origin.y, 2 * (16 + 12));
}

TEST_F(Containers, AReactiveSpacingRelaysTheSameChildren) {
  // The signal is handed back together with the node because the test has to write to it after the
  // build. The handle returned shares its state with the one the row reads.
  auto [row_node, gap] = scope.enter([&] {
    qiv_reactive::Signal<Space> gap(Space::Xs);
    return std::pair(build(row(label("a"), label("b")).spacing(gap)), gap);
  });
  layout();
  auto c = children(row_node);
  EXPECT_EQ(frame(c[1]).origin.x, 8 + 4);
  gap.set(Space::Xl);
  // The write alone does not move anything: the flush runs the effects that depend on `gap`, and
  // `layout` then places the row again. `c` is deliberately not fetched anew, so the check also
  // shows that the same child nodes were moved and not replaced.
  qiv_reactive::flush_sync();
  layout();
  // The first label is 8 wide, so the second moves from 8 + 4 = 12 to 8 + 24 = 32.
  EXPECT_EQ(frame(c[1]).origin.x, 8 + 24);
}

TEST_F(Containers, ClampShareTable) {
  // The bounds come from the minimum pane size as a fraction of the total: 100 of 300 gives 1/3 as
  // the lower bound and 1 - 1/3 = 2/3 as the upper. They apply only when the total exceeds twice
  // the minimum; at 200 or 150 with a minimum of 100 the whole range 0 to 1 is allowed.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double share, total, min_pane, expected, lower, upper;
  } cases[] = {
      {0.9, 300, 100, 2.0 / 3, 1.0 / 3, 2.0 / 3},  // clamped to keep both panes
      {0.1, 300, 100, 1.0 / 3, 1.0 / 3, 2.0 / 3},
      {0.5, 300, 100, 0.5, 1.0 / 3, 2.0 / 3},
      {0.9, 150, 100, 0.9, 0, 1},  // too small for both: only 0...1
      {1.5, 150, 100, 1, 0, 1},
      {-2, 0, 100, 0, 0, 1},
      {0.7, 200, 100, 0.7, 0, 1},  // exactly twice the minimum
      {nan, 300, 100, 1.0 / 3, 1.0 / 3, 2.0 / 3},  // NaN takes the lower bound
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.share << " " << c.total << " " << c.min_pane);
    auto b = clamp_share(c.share, c.total, c.min_pane);
    EXPECT_DOUBLE_EQ(b.share, c.expected);
    EXPECT_DOUBLE_EQ(b.lower, c.lower);
    EXPECT_DOUBLE_EQ(b.upper, c.upper);
    // `min_total` is reported even when the total falls short of it: for a total of 150 and a
    // minimum of 100 it is still 200.
    EXPECT_EQ(b.min_total, 2 * c.min_pane);
  }
  // A negative or NaN total panics, whereas a NaN share is accepted and takes the lower bound.
  // `panic_of` gives the panic's message, so a non-empty result means that the call did panic.
  EXPECT_NE(panic_of([] { clamp_share(0.5, -1, 10); }), "");
  EXPECT_NE(panic_of([&] { clamp_share(0.5, nan, 10); }), "");
}

TEST_F(Containers, ClampCheckedAnInvertedOrNaNRangeIsFatalNeverUndefined) {
  EXPECT_EQ(clamp_checked(5, 0, 1, "x"), 1);
  // A NaN value compares false with both bounds, so it needs a defined answer of its own: the
  // lower bound, here 2.
  EXPECT_EQ(clamp_checked(std::numeric_limits<double>::quiet_NaN(), 2, 3, "x"), 2);
  // The last argument names the range in the panic message, which lets the reader tell which
  // caller passed the inverted bounds. A NaN bound panics as well, since no order can be
  // established with it.
  EXPECT_NE(panic_of([] { clamp_checked(0.5, 1, 0, "slider"); }).find("qiv-pieces: slider range"), std::string::npos);
  EXPECT_NE(panic_of([] { clamp_checked(0.5, std::numeric_limits<double>::quiet_NaN(), 1, "x"); }), "");
}

TEST_F(Containers, ASliderClampsUserValuesAndRefusesAnInvertedRange) {
  auto value = scope.enter([] { return qiv_reactive::Signal<double>(5.0); });
  RNode node = build(slider(value, 0, 10));
  // Stands for the backend reporting a value outside the range: 42 on a slider from 0 to 10 is
  // stored as 10. The signal is read straight after the event, with no flush.
  mock->emit(qiv_core::to_node_id(node), qiv_spec::ev::ValueChanged{42});
  EXPECT_EQ(value.get_untracked(), 10);
  // The panic comes from calling `slider` itself; this piece is never passed to `build`.
  EXPECT_NE(panic_of([&] { slider(value, 10, 0); }), "");
}

TEST_F(Containers, ScrollStateReportsEdgesWithinHalfAPoint) {
  ScrollState state = scope.enter([] { return ScrollState(); });
  // With 1000 as the furthest offset, 999.6 is 0.4 short and counts as the end, while 999.4 is 0.6
  // short and does not. The tolerance keeps fractional offsets from hiding the arrival at an edge.
  state.moved(true, 1000, {0, 999.6}, true);
  EXPECT_TRUE(state.at_end());
  EXPECT_FALSE(state.at_start());
  EXPECT_FALSE(state.backward());
  state.moved(true, 1000, {0, 999.4}, true);
  EXPECT_FALSE(state.at_end());
  // The direction comes from comparing successive offsets: going from 999.6 to 999.4 is backward,
  // although the move is only 0.2 points.
  EXPECT_TRUE(state.backward());
  state.moved(true, 1000, {0, -30}, true);  // clamped to 0
  EXPECT_TRUE(state.at_start());
  EXPECT_EQ(state.offset().y, 0);
  // The same offset again writes nothing.
  int runs = 0;
  auto loc = state.location();
  // Reading `loc` inside the effect subscribes it, so `runs` counts the first run plus one for
  // each change that is published. The flush before the repeated `moved` call settles the first
  // run, and the count must then stay at 1.
  qiv_reactive::Effect e([&] {
    loc.get();
    ++runs;
  });
  qiv_reactive::flush_sync();
  state.moved(true, 1000, {0, 0}, true);
  qiv_reactive::flush_sync();
  EXPECT_EQ(runs, 1);
  // A negative furthest offset describes no scrollable range and panics, unlike a negative offset,
  // which is clamped.
  EXPECT_NE(panic_of([&] { state.moved(true, -1, {0, 0}, true); }), "");
}

TEST_F(Containers, ButtonStylesCompactTwiceEqualsOnce) {
  // Compacting has to be idempotent because a button may be compacted by more than one caller.
  // Were the second call to change the style again, the result would depend on how often it was
  // made.
  for (auto s : {ButtonStyle::Bordered, ButtonStyle::Prominent, ButtonStyle::Plain}) {
    auto once = button("x").style(s).compact().current_style();
    auto twice = button("x").style(s).compact().compact().current_style();
    EXPECT_EQ(once, twice);
  }
  // A plain button has no separate compact form, so it stays `Plain`. A button with no style
  // chosen becomes `Compact`.
  EXPECT_EQ(button("x").style(ButtonStyle::Plain).compact().current_style(), ButtonStyle::Plain);
  EXPECT_EQ(button("x").compact().current_style(), ButtonStyle::Compact);
}

TEST_F(Containers, VectorSvgPathDataCannotLeaveItsAttribute) {
  // The path data holds a quote that would close the attribute, followed by further elements. The
  // result must still contain a single `path` element, which is checked by comparing the first and
  // last match: they are at the same position only if there is no second one.
  std::string svg = vector_svg("M4 12h16\"/><script>alert(1)</script><path d=\"M0 0");
  EXPECT_EQ(svg.find("<script"), std::string::npos);
  EXPECT_EQ(svg.find("\"/><"), svg.rfind("\"/><"));  // one path element
  EXPECT_EQ(svg.find("<path"), svg.rfind("<path"));
  EXPECT_NE(svg.find("viewBox=\"0 0 24 24\""), std::string::npos);
  // The leading part of the data is still present in the attribute, so the string is not rejected
  // as a whole.
  EXPECT_NE(svg.find("d=\"M4 12h16"), std::string::npos);
  // Characters that belong to path syntax pass unchanged, including the minus sign used as a
  // separator, the decimal point and the exponent in `4.5e1`.
  EXPECT_EQ(vector_svg("M1 2L3-4.5e1z"),
            "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\"><path d=\"M1 2L3-4.5e1z\"/></svg>");
}

TEST_F(Containers, AVectorIsKeyedByItsNameAndItsLightVariant) {
  // A patch carries only the fields it changes, so the source in force is the one in the newest
  // patch that has a source. The walk therefore runs backwards and falls back to the props from
  // the build.
  auto source_of = [&](RNode n) -> qiv_spec::ImageSource {
    auto* v = view(n);
    for (auto it = v->patches.rbegin(); it != v->patches.rend(); ++it)
      if (auto* p = it->get<qiv_spec::props::ImagePatch>(); p && p->source) return *p->source;
    return *v->props.get<qiv_spec::props::ImagePatch>()->source;
  };
  // A template drawn in the label colour of the appearance in force.
  auto tint_of = [&](RNode n) -> std::optional<qiv_geometry::Color> {
    auto* v = view(n);
    for (auto it = v->patches.rbegin(); it != v->patches.rend(); ++it)
      if (auto* p = it->get<qiv_spec::props::ImagePatch>(); p && p->tint) return p->tint;
    return v->props.get<qiv_spec::props::ImagePatch>()->tint;
  };
  // A function and not a stored colour, because the palette has to be asked again after the
  // appearance changes.
  auto label_ink = [] { return qiv_core::palette().role(static_cast<std::uint8_t>(qiv_spec::PaletteRole::Label)); };
  mock->set_dark_mode(false);
  RNode pin = build(vector("pin", "M12 2v20"));
  auto light = std::get<qiv_spec::ImageSource::Bytes>(source_of(pin).value);
  // The light variant has the suffix `__light` and the dark one uses the bare name. Two keys are
  // needed so that a cache indexed by key cannot return one variant for the other.
  EXPECT_EQ(light.key, "pin__light");
  EXPECT_EQ(std::string(light.data->begin(), light.data->end()), vector_svg("M12 2v20"));
  // Kept before the switch so that the later comparison can show that the two inks really differ.
  // Without that, the final tint check would also pass on a tint that was never updated.
  const auto light_ink = label_ink();
  EXPECT_EQ(tint_of(pin), light_ink);
  set_dark(true);
  EXPECT_EQ(std::get<qiv_spec::ImageSource::Bytes>(source_of(pin).value).key, "pin");
  EXPECT_NE(label_ink(), light_ink);
  EXPECT_EQ(tint_of(pin), label_ink());
}

TEST_F(Containers, AnImageOfKnownSizeIsMeasuredAndOneOfUnknownSizeTakesTheProposal) {
  // A 3 × 2 PNG header: the size is in the bytes.
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                   0, 0, 0, 3, 0, 0, 0, 2, 8, 6, 0, 0, 0};
  // The row has no spacing, so the widths simply add up: the symbol takes 24 and the PNG 3, which
  // puts the label at 27.
  RNode r = build(row(image("qiv_symbol_star"), image_from(qiv_spec::ImageSource::bytes(png)), label("end")));
  // These three bytes have no header from which a size could be read, so the image takes the 50 by
  // 40 proposed by its frame. The frame is a node of its own, which is why the image is fetched as
  // its first child.
  RNode unknown = build(image_from(qiv_spec::ImageSource::bytes({1, 2, 3})).frame(50.0, 40.0));
  layout();
  auto items = children(r);
  EXPECT_EQ(frame(items[0]).size, (qiv_geometry::Size{24, 24}));
  EXPECT_EQ(frame(items[1]).size, (qiv_geometry::Size{3, 2}));
  EXPECT_EQ(frame(items[2]).origin.x, 27);
  RNode img = children(unknown)[0];
  EXPECT_EQ(frame(img).size, (qiv_geometry::Size{50, 40}));
  EXPECT_TRUE(image_size_known(qiv_spec::ImageSource::named("city_paris")));
  EXPECT_FALSE(image_size_known(qiv_spec::ImageSource::bytes({1, 2, 3})));
}

TEST_F(Containers, AComposedPagerHidesEveryPageButTheOneShown) {
  // Emulated support selects the composed form, in which each page has a layer and stays in the
  // tree while another page is shown.
  mock->set_support(qiv_spec::Cap::Pager, qiv_spec::Support::Emulated);
  auto index = scope.enter([] { return qiv_reactive::Signal<std::size_t>(0); });
  std::vector<qiv_core::AnyPiece> pages;
  for (const char* t : {"one", "two", "three"}) pages.push_back(button(t).id(t).any());
  RNode node = build(pager(std::move(pages), index));
  auto layers = children(node);
  ASSERT_EQ(layers.size(), 3u);
  // Opacity alone would leave a hidden page reachable, so each layer is also checked for
  // accessibility, presentation and its enabled flag. The button inside must count as disabled
  // through its layer, without a flag of its own being set.
  auto check = [&](std::size_t shown) {
    for (std::size_t i = 0; i < layers.size(); ++i) {
      bool on = i == shown;
      auto* v = view(layers[i]);
      EXPECT_EQ(v->opacity, on ? 1.0 : 0.0) << i;
      EXPECT_EQ(v->a11y.is_hidden(), !on) << i;
      EXPECT_EQ(v->presented, on) << i;
      EXPECT_EQ(v->enabled, on) << i;  // out of focus and hit-testing
      RNode page = children(layers[i])[0];
      EXPECT_EQ(qiv_core::with_tree([&](qiv_core::TreeOps& t) { return t.subtree_disabled(page); }), !on) << i;
    }
  };
  check(0);
  index.set(2);
  qiv_reactive::flush_sync();
  check(2);
  index.set(7);  // past the end: the last page
  qiv_reactive::flush_sync();
  check(2);
}

TEST_F(Containers, ANativePagerIsSentItsIndexAndReportsPageChanges) {
  // The kind is registered and support is set before the build, so that the pager is realized as
  // one native view with the pages as its children.
  mock->register_kind("qiv.piece.pager");
  mock->set_support(qiv_spec::Cap::Pager, qiv_spec::Support::Native);
  auto index = scope.enter([] { return qiv_reactive::Signal<std::size_t>(1); });
  std::vector<qiv_core::AnyPiece> pages;
  for (const char* t : {"one", "two", "three"}) pages.push_back(label(t).any());
  RNode node = build(pager(std::move(pages), index));
  auto* v = view(node);
  EXPECT_EQ(v->kind, "qiv.piece.pager");
  EXPECT_EQ(v->props.get<qiv_spec::props::PagerPatch>()->index, 1u);
  EXPECT_EQ(v->props.get<qiv_spec::props::PagerPatch>()->count, 3u);
  EXPECT_EQ(children(node).size(), 3u);
  index.set(2);
  qiv_reactive::flush_sync();
  // Exactly one patch: the starting index 1 travelled in the props, and only the change to 2 is
  // sent afterwards.
  ASSERT_EQ(v->patches.size(), 1u);
  EXPECT_EQ(v->patches[0].get<qiv_spec::props::PagerPatch>()->index, 2u);
  mock->emit(qiv_core::to_node_id(node), qiv_spec::ev::Selected{0});
  EXPECT_EQ(index.get_untracked(), 0u);
  // An index reported by the backend is limited to the last page: with three pages, 9 is stored as
  // 2.
  mock->emit(qiv_core::to_node_id(node), qiv_spec::ev::Selected{9});
  EXPECT_EQ(index.get_untracked(), 2u);
}

// Regular: the panel beside the content. Compact: the content keeps the width and the panel
// overlays its trailing edge.
TEST_F(Containers, TheInspectorOverlaysItsPanelInTheCompactWidthClass) {
  auto shown = scope.enter([] { return qiv_reactive::Signal<bool>(true); });
  // The size class is overridden before the build so that the first layout uses the expanded
  // arrangement, whatever class was reported.
  qiv_core::override_size_class(qiv_spec::WidthClass::Expanded, qiv_spec::HeightClass::Expanded);
  RNode node = build(inspector(label("content").any(), label("panel").any(), shown, 280).frame(800.0, 600.0));
  layout();
  RNode insp = children(node)[0];
  auto panes = children(insp);
  ASSERT_EQ(panes.size(), 2u);
  // Side by side, the content gets what the panel leaves: 800 - 280 = 520.
  EXPECT_EQ(frame(panes[0]).size.width, 520);
  EXPECT_EQ(frame(panes[1]), (qiv_geometry::Rect{{520, 0}, {280, 600}}));
  qiv_core::override_size_class(qiv_spec::WidthClass::Compact, qiv_spec::HeightClass::Expanded);
  qiv_reactive::flush_sync();
  layout();
  // In the compact class the content has all 800 points while the panel keeps its place from 520
  // to 800, so the two overlap. The same pane nodes are read again, which shows that the switch
  // only lays them out anew.
  EXPECT_EQ(frame(panes[0]).size.width, 800);
  EXPECT_EQ(frame(panes[1]), (qiv_geometry::Rect{{520, 0}, {280, 600}}));
  shown.set(false);
  qiv_reactive::flush_sync();
  layout();
  EXPECT_EQ(frame(panes[1]).size.width, 0);
  // The override is set through a free function and not through the fixture, so it is lifted here
  // to let later code see the reported class again.
  qiv_core::restore_reported_size_class();
}

// A hidden panel's content is out of the focus order, hit-testing and accessibility tree.
TEST_F(Containers, AHiddenInspectorPanelIsUnpresentedHiddenAndDisabled) {
  auto shown = scope.enter([] { return qiv_reactive::Signal<bool>(false); });
  RNode node = build(inspector(label("content").any(), button("panel").any(), shown, 280));
  // The pane and its content exist even while the panel is hidden. Both nodes are fetched once and
  // reused in each check, so showing and hiding must work on the same nodes.
  RNode pane = children(node)[1];
  RNode inside = children(pane)[0];
  auto check = [&](bool on) {
    auto* v = view(pane);
    EXPECT_EQ(v->presented, on);
    EXPECT_EQ(v->a11y.is_hidden(), !on);
    EXPECT_EQ(v->enabled, on);
    EXPECT_EQ(qiv_core::with_tree([&](qiv_core::TreeOps& t) { return t.subtree_disabled(inside); }), !on);
  };
  check(false);
  shown.set(true);
  qiv_reactive::flush_sync();
  check(true);
  shown.set(false);
  qiv_reactive::flush_sync();
  check(false);
}

TEST_F(Containers, DisclosureHeadersFollowTheBackend) {
  auto open = scope.enter([] { return qiv_reactive::Signal<bool>(false); });
  // Without backend support the header is an ordinary button whose title starts with the
  // disclosure triangle.
  mock->set_support(qiv_spec::Cap::DisclosureGroup, qiv_spec::Support::Unsupported);
  RNode composed = build(disclosure("More", open, [] { return label("body").any(); }));
  RNode header = children(composed)[0];
  EXPECT_EQ(view(header)->kind, "qiv.button");
  EXPECT_EQ(view(header)->text, "\u25B8 More");
  // Pressing the header toggles the signal, and the body appears as the second child without an
  // explicit flush.
  mock->emit(qiv_core::to_node_id(header), qiv_spec::ev::Activate{});
  EXPECT_TRUE(open.get_untracked());
  EXPECT_EQ(children(composed).size(), 2u);
  // The new support value is tested on a second disclosure, built after the change.
  mock->register_kind("qiv.piece.disclosure");
  mock->set_support(qiv_spec::Cap::DisclosureGroup, qiv_spec::Support::Native);
  RNode native = build(disclosure("Less", open, [] { return label("body").any(); }));
  EXPECT_EQ(view(children(native)[0])->kind, "qiv.piece.disclosure");
}

TEST_F(Containers, MarkdownBlockRowsCarryTheirStyle) {
  // The blank lines separate blocks and make no rows, so the heading, the list item and the fenced
  // code give three.
  auto rows = block_rows("## Head\n\n- item\n\n```cpp\nint a;\nint b;\n```\n");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].text, "Head");
  EXPECT_EQ(rows[0].style, RowStyle::text(2));
  EXPECT_EQ(rows[1].style.indent, 0.0);
  EXPECT_EQ(rows[2].style.kind, RowStyle::Kind::Code);
  // The fence's language is kept apart from the code, and the newline before the closing fence is
  // not part of the text. Line breaks inside the block survive.
  EXPECT_EQ(rows[2].style.source, (MarkdownCode{"int a;\nint b;", "cpp"}));
  EXPECT_EQ(rows[2].text, "int a;\nint b;");
}

TEST_F(Containers, SplitFallsBackToAComposedDividerWithoutNativeSplitViews) {
  mock->set_support(qiv_spec::Cap::Split, qiv_spec::Support::Unsupported);
  auto share = scope.enter([] { return qiv_reactive::Signal<double>(0.5); });
  RNode node = build(split(label("a"), label("b"), share).frame(406.0, 100.0));
  layout();
  // The composed divider is looked up by its fixed id, which avoids depending on how the nodes
  // around it are nested.
  auto divider = qiv_core::with_tree([](qiv_core::TreeOps& t) { return t.find_by_id("qiv_split_divider"); });
  ASSERT_TRUE(divider);
  // The divider takes 6 of the 406 points, leaving 400 for the panes; half of that is 200.
  EXPECT_EQ(frame(*divider).origin.x, 200);
  mock->emit(qiv_core::to_node_id(*divider), qiv_spec::ev::Drag{{}, {0, 0}, qiv_spec::GesturePhase::Began});
  // A drag of 400 points would push the divider past the far edge. The share stops at 300 of 400,
  // which is 0.75.
  mock->emit(qiv_core::to_node_id(*divider), qiv_spec::ev::Drag{{}, {400, 0}, qiv_spec::GesturePhase::Changed});
  EXPECT_DOUBLE_EQ(share.get_untracked(), 0.75);  // kept 100 points for the second pane
  (void)node;
}

// A drag of the native divider arrives as the panes' new sizes; the share follows them, and a
// share set by the program afterwards still moves the panes.
TEST_F(Containers, ANativeSplitWritesTheSharePaneSizesReport) {
  mock->set_support(qiv_spec::Cap::Split, qiv_spec::Support::Native);
  auto share = scope.enter([] { return qiv_reactive::Signal<double>(0.5); });
  RNode node = build(split(label("a"), label("b"), share).frame(400.0, 100.0));
  layout();
  RNode native = children(node)[0];
  ASSERT_EQ(view(native)->kind, "qiv.split");
  auto panes = children(native);
  ASSERT_EQ(panes.size(), 2u);
  mock->emit(qiv_core::to_node_id(panes[0]), qiv_spec::ev::Resized{{100, 100}});
  // The share follows from both reported widths: 100 / (100 + 300) = 0.25. The layout after it
  // must keep the first pane at 100 and not pull it back to the old half.
  mock->emit(qiv_core::to_node_id(panes[1]), qiv_spec::ev::Resized{{300, 100}});
  EXPECT_DOUBLE_EQ(share.get_untracked(), 0.25);
  layout();
  EXPECT_EQ(frame(panes[0]).size.width, 100);
  share.set(0.5);
  qiv_reactive::flush_sync();
  layout();
  // No divider width is taken off in the native form, so half of 400 is exactly 200.
  EXPECT_EQ(frame(panes[0]).size.width, 200);
}

TEST_F(Containers, TheComposedDividersCursorFollowsTheAxis) {
  mock->set_support(qiv_spec::Cap::Split, qiv_spec::Support::Unsupported);
  auto [share, axis] = scope.enter([] {
    return std::pair(qiv_reactive::Signal<double>(0.5), qiv_reactive::Signal<SplitAxis>(SplitAxis::Horizontal));
  });
  build(split(label("a"), label("b"), share).axis(axis));
  auto divider = qiv_core::with_tree([](qiv_core::TreeOps& t) { return t.find_by_id("qiv_split_divider"); });
  ASSERT_TRUE(divider);
  // Panes arranged horizontally are resized to the left and right. The cursor has to follow each
  // later change of the axis, and it needs a flush but no layout.
  EXPECT_EQ(view(*divider)->cursor, qiv_spec::Cursor::ResizeLeftRight);
  axis.set(SplitAxis::Vertical);
  qiv_reactive::flush_sync();
  EXPECT_EQ(view(*divider)->cursor, qiv_spec::Cursor::ResizeUpDown);
  axis.set(SplitAxis::Horizontal);
  qiv_reactive::flush_sync();
  EXPECT_EQ(view(*divider)->cursor, qiv_spec::Cursor::ResizeLeftRight);
}

TEST_F(Containers, TheComposedDividerDrawsAHairlineForItsSize) {
  mock->set_support(qiv_spec::Cap::Split, qiv_spec::Support::Unsupported);
  auto share = scope.enter([] { return qiv_reactive::Signal<double>(0.5); });
  build(split(label("a"), label("b"), share).frame(406.0, 100.0));
  // The hairline depends on the divider's size, so there must be a layout before the drawing is
  // read.
  layout();
  auto divider = qiv_core::with_tree([](qiv_core::TreeOps& t) { return t.find_by_id("qiv_split_divider"); });
  ASSERT_TRUE(divider);
  ASSERT_EQ(view(*divider)->drawing.size(), 1u);
  const auto* fill = std::get_if<qiv_spec::DrawOp::Fill>(&view(*divider)->drawing[0].op);
  ASSERT_NE(fill, nullptr);
  // One point wide in the middle of the 6-point divider, over its whole height, in the
  // palette's separator colour, drawn again when the appearance changes.
  EXPECT_EQ(fill->shape.bounds(), qiv_geometry::Rect::from_xywh(2, 0, 1, 100));
  EXPECT_EQ(fill->paint, qiv_spec::Paint(qiv_core::palette().role(static_cast<std::uint8_t>(qiv_spec::PaletteRole::Separator))));
  // The expected paint is taken from the palette again after the switch, so the divider must have
  // been redrawn with the new separator colour.
  set_dark(true);
  EXPECT_EQ(std::get<qiv_spec::DrawOp::Fill>(view(*divider)->drawing[0].op).paint,
            qiv_spec::Paint(qiv_core::palette().role(static_cast<std::uint8_t>(qiv_spec::PaletteRole::Separator))));
  set_dark(false);
  // Moving the divider keeps its size: the same drawing is not sent again.
  std::size_t replays = mock->count("replay");
  share.set(0.6);
  qiv_reactive::flush_sync();
  layout();
  // Confirms that the divider did move, to 0.6 of the 400 points. Otherwise an unchanged replay
  // count would prove nothing.
  EXPECT_NE(frame(*divider).origin.x, 200);
  EXPECT_EQ(mock->count("replay"), replays);
}

}  // namespace
}  // namespace qiv_pieces

namespace qiv_pieces {
namespace {

using namespace testing_support;

TEST_F(Containers, AScrollFollowsItsTargetReportsItsStateAndRemembersItsOffset) {
  auto [target, state, remember] = scope.enter([] {
    return std::tuple(qiv_reactive::Signal<std::optional<qiv_core::ScrollTarget>>(std::nullopt), ScrollState(),
                      RememberScroll());
  });
  // A hundred labels of 16 points without spacing make 1600 points of content, well over the
  // 400-point viewport. It is a function because the test builds the content twice.
  auto tall = [] {
    std::vector<qiv_core::AnyPiece> rows;
    for (int i = 0; i < 100; ++i) rows.push_back(label("row").any());
    return column(std::move(rows));
  };
  RNode node = build(scroll(tall()).target(target).state(state).remember(remember).frame(200.0, 400.0));
  layout();
  RNode sv = children(node).front();
  EXPECT_EQ(view(sv)->kind, "qiv.scroll");
  target.set(qiv_core::ScrollTarget::bottom());
  qiv_reactive::flush_sync();
  mock->tick();  // an animated scroll lands on the next frame
  // The bottom is the content height less the viewport: 1600 - 400 = 1200.
  EXPECT_EQ(view(sv)->scroll_offset.y, 1600 - 400);
  // The backend's own report of the offset is what updates `state` and `remember`.
  mock->emit(qiv_core::to_node_id(sv), qiv_spec::ev::Scrolled{{0, 1200}});
  EXPECT_TRUE(state.at_end());
  EXPECT_EQ(remember.remembered(), (qiv_geometry::Point{0, 1200}));

  // A rebuild restores the remembered offset when it is first placed.
  scope.enter([&] { qiv_core::with_tree([&](qiv_core::TreeOps& t) { t.remove_subtree(node); }); });
  // Neither the target nor the state is attached this time, so the offset of 1200 can only come
  // from `remember`.
  RNode again = build(scroll(tall()).remember(remember).frame(200.0, 400.0));
  layout();
  RNode sv2 = children(again).front();
  EXPECT_EQ(view(sv2)->scroll_offset.y, 1200);
}

}  // namespace
}  // namespace qiv_pieces

namespace qiv_pieces {
namespace {

using namespace testing_support;

TEST_F(Containers, MarkdownRowsFollowAReactiveText) {
  auto doc = scope.enter([] { return qiv_reactive::Signal<std::string>(std::string("# Title\n\nBody **bold**")); });
  RNode node = build(markdown(doc));
  auto rows = children(node);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(view(rows[0])->text, "Title");
  EXPECT_EQ(view(rows[1])->text, "Body bold");
  auto runs = view(rows[1])->props.get<qiv_spec::props::LabelPatch>()->runs;
  ASSERT_TRUE(runs);
  // The first run is already the bold one, so the plain text before it has no run of its own.
  EXPECT_TRUE((*runs)[0].bold);
  doc.set("- one\n- two\n- three");
  qiv_reactive::flush_sync();
  // The new text has a different number of blocks, so the row nodes must be fetched again; the
  // markdown node itself stays the same.
  rows = children(node);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(view(children(rows[2]).front())->text, "\u2022 three");
  EXPECT_EQ(view(rows[0]), nullptr);  // the list rows are padded labels: the padding node has no view
}

}  // namespace
}  // namespace qiv_pieces
