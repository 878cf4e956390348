/*
 * Checks what a label sends to its native view and how that follows the things it depends on:
 * appearance, text signals, locale and system text scale. Most tests build a label, change one of
 * these, and compare the view's text, runs or number of patches. Signal, locale and text scale
 * changes appear after flush_sync, without a new view. Link events take the opposite way, from the
 * mock to the URL opener, the route navigator or the label's own handler. Navigator, locale and
 * text scale outlive a single label, so the tests put them back.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "qiv_core/ambient/ambient.hpp"
#include "qiv_localization/catalog.hpp"
#include "qiv_localization/localized_text.hpp"
#include "qiv_pieces/label.hpp"
#include "qiv_process/log.hpp"
#include "qiv_reactive/signal.hpp"
#include "support/piece_fixture.hpp"

namespace qiv_pieces {
namespace {

using namespace testing_support;
using qiv_reactive::Signal;
using qiv_spec::props::LabelPatch;

class LabelPiece : public PieceFixture {};

TEST_F(LabelPiece, ARoleColourFollowsTheAppearance) {
  using qiv_spec::PaletteRole;
  set_dark(false);
  RNode l = build(label("x").color(qiv_spec::Ink::role(PaletteRole::Link)));
  // The colour in effect is the one from the build unless a later patch set another. Patches that
  // leave the colour unset are skipped, as they do not change it.
  auto shown = [&] {
    std::optional<qiv_geometry::Color> c = view(l)->props.get<qiv_spec::props::LabelPatch>()->color;
    for (const auto& q : view(l)->patches)
      if (auto* p = q.get<qiv_spec::props::LabelPatch>(); p && p->color) c = p->color;
    return c;
  };
  auto light = shown();
  ASSERT_TRUE(light.has_value());
  set_dark(true);
  ASSERT_TRUE(shown().has_value());
  EXPECT_NE(*shown(), *light);
  set_dark(false);
  EXPECT_EQ(shown(), light);
}

// Link runs take the palette's Link colour and adaptive run inks their appearance's colour,
// in the first frame and after every change.
TEST_F(LabelPiece, RunColoursFollowTheAppearance) {
  using qiv_spec::PaletteRole;
  const qiv_geometry::Color day{0.6, 0.1, 0.1, 1}, night{1, 0.7, 0.7, 1};
  qiv_spec::RunStyle warm;
  warm.foreground = qiv_spec::Ink::adaptive(day, night);
  // Patches replace the whole list of runs, so the newest list is the one in effect. The colours
  // are returned in run order, with nullopt for a run that has none.
  auto run_colours = [&](RNode n) {
    std::optional<std::vector<qiv_spec::props::LabelRun>> runs = view(n)->props.get<LabelPatch>()->runs;
    for (const auto& q : view(n)->patches)
      if (auto* p = q.get<LabelPatch>(); p && p->runs) runs = p->runs;
    std::vector<std::optional<qiv_geometry::Color>> out;
    for (const auto& r : runs.value_or(std::vector<qiv_spec::props::LabelRun>{})) out.push_back(r.color);
    return out;
  };
  // Reads the palette when called, so the expected link colour is that of the appearance in force
  // at each comparison.
  auto link_ink = [] { return qiv_core::palette().role(static_cast<std::uint8_t>(PaletteRole::Link)); };
  // Starts once in dark and once in light, so the first frame is checked in both appearances and
  // the switch in both directions.
  for (bool dark : {true, false}) {
    set_dark(dark);
    qiv_spec::RunStyle link;
    link.link = "https://example.org";
    // Run ends are exclusive: 4 to 8 covers "docs" and 9 to 12 covers "hot".
    RNode l = build(label("see docs hot").runs({{4, 8, link}, {9, 12, warm}}));
    EXPECT_EQ(run_colours(l), (std::vector<std::optional<qiv_geometry::Color>>{link_ink(), dark ? night : day}));
    set_dark(!dark);
    EXPECT_EQ(run_colours(l), (std::vector<std::optional<qiv_geometry::Color>>{link_ink(), dark ? day : night}));
  }
}

TEST_F(LabelPiece, ASignalLabelIsPatchedOncePerDistinctValue) {
  // The signal and the label bound to it are both created inside the scope, and the pair carries
  // them out for the rest of the test.
  auto [node, text] = scope.enter([&] {
    Signal<std::string> text(std::string("Paris"));
    return std::pair(build(label(text)), text);
  });
  EXPECT_EQ(view(node)->text, "Paris");
  EXPECT_EQ(patches_of<LabelPatch>(node), 0u);  // the build did not patch what it created
  text.set("Lyon");
  qiv_reactive::flush_sync();
  text.set("Lyon");  // equal: no patch
  qiv_reactive::flush_sync();
  text.set("Nice");
  qiv_reactive::flush_sync();
  // Three writes but two distinct changes, "Lyon" and "Nice". The repeated "Lyon" must not cost a
  // patch.
  EXPECT_EQ(patches_of<LabelPatch>(node), 2u);
  EXPECT_EQ(view(node)->text, "Nice");
}

TEST_F(LabelPiece, ALocalizedLabelFollowsTheLocaleAtTheNextFlushWithoutARebuild) {
  static constexpr qiv_localization::CatalogEntry kCatalog[] = {{"en", "hello = Hello\n"},
                                                                {"fr", "hello = Bonjour\n"}};
  qiv_localization::install(kCatalog, "en");
  qiv_localization::set_locale("en");
  // Settles the locale before the label is built, so that the later flush carries only the change
  // to French.
  qiv_reactive::flush_sync();
  RNode node = build(label(qiv_localization::tr("hello")));
  auto serial = view(node)->serial;
  EXPECT_EQ(view(node)->text, "Hello");
  qiv_localization::set_locale("fr");
  EXPECT_EQ(view(node)->text, "Hello");  // not before the flush
  qiv_reactive::flush_sync();
  EXPECT_EQ(view(node)->text, "Bonjour");
  EXPECT_EQ(view(node)->serial, serial);  // the same native view
  // The locale is shared state and not part of the label, so it goes back to English for whatever
  // runs next.
  qiv_localization::set_locale("en");
  qiv_reactive::flush_sync();
}

TEST_F(LabelPiece, FontScaleTable) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double scale;
    std::optional<double> cap;
    double expected;
  } cases[] = {{2, {}, 2},     {0, {}, 1},         {-1, {}, 1},       {nan, {}, 1}, {inf, {}, 1},
               {-inf, {}, 1},  {1.5, 2.0, 1.5},    {1.5, 0.5, 1.5},   {1, nan, 1},  {1, -2.0, 1}};
  // The mock's system text scale is 1.0: a cap only acts when it is below that.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.scale << " cap " << c.cap.value_or(-99));
    // The tracked form runs inside a scope and the untracked one outside it; both have to give the
    // same number.
    double got = scope.enter([&] { return label_font_scale(c.scale, c.cap); });
    // The table lists the factor before the cap. With factor 1.5 and cap 0.5 under a system scale
    // of 1, the result is 1.5 * 0.5 = 0.75. A cap that is NaN or negative fails the comparison and
    // counts as no cap.
    EXPECT_EQ(got, c.cap && *c.cap > 0 && *c.cap < 1 ? c.expected * *c.cap : c.expected);
    EXPECT_EQ(label_font_scale_untracked(c.scale, c.cap), got);
  }
}

TEST_F(LabelPiece, LinksOpenOnlyWebAndMailTargetsAndRoutesNavigate) {
  std::vector<std::string> routes;
  set_route_navigator([&](std::string_view r) {
    routes.emplace_back(r);
    return true;
  });
  RNode node = build(label(text("see ").link("here", "https://example.org")));
  // Schemes match without regard to case, and a target starting with # goes to the navigator with
  // the # removed. The remaining five, among them "http:" with nothing after it, are neither
  // opened nor routed.
  for (const char* target : {"https://example.org/a", "HTTP://x.org", "mailto:a@b.org", "#city/paris",
                             "file:///etc/passwd", "javascript:alert(1)", "x-scheme:open", "http:", "; rm -rf ~"})
    mock->emit(qiv_core::to_node_id(node), qiv_spec::ev::LinkActivated{target});
  EXPECT_EQ(mock->opened_urls(), (std::vector<std::string>{"https://example.org/a", "HTTP://x.org", "mailto:a@b.org"}));
  EXPECT_EQ(routes, std::vector<std::string>{"city/paris"});
  // The navigator holds a reference to the local vector above, so it has to be removed before the
  // test returns.
  set_route_navigator(nullptr);
}

TEST_F(LabelPiece, AnExplicitLinkHandlerTakesTheTarget) {
  std::string seen;
  RNode node = build(label("x").on_link([&](const std::string& t) { seen = t; }));
  // This is a web address that would otherwise be opened. With a handler set, the target goes
  // there alone and the opener stays unused.
  mock->emit(qiv_core::to_node_id(node), qiv_spec::ev::LinkActivated{"https://a.org"});
  EXPECT_EQ(seen, "https://a.org");
  EXPECT_TRUE(mock->opened_urls().empty());
}

TEST_F(LabelPiece, ACappedLabelFollowsTheSystemTextScaleAndAnUncappedOneIsLeftAlone) {
  auto size = [&](RNode n) { return view(n)->label->font_size.value_or(-1); };
  mock->set_text_scale(1.0);
  RNode capped = build(label("x").preset({.size = 10, .max_text_scale = 1.5}));
  RNode free = build(label("y").preset({.size = 10}));
  EXPECT_EQ(size(capped), 10);
  // Past the cap, the label shrinks its own size so that the system's scaling ends at the cap.
  mock->set_text_scale(3.0);
  // Changing the mock's scale alone tells the labels nothing; this call announces it and the flush
  // applies it. At scale 3 with cap 1.5 the label sends 10 * 1.5 / 3 = 5, which the system
  // enlarges to 15, the size at the cap.
  qiv_core::note_text_size_changed();
  qiv_reactive::flush_sync();
  EXPECT_EQ(size(capped), 5);
  EXPECT_EQ(size(free), 10);
  EXPECT_EQ(patches_of<LabelPatch>(free), 0u);
  mock->set_text_scale(1.2);  // under the cap: its own size again
  qiv_core::note_text_size_changed();
  qiv_reactive::flush_sync();
  EXPECT_EQ(size(capped), 10);
  mock->set_text_scale(1.0);
}

TEST_F(LabelPiece, SizedAndSmallCapsRunsReachTheViewAndSurviveATextChange) {
  using qiv_spec::props::LabelRun;
  RNode fixed = build(label(text("a ").sized("Big", 1.5).small_caps("sc").sized("odd", std::nan(""))));
  ASSERT_TRUE(view(fixed)->label && view(fixed)->label->runs);
  const auto& runs = *view(fixed)->label->runs;
  // The pieces join into "a Bigscodd", so the runs lie at 2 to 5, 5 to 7 and 7 to 10. The NaN
  // factor does not remove its run, it only falls back to 1.
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0], (LabelRun{.start = 2, .end = 5, .size_factor = 1.5}));
  EXPECT_EQ(runs[1], (LabelRun{.start = 5, .end = 7, .small_caps = true}));
  EXPECT_EQ(runs[2].size_factor, 1.0);  // not a usable factor: the label's size

  qiv_spec::RunStyle big;
  big.size_factor = 2;
  big.small_caps = true;
  auto [node, words] = scope.enter([&] {
    Signal<std::string> words(std::string("one two"));
    return std::pair(build(label(words).runs({{0, 3, big}})), words);
  });
  // Runs are kept by position and not by word: 0 to 3 covered "one" and now covers "six". The new
  // text must arrive with its runs, or the styling would be lost on the first change.
  words.set("six seven");
  qiv_reactive::flush_sync();
  ASSERT_TRUE(view(node)->label->runs);
  ASSERT_EQ(view(node)->label->runs->size(), 1u);
  EXPECT_EQ((*view(node)->label->runs)[0], (LabelRun{.start = 0, .end = 3, .small_caps = true, .size_factor = 2}));
  EXPECT_EQ(view(node)->label->text, "six seven");
}

}  // namespace
}  // namespace qiv_pieces
