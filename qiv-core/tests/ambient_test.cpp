/*
 * Tests how ambient values such as size class, safe area, motion, direction, appearance and text
 * scale are chosen and how changes reach their readers. Inputs come from a mock backend, from QIV_
 * environment variables or from direct setter calls, and results are read back through the ambient
 * accessors. Backend changes are followed by a note_ call wherever cached or tracked state has to
 * catch up. Tests that watch tracked readers register an Effect in a Scope and call flush_sync, so
 * re-runs can be counted at known points. The fixture resets the ambient state around every test,
 * while tests that set environment variables unset them themselves.
 */
#include <cmath>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "qiv_core/ambient/ambient.hpp"
#include "qiv_core/layout/overlay_layouts.hpp"
#include "qiv_core/layout/stack_layout.hpp"
#include "qiv_core/layout/wrapper_layouts.hpp"
#include "qiv_reactive/effect.hpp"
#include "support/tree_fixture.hpp"

namespace qiv_core {
namespace {

using namespace testing_support;
using qiv_spec::HeightClass;
using qiv_spec::SizeClass;
using qiv_spec::WidthClass;

// Resets ambient state after the base fixture is set up and again before it is torn down, so
// values left by one test do not decide the next.
class Ambient : public TreeFixture {
 protected:
  void SetUp() override {
    TreeFixture::SetUp();
    reset_ambient();
  }
  void TearDown() override {
    reset_ambient();
    TreeFixture::TearDown();
  }
};

TEST_F(Ambient, SizeClassThresholds) {
  // Widths come in pairs on either side of a boundary, and the lower bound is inclusive: 599 is
  // still Compact, 600 is already Medium.
  std::pair<double, WidthClass> widths[] = {{599, WidthClass::Compact},    {600, WidthClass::Medium},
                                            {839, WidthClass::Medium},     {840, WidthClass::Expanded},
                                            {1199, WidthClass::Expanded},  {1200, WidthClass::Large},
                                            {1599, WidthClass::Large},     {1600, WidthClass::ExtraLarge}};
  for (auto [w, c] : widths) EXPECT_EQ(width_class_for(w), c) << w;
  std::pair<double, HeightClass> heights[] = {
      {479, HeightClass::Compact}, {480, HeightClass::Medium}, {899, HeightClass::Medium}, {900, HeightClass::Expanded}};
  for (auto [h, c] : heights) EXPECT_EQ(height_class_for(h), c) << h;
}

TEST_F(Ambient, AKeyboardOverlapCountsOnlyAtExactlyTheNotedSize) {
  // The overlap is added back to the height: 400 + 300 = 700 falls within 480 to 899, hence
  // Medium. At height 401 the size no longer matches the noted one, so 401 is classed as it
  // stands, Compact. The returned pair holds height first, unlike SizeClass, which takes width
  // first.
  note_keyboard_overlap(std::nullopt, {800, 400}, 300);
  EXPECT_EQ(resized_size_class(root, 800, 400), std::pair(HeightClass::Medium, WidthClass::Medium));
  EXPECT_EQ(resized_size_class(root, 800, 401).first, HeightClass::Compact);
  note_keyboard_overlap(std::nullopt, {800, 400}, 0);  // removed
  EXPECT_EQ(resized_size_class(root, 800, 400).first, HeightClass::Compact);
}

TEST_F(Ambient, TheSameReportTwiceWritesTheEffectiveClassOnce) {
  int runs = 0;
  auto scope = qiv_reactive::Scope::child();
  scope.enter([&] {
    // The local Effect handle is gone when the lambda returns, yet later writes still re-run the
    // body, so its lifetime follows the scope. The body captures runs by reference, which is why
    // the scope is disposed before the test ends.
    qiv_reactive::Effect e([&] {
      window_size_class(root);
      ++runs;
    });
  });
  qiv_reactive::flush_sync();
  set_window_size_class(root, HeightClass::Medium, WidthClass::Large);
  qiv_reactive::flush_sync();
  set_window_size_class(root, HeightClass::Medium, WidthClass::Large);
  qiv_reactive::flush_sync();
  // One run is the initial one and one follows the first report. The identical second report adds
  // none.
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(size_class(), (SizeClass{WidthClass::Large, HeightClass::Medium}));

  // An override hides reports but does not drop them. The Expanded report arrives while Compact is
  // forced, and restoring reveals Expanded, not the earlier Large.
  override_size_class(WidthClass::Compact, HeightClass::Compact);
  set_window_size_class(root, HeightClass::Expanded, WidthClass::Expanded);
  EXPECT_EQ(size_class(), (SizeClass{WidthClass::Compact, HeightClass::Compact}));
  restore_reported_size_class();
  EXPECT_EQ(size_class(), (SizeClass{WidthClass::Expanded, HeightClass::Expanded}));
  scope.dispose();
}

TEST_F(Ambient, SafeAreaFromTheEnvironmentAndASeedForOneWindow) {
  setenv("QIV_SAFE_AREA_TOP", "44", 1);
  RNode second = make("qiv.container");
  RNode third = make("qiv.container");
  // The seed beats the environment but is used up by the first window that asks: second gets 10,
  // and third falls back to the variable's 44.
  seed_safe_area({10, 0, 0, 0});
  EXPECT_EQ(window_safe_area(second).top, 10);
  EXPECT_EQ(window_safe_area(third).top, 44);
  // Text that is not a number counts as no inset. root is asked here for the first time in this
  // test.
  setenv("QIV_SAFE_AREA_TOP", "tall", 1);
  EXPECT_EQ(window_safe_area(root).top, 0);
  unsetenv("QIV_SAFE_AREA_TOP");
}

TEST_F(Ambient, FoldsAreWrittenOnlyWhenTheyDiffer) {
  int runs = 0;
  auto scope = qiv_reactive::Scope::child();
  scope.enter([&] { qiv_reactive::Effect e([&] { fold(); ++runs; }); });
  qiv_reactive::flush_sync();
  set_window_fold(std::nullopt, std::nullopt);
  Fold f;
  f.numbers[0] = 1;
  set_window_fold(std::nullopt, f);
  qiv_reactive::flush_sync();
  set_window_fold(root, f);
  qiv_reactive::flush_sync();
  // The initial run plus one for the flush in which f arrives. Reporting an equal fold again, this
  // time naming root, triggers nothing.
  EXPECT_EQ(runs, 2);
  scope.dispose();
}

TEST_F(Ambient, ReduceMotionEnvironmentIsExactlyOne) {
  // The backend preference is switched off first, so the loop's results depend on the variable
  // alone.
  mock->set_reduce_motion(false);
  note_motion_changed();
  for (auto [value, expected] : {std::pair("1", true), {"true", false}, {"yes", false}, {"0", false}}) {
    setenv("QIV_REDUCE_MOTION", value, 1);
    testing::reload_motion_environment();
    EXPECT_EQ(testing::fast_animations(), expected) << value;
  }
  unsetenv("QIV_REDUCE_MOTION");
  testing::reload_motion_environment();
  // With the variable gone, the backend's preference is enough by itself to turn fast animations
  // on.
  mock->set_reduce_motion(true);
  note_motion_changed();
  EXPECT_TRUE(testing::fast_animations());
  EXPECT_TRUE(reduce_motion());
  mock->set_reduce_motion(false);
  note_motion_changed();
  EXPECT_FALSE(reduce_motion());
}

TEST_F(Ambient, DirectionOfLocale) {
  // Matching ignores case and accepts both underscore and hyphen after the language, as HE_il and
  // ar-EG show. Only the leading part counts: "-ar" has an empty language and stays left to right.
  for (const char* rtl : {"ar-EG", "HE_il", "ku", "fa", "iw", "yi-001"}) EXPECT_TRUE(direction_of_locale(rtl)) << rtl;
  for (const char* ltr : {"ckb", "en", "", "fr-CA", "a", "-ar"}) EXPECT_FALSE(direction_of_locale(ltr)) << ltr;
}

TEST_F(Ambient, TheFirstIsRtlDecidesFromQivLocale) {
  // Clears any earlier decision, since the first is_rtl call fixes the answer and later changes to
  // the variable are ignored until the next reset. An explicit set_layout_direction replaces the
  // decided value.
  reset_layout_direction();
  setenv("QIV_LOCALE", "ar", 1);
  EXPECT_TRUE(is_rtl());
  setenv("QIV_LOCALE", "en", 1);
  EXPECT_TRUE(is_rtl());  // decided once
  set_layout_direction(false);
  EXPECT_FALSE(is_rtl());
  unsetenv("QIV_LOCALE");
  reset_layout_direction();
  EXPECT_FALSE(is_rtl());
}

TEST_F(Ambient, LayoutFollowsTheDirectionIsRtlAnswers) {
  // Two 50-point children in a 300-point row: the first sits at the leading edge.
  RNode first = with_tree([&](TreeOps& t) {
    auto stack = std::make_shared<layout::StackLayout>(0, layout::CrossAlign::Start, layout::Axis::Horizontal);
    RNode row = t.create_node("qiv.container", {}, stack, {}, CreateFlags{});
    t.attach(root, row);
    RNode a = t.create_node("qiv.container", {}, std::make_shared<layout::FrameLayout>(50.0, 20.0), {}, CreateFlags{});
    RNode b = t.create_node("qiv.container", {}, std::make_shared<layout::FrameLayout>(50.0, 20.0), {}, CreateFlags{});
    t.attach(row, a);
    t.attach(row, b);
    t.set_root_size(root, 300, 100);
    return a;
  });
  // Drops cached measurements before laying out, so a direction change cannot be masked by results
  // from the previous pass.
  auto first_x = [&] {
    with_tree([&](TreeOps& t) {
      t.invalidate_all_measurements();
      t.layout_if_needed();
    });
    return view(first).frame.x();
  };
  // Decided from the locale by the layout pass itself, before anyone asked is_rtl.
  reset_layout_direction();
  setenv("QIV_LOCALE", "ar-EG", 1);
  // Right to left, the leading edge is the right one: 300 - 50 = 250. Left to right, the same
  // child sits at 0.
  EXPECT_EQ(first_x(), 250);
  EXPECT_TRUE(is_rtl());
  set_layout_direction(false);
  EXPECT_EQ(first_x(), 0);
  unsetenv("QIV_LOCALE");
  reset_layout_direction();
  EXPECT_EQ(first_x(), 0);
  EXPECT_FALSE(is_rtl());
}

TEST_F(Ambient, AppearanceFollowsTheBackend) {
  mock->set_dark_mode(false);
  note_appearance_changed();
  EXPECT_FALSE(dark_mode());
  EXPECT_FALSE(palette().dark);
  mock->set_dark_mode(true);
  note_appearance_changed();
  EXPECT_TRUE(dark_mode());
  EXPECT_TRUE(palette().dark);
  EXPECT_TRUE(qiv_spec::Palette::current().dark);
  // Puts the backend and the derived palette back to light, the state this test started from.
  mock->set_dark_mode(false);
  note_appearance_changed();
}

TEST_F(Ambient, ModifiersTintAndTextScale) {
  mock->set_modifiers(qiv_spec::Modifiers::shift());
  EXPECT_EQ(modifiers(), qiv_spec::Modifiers::shift());
  // The override wins over the backend's shift until it is cleared with nullopt.
  set_modifier_override(qiv_spec::Modifiers::alt());
  EXPECT_EQ(modifiers(), qiv_spec::Modifiers::alt());
  set_modifier_override(std::nullopt);
  setenv("QIV_APP_TINT", "#ff0000", 1);
  EXPECT_TRUE(app_tint().has_value());
  // The tint variable is read again on a later call, with no reload step, and an unparsable colour
  // yields no tint.
  setenv("QIV_APP_TINT", "not a colour", 1);
  EXPECT_FALSE(app_tint().has_value());
  unsetenv("QIV_APP_TINT");
  EXPECT_EQ(text_scale(), 1.0);
}

TEST_F(Ambient, TextScaleComesFromTheBackendPerStyleAndIsNeutralWhileBusy) {
  mock->set_text_scale(1.25);
  // A style with its own factor uses it, while Caption has none and falls back to the general
  // 1.25.
  mock->set_text_scale(TextStyle::LargeTitle, 2.0);
  EXPECT_EQ(text_scale(), 1.25);
  EXPECT_EQ(text_scale_of(TextStyle::Caption), 1.25);
  EXPECT_EQ(text_scale_of(TextStyle::LargeTitle), 2.0);
  // A borrowed tree cannot be asked.
  EXPECT_EQ(with_tree([](TreeOps&) { return text_scale(); }), 1.0);
  // An answer that is no usable factor counts as none.
  for (double bad : {0.0, -1.5, std::nan(""), HUGE_VAL}) {
    mock->set_text_scale(bad);
    EXPECT_EQ(text_scale(), 1.0) << bad;
  }
}

TEST_F(Ambient, AChangedTextSizeReRunsTrackedReadersAndRemeasures) {
  mock->set_text_scale(1.5);
  std::vector<double> seen;
  auto scope = qiv_reactive::Scope::child();
  scope.enter([&] { qiv_reactive::Effect e([&] { seen.push_back(text_scale_of(TextStyle::Headline)); }); });
  qiv_reactive::flush_sync();
  with_tree([&](TreeOps& t) {
    // A label at its own size, so the pass measures it.
    RNode label = t.create_node("qiv.label", qiv_spec::Props::of(TextProps{"Hello"}),
                                std::make_shared<layout::LeafLayout>(), {}, CreateFlags{});
    t.attach(root, label);
    t.set_layout(root, std::make_shared<layout::OverlayLayout>(layout::Alignment::TopStart));
    t.set_root_size(root, 400, 300);
    t.layout_if_needed();
  });
  // Baseline for the two comparisons below. The assertion above zero makes sure the label really
  // was measured, otherwise an unchanged count would prove nothing.
  std::size_t measured = mock->count("measure");
  ASSERT_GT(measured, 0u);
  with_tree([](TreeOps& t) { t.layout_if_needed(); });
  EXPECT_EQ(mock->count("measure"), measured);  // clean: nothing measured again

  mock->set_text_scale(2.0);
  // No layout call follows, so the extra measuring must come from this notification and the flush.
  // The tracked reader re-runs once, adding 2.0 after 1.5.
  note_text_size_changed();
  qiv_reactive::flush_sync();
  EXPECT_EQ(seen, (std::vector<double>{1.5, 2.0}));
  EXPECT_GT(mock->count("measure"), measured);
  scope.dispose();
  mock->set_text_scale(1.0);
}

TEST_F(Ambient, WithoutATreeNeutralAnswersAndAFatalPrimaryRoot) {
  // Leaves the thread without a tree. Size class and text scale then give neutral answers, while
  // primary_root and modifiers panic. The fixture's reset_ambient also runs in this state
  // afterwards.
  prepare_remount();
  EXPECT_FALSE(size_class().has_value());
  EXPECT_EQ(text_scale_of(TextStyle::Headline), 1.0);
  EXPECT_EQ(panic_of([] { primary_root(); }), "qiv: no tree installed on this thread");
  EXPECT_EQ(panic_of([] { modifiers(); }), "qiv: no tree installed on this thread");
}

}  // namespace
}  // namespace qiv_core
