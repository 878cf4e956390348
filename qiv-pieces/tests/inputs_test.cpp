/*
 * Drives the input controls the way a native backend would and checks both directions of their
 * binding to a signal. Events sent through the mock have to be parsed, clamped or refused before
 * they reach the signal, and changes to the signal have to come back as patches. Signal writes
 * caused by an event are visible at once, while updates that follow from a changed signal need
 * flush_sync first. Capabilities switched on the mock select between the native control and the
 * composed or fallback form.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "qiv_core/tree/node_probe.hpp"
#include "qiv_pieces/color_picker.hpp"
#include "qiv_pieces/combo_box.hpp"
#include "qiv_pieces/date_picker.hpp"
#include "qiv_pieces/picker.hpp"
#include "qiv_pieces/stepper.hpp"
#include "qiv_pieces/text_area.hpp"
#include "qiv_reactive/signal.hpp"
#include "qiv_spec/controls/value_text.hpp"
#include "qiv_spec/keys.hpp"
#include "support/piece_fixture.hpp"

namespace qiv_pieces {
namespace {

using namespace testing_support;
using qiv_spec::Cap;
using qiv_spec::Support;
namespace props = qiv_spec::props;
namespace ev = qiv_spec::ev;

class Inputs : public PieceFixture {
 protected:
  template <class T>
  qiv_reactive::Signal<T> signal(T v) {
    // The signal is created inside the fixture's scope, as the pieces bound to it are built by the
    // same fixture.
    return scope.enter([&] { return qiv_reactive::Signal<T>(std::move(v)); });
  }
  void emit(RNode n, qiv_spec::Event e) { mock->emit(qiv_core::to_node_id(n), std::move(e)); }
  // Dereferences the lookup without a check, so the node must still be in the tree.
  qiv_core::NodeProbe probe(RNode n) {
    return *qiv_core::with_tree([&](qiv_core::TreeOps& t) { return t.node_probe(n); });
  }
  template <class P>
  const P* last(RNode n) {
    const P* out = view(n)->props.get<P>();
    for (auto& p : view(n)->patches)
      if (auto* q = p.get<P>()) out = q;
    return out;
  }
};

// ---- Picker

TEST_F(Inputs, APickerSelectsTheCurrentValueAndChoosesThroughTheOptionsShown) {
  // The value 20 is the second option, hence index 1. The control speaks in indexes and the signal
  // in values: a report of index 2 is looked up among the options and written as 30.
  auto choice = signal(20);
  RNode node = build(picker(choice, {{10, "Ten"}, {20, "Twenty"}, {30, "Thirty"}}).segmented());
  auto* p = view(node)->props.get<props::PickerPatch>();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->titles, (std::vector<std::string>{"Ten", "Twenty", "Thirty"}));
  EXPECT_EQ(p->selected, 1u);
  EXPECT_EQ(p->style, props::PickerStyle::Segmented);
  EXPECT_EQ(probe(node).options.size(), 3u);
  emit(node, ev::Selected{2});
  EXPECT_EQ(choice.get_untracked(), 30);
  qiv_reactive::flush_sync();
  EXPECT_EQ(view(node)->text, "Thirty");
  EXPECT_EQ(probe(node).selected_index, 2u);
  emit(node, ev::Selected{3});  // past the options: ignored
  EXPECT_EQ(choice.get_untracked(), 30);
}

TEST_F(Inputs, APickerWhoseValueIsNotAnOptionShowsTheFirstWithoutWritingIt) {
  // The control needs some selection, so it shows index 0. Building must not write 10 into the
  // signal, since nobody chose it.
  auto choice = signal(99);
  RNode node = build(picker(choice, {{10, "Ten"}, {20, "Twenty"}}));
  EXPECT_EQ(view(node)->props.get<props::PickerPatch>()->selected, 0u);
  EXPECT_EQ(choice.get_untracked(), 99);
}

TEST_F(Inputs, ReactiveOptionsSendTheirTitlesWithTheIndexAndChoosingUsesTheNewValues) {
  using List = std::vector<std::pair<std::string, std::string>>;
  auto options = signal(List{{"en", "English"}, {"fr", "French"}});
  auto locale = signal(std::string("fr"));
  RNode node = build(picker(locale, options));
  // "fr" sits at index 1 in both lists, so the index alone gives no reason for an update. It still
  // has to travel with the new titles, because the control's selection belongs to the list being
  // replaced.
  options.set(List{{"de", "Deutsch"}, {"fr", "Français"}, {"en", "English"}});
  qiv_reactive::flush_sync();
  auto* p = last<props::PickerPatch>(node);
  EXPECT_EQ(p->titles->size(), 3u);
  EXPECT_EQ(p->selected, 1u);  // re-sent with the titles: the control selects "fr" again
  // Index 0 meant "en" in the first list and means "de" now, so a picker that kept the old values
  // would write the wrong locale.
  emit(node, ev::Selected{0});
  EXPECT_EQ(locale.get_untracked(), "de");
}

// ---- Stepper

TEST_F(Inputs, ANativeStepperWritesReportedValuesClampedAndIgnoresWhatIsNotANumber) {
  struct Case {
    qiv_spec::Event report;
    double expected;
    std::optional<double> pushed;  // the value sent back to the control
  } cases[] = {
      {ev::Control{" 7 ", std::string(ev::Control::kStepperValue)}, 7, std::nullopt},
      {ev::Control{"9", ""}, 8, std::nullopt},  // unnamed counts; the signal's change pushes 8
      {ev::Control{"x", std::string(ev::Control::kStepperValue)}, 3, std::nullopt},
      {ev::Control{"nan", std::string(ev::Control::kStepperValue)}, 3, std::nullopt},
      {ev::Control{"inf", std::string(ev::Control::kStepperValue)}, 3, std::nullopt},
      {ev::Control{"5", "colorpicker:value"}, 3, std::nullopt},
      {ev::ValueChanged{std::numeric_limits<double>::quiet_NaN()}, 3, std::nullopt},
      {ev::ValueCommitted{4}, 4, std::nullopt},
  };
  // A fresh signal and stepper per case, starting from 3 in the range 1 to 8. A refused report
  // therefore shows up as exactly 3, with nothing carried over from the case before.
  for (const auto& c : cases) {
    auto value = signal(3.0);
    RNode node = build(Stepper(value, 1, 8));
    emit(node, c.report);
    qiv_reactive::flush_sync();
    EXPECT_EQ(value.get_untracked(), c.expected) << c.expected;
    qiv_core::with_tree([&](qiv_core::TreeOps& t) { t.remove_subtree(node); });
  }
}

TEST_F(Inputs, AnOutOfRangeReportOfTheCurrentValueIsShownClamped) {
  auto value = signal(8.0);
  RNode node = build(Stepper(value, 1, 8));
  // 12 clamps to 8, which the signal already holds, so no change notification would correct the
  // control. The stepper has to send the patch itself while handling the event; there is no flush
  // here, and exactly one patch is expected.
  emit(node, ev::ValueChanged{12});
  EXPECT_EQ(value.get_untracked(), 8);
  EXPECT_EQ(last<props::StepperPatch>(node)->value, 8);
  EXPECT_EQ(view(node)->patches.size(), 1u);
}

TEST_F(Inputs, ANotANumberValueReadsAsTheMinimum) {
  // NaN compares false with both limits, so plain clamping comparisons could let it through to the
  // control. The stepper shows its minimum, 2, instead.
  auto value = signal(std::numeric_limits<double>::quiet_NaN());
  RNode node = build(Stepper(value, 2, 8));
  EXPECT_EQ(view(node)->props.get<props::StepperPatch>()->value, 2);
}

TEST_F(Inputs, BadStepperRangesAndStepsPanicAtBuild) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto value = signal(1.0);
  // Covers a reversed range, NaN in either limit, and steps that are zero, negative, NaN or
  // infinite. NaN needs its own check because a test such as lo > hi is false for it. The message
  // prefix shows that the panic comes from this library.
  for (auto [lo, hi, step] : {std::tuple{5.0, 1.0, 1.0}, {nan, 1.0, 1.0}, {0.0, nan, 1.0}, {0.0, 9.0, 0.0},
                              {0.0, 9.0, -1.0}, {0.0, 9.0, nan}, {0.0, 9.0, std::numeric_limits<double>::infinity()}}) {
    std::string message = panic_of([&] { build(Stepper(value, lo, hi).step(step)); });
    EXPECT_TRUE(message.starts_with("qiv-pieces: ")) << lo << " " << hi << " " << step << ": " << message;
  }
}

TEST_F(Inputs, AComposedStepperCommitsTypedTextAndShowsTheValueItKept) {
  struct Case {
    const char* typed;
    double expected;
    const char* shown;
  } cases[] = {
      {" 7 ", 7, "7"},
      {"9", 8, "8"},   // clamped: the field shows 8 although the value did not change
      {"x", 8, "8"},   // refused: the field shows the value again
      {"nan", 8, "8"},
  };
  auto value = signal(8.0);
  // The id given to the composed stepper lands on its text field and not on the row, which is why
  // the field can be looked up by "travelers".
  RNode row = build(Stepper(value, 1, 8).composed().id("travelers"));
  RNode field = *qiv_core::with_tree([](qiv_core::TreeOps& t) { return t.find_by_id("travelers"); });
  EXPECT_EQ(view(field)->text, "8");
  for (const auto& c : cases) {
    value.set(8);
    qiv_reactive::flush_sync();
    // Puts the typed text in the mock view by hand. For "9", "x" and "nan" the signal stays at 8,
    // so the field has to be rewritten without a signal change; if the view still said "8", the
    // last check would pass even when nothing was rewritten.
    view(field)->text = c.typed;  // what the native field shows while typing
    emit(field, ev::TextChanged{c.typed});
    EXPECT_EQ(value.get_untracked(), 8) << "typing alone changes nothing";
    // Submit is what turns the draft into a value. " 7 " is trimmed and written as 7, "9" is
    // clamped to 8, and text that gives no finite number leaves the value alone.
    emit(field, ev::Submit{});
    qiv_reactive::flush_sync();
    EXPECT_EQ(value.get_untracked(), c.expected) << c.typed;
    EXPECT_EQ(view(field)->text, c.shown) << c.typed;
  }
  (void)row;
}

TEST_F(Inputs, AComposedStepperStepsByItsButtonsAndArrowKeysWithinTheRange) {
  auto value = signal(1.0);
  build(Stepper(value, 1, 3).composed().id("n"));
  auto find = [](const char* id) { return *qiv_core::with_tree([&](qiv_core::TreeOps& t) { return t.find_by_id(id); }); };
  // The buttons derive their ids from the stepper's own, with a prefix and a colon, so several
  // steppers can be told apart in one tree.
  RNode minus = find("stepper_decrement:n"), plus = find("stepper_increment:n"), field = find("n");
  emit(minus, ev::Activate{});
  EXPECT_EQ(value.get_untracked(), 1);  // at the minimum
  emit(plus, ev::Activate{});
  EXPECT_EQ(value.get_untracked(), 2);
  // The field has to claim the arrow key for stepping to receive it. From 2, the first ArrowUp
  // gives 3, the second is stopped by the maximum, and ArrowDown returns to 2.
  EXPECT_TRUE(qiv_spec::keys::field_claims(qiv_core::to_node_id(field), "ArrowUp", {}));
  emit(field, ev::Key{qiv_spec::KeyEvent::named("ArrowUp")});
  emit(field, ev::Key{qiv_spec::KeyEvent::named("ArrowUp")});
  EXPECT_EQ(value.get_untracked(), 3);
  emit(field, ev::Key{qiv_spec::KeyEvent::named("ArrowDown")});
  EXPECT_EQ(value.get_untracked(), 2);
}

TEST_F(Inputs, ACompositionOrFormatGivesTheComposedFormWithItsDecimals) {
  auto value = signal(2.0);
  // Without a native stepper, the support query answers Emulated and the build yields a container
  // with a text field inside.
  mock->set_support(Cap::Stepper, Support::Unsupported);
  EXPECT_EQ(stepper::support(), Support::Emulated);
  RNode row = build(Stepper(value, 0, 10).decimals(2).id("price"));
  EXPECT_EQ(view(row)->kind, "qiv.container");
  RNode field = *qiv_core::with_tree([](qiv_core::TreeOps& t) { return t.find_by_id("price"); });
  EXPECT_EQ(view(field)->text, "2.00");
  mock->set_support(Cap::Stepper, Support::Native);
  // A format is a pair of functions that must undo each other: 2 becomes "2 nights", and parsing
  // takes the part before the first space, "2". Text without a space is parsed whole, because find
  // then returns npos. Having a custom format leads to the composed form even though the native
  // stepper is available again.
  ValueFormat nights{[](double v) { return std::to_string(static_cast<int>(v)) + " nights"; },
                     [](std::string_view t) { return qiv_spec::controls::parse_value_text(t.substr(0, t.find(' '))); }};
  RNode formatted = build(Stepper(value, 0, 10).format(nights).id("stay"));
  EXPECT_EQ(view(formatted)->kind, "qiv.container");
  RNode stay = *qiv_core::with_tree([](qiv_core::TreeOps& t) { return t.find_by_id("stay"); });
  EXPECT_EQ(view(stay)->text, "2 nights");
}

// ---- DatePicker

TEST_F(Inputs, ADatePickerKeepsItsDateValidAndWithinItsLimits) {
  struct Case {
    QivDate start;
    QivDate shown;
  } cases[] = {
      {{2024, 2, 30}, {2024, 2, 29}},
      {{2023, 13, 5}, {2023, 12, 5}},
      {{0, 1, 1}, {2020, 1, 1}},      // year 1 at most, then the earliest date
      {{2031, 6, 1}, {2030, 12, 31}},
  };
  // The date is corrected in two stages, first to a real calendar day and then to the limits.
  // February 30 of 2024 becomes the 29th because that is a leap year, and month 13 becomes
  // December. The corrected date is written to the signal during the build, so no flush is needed
  // before reading it.
  for (const auto& c : cases) {
    auto value = signal(c.start);
    RNode node = build(date_picker(value).earliest({2020, 1, 1}).latest({2030, 12, 31}));
    EXPECT_EQ(value.get_untracked(), c.shown);
    EXPECT_EQ(view(node)->props.get<props::DatePatch>()->date, c.shown);
    EXPECT_EQ(probe(node).text, c.shown.iso());
  }
  auto value = signal(QivDate{2024, 1, 1});
  EXPECT_TRUE(panic_of([&] { build(date_picker(value).earliest({2025, 1, 1}).latest({2024, 1, 1})); })
                  .starts_with("qiv-pieces: "));
}

TEST_F(Inputs, AReportedDateIsWrittenClampedAndAClampedReportIsPushedBack) {
  auto value = signal(QivDate{2024, 5, 17});
  RNode node = build(date_picker(value).latest({2024, 12, 31}));
  auto report = [&](const char* text) {
    emit(node, ev::Control{text, std::string(ev::Control::kDatePickerValue)});
    qiv_reactive::flush_sync();
  };
  report("2024-06-01");
  EXPECT_EQ(value.get_untracked(), (QivDate{2024, 6, 1}));
  // June has 30 days, so a well-formed report with day 31 is lowered to the 30th and not refused.
  report("2024-06-31");
  EXPECT_EQ(value.get_untracked(), (QivDate{2024, 6, 30}));
  std::size_t patches = view(node)->patches.size();
  report("2025-01-02");  // clamped to the latest, which the control then shows
  report("2025-01-02");  // again: the value does not change, the control is corrected anyway
  EXPECT_EQ(value.get_untracked(), (QivDate{2024, 12, 31}));
  // The first report moves the value from June 30 to December 31 and accounts for one patch. The
  // second leaves the value as it is but still sends one, since the control is showing a date past
  // the limit.
  EXPECT_EQ(view(node)->patches.size(), patches + 2);
  EXPECT_EQ(last<props::DatePatch>(node)->date, (QivDate{2024, 12, 31}));
  // Only a full date with two-digit month and day is accepted. Empty text, words, missing zeros
  // and a trailing time are refused and leave the value untouched.
  for (const char* bad : {"", "tomorrow", "2024-6-1", "2024-06-01T00:00"}) report(bad);
  EXPECT_EQ(value.get_untracked(), (QivDate{2024, 12, 31}));
}

// ---- ComboBox, TextArea

TEST_F(Inputs, AComboBoxEditsItsTextAndFallsBackToAField) {
  auto city = signal(std::string("Paris"));
  RNode node = build(combo_box(city, {"Paris", "Tokyo"}).placeholder("City"));
  EXPECT_EQ(view(node)->kind, "qiv.piece.combobox");
  emit(node, ev::TextChanged{"Tok"});
  EXPECT_EQ(city.get_untracked(), "Tok");
  // The capability changes between the two builds: the first node is already a native combo box,
  // and only the second build falls back to a plain text field.
  mock->set_support(Cap::ComboBox, Support::Unsupported);
  EXPECT_EQ(view(build(combo_box(city, {"Paris"})))->kind, "qiv.text_field");
}

TEST_F(Inputs, ATextAreaPreviewsTypingAndCommitsOnSubmitAndFocusLoss) {
  auto notes = signal(std::string());
  std::vector<std::string> submitted;
  RNode node = build(text_area(notes).placeholder("Notes").on_submit([&](const std::string& s) { submitted.push_back(s); }));
  EXPECT_EQ(view(node)->props.get<props::TextAreaPatch>()->submit_on_return, true);
  emit(node, ev::TextChanged{"two\nlines"});
  // Typed text reaches the signal before any Submit, and the line break survives. Submit then
  // hands the same text to the handler, and a later write from outside replaces what the view
  // shows.
  EXPECT_EQ(notes.get_untracked(), "two\nlines");
  emit(node, ev::Submit{});
  EXPECT_EQ(submitted, std::vector<std::string>{"two\nlines"});
  notes.set("other");
  qiv_reactive::flush_sync();
  EXPECT_EQ(view(node)->text, "other");
}


// ---- Colour picker

namespace colour_picker_tests {
using qiv_geometry::Color;

// Reuses the signal, emit and last helpers under a suite name of its own.
class ColorPickers : public Inputs {};

TEST_F(ColorPickers, ANativeWellWritesParsedColoursAndIgnoresWhatIsNotOne) {
  struct Case {
    qiv_spec::Event report;
    Color expected;
  } cases[] = {
      {ev::Control{"1 0 0 1", "colorpicker:value"}, Color::rgb(1, 0, 0)},
      {ev::Control{"#00ff0080", ""}, Color::rgba(0, 1, 0, 128.0 / 255)},
      {ev::Control{"red-ish", "colorpicker:value"}, Color::rgb(0, 0, 1)},    // refused: no change
      {ev::Control{"", "colorpicker:value"}, Color::rgb(0, 0, 1)},
      {ev::Control{"1 0 0 1", "stepper:value"}, Color::rgb(0, 0, 1)},        // another control's report
  };
  // Each case starts from opaque blue, so a refused report is seen as blue. A report with an empty
  // name is accepted, one named for another control is not. In "#00ff0080" the last byte, 0x80, is
  // the opacity 128 / 255, kept because alpha is on.
  for (const auto& c : cases) {
    auto colour = signal(Color::rgb(0, 0, 1));
    RNode node = build(color_picker(colour).alpha(true).title("Accent"));
    auto* p = view(node)->props.get<props::ColorWellPatch>();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->title, "Accent");
    emit(node, c.report);
    EXPECT_EQ(colour.get_untracked(), c.expected);
    qiv_core::with_tree([&](qiv_core::TreeOps& t) { t.remove_subtree(node); });
  }
  // Later colours reach the well; without alpha a reported opacity is dropped.
  auto colour = signal(Color::rgb(0, 0, 1));
  RNode node = build(color_picker(colour));
  colour.set(Color::rgb(1, 1, 0));
  qiv_reactive::flush_sync();
  EXPECT_EQ(last<props::ColorWellPatch>(node)->color, Color::rgb(1, 1, 0));
  emit(node, ev::Control{"0 0 0 0.5", "colorpicker:value"});
  EXPECT_EQ(colour.get_untracked(), Color::rgb(0, 0, 0));
}

TEST_F(ColorPickers, TheDefaultPresetsAreTwelveHuesThenWhiteGreyAndBlack) {
  // The hues are 30 degrees apart, so index 4 is 4 * 30 = 120 and index 11 is 330. The three
  // neutral colours follow at 12 to 14.
  auto p = colorpicker::default_presets();
  EXPECT_EQ(p[0], Color::hsv(0, 0.78, 0.92));
  EXPECT_EQ(p[4], Color::hsv(120, 0.78, 0.92));
  EXPECT_EQ(p[11], Color::hsv(330, 0.78, 0.92));
  EXPECT_EQ(p[12], Color::white());
  EXPECT_EQ(p[13], Color::rgb(0.6, 0.6, 0.62));
  EXPECT_EQ(p[14], Color::black());
  for (const auto& c : p) EXPECT_EQ(c.a, 1);
}

TEST_F(ColorPickers, PointsInTheDrawnPartsPickClampedValues) {
  const qiv_geometry::Size field{200, 100};
  // Saturation grows to the right, 50 / 200 = 0.25, and brightness falls downwards, 1 - 25 / 100 =
  // 0.75. Points outside the field are clamped to its edges, so a drag may leave it.
  EXPECT_EQ(colorpicker::shade_at(field, {50, 25}), std::make_pair(0.25, 0.75));
  EXPECT_EQ(colorpicker::shade_at(field, {-10, 300}), std::make_pair(0.0, 0.0));
  EXPECT_EQ(colorpicker::hue_at(field, {100, 5}), 180);
  EXPECT_EQ(colorpicker::hue_at(field, {500, 5}), 360);
  EXPECT_EQ(colorpicker::hue_at({0, 0}, {5, 5}), 0);  // no size yet
  // Swatches of 18 with gaps of 6 repeat every 24 points. At x = 30 the remainder after one step
  // is 6, inside swatch 1; at x = 20 the point is past the first 18 and hits the gap. Beyond the
  // fifteenth swatch, or below the row, there is no result.
  EXPECT_EQ(colorpicker::preset_at(15, 18, 6, {30, 9}), 1u);
  EXPECT_EQ(colorpicker::preset_at(15, 18, 6, {20, 9}), std::nullopt);  // in a gap
  EXPECT_EQ(colorpicker::preset_at(15, 18, 6, {15 * 24 + 1, 9}), std::nullopt);
  EXPECT_EQ(colorpicker::preset_at(15, 18, 6, {1, 19}), std::nullopt);
}

TEST_F(ColorPickers, TheComposedPickerDrawsItsPartsAndWritesWhatIsPicked) {
  mock->set_support(Cap::ColorPicker, Support::Unsupported);
  EXPECT_EQ(colorpicker::support(), Support::Emulated);
  auto colour = signal(Color::rgb(1, 0, 0));
  RNode node = build(color_picker(colour));
  layout();
  auto kids = children(node);
  ASSERT_EQ(kids.size(), 4u);  // field, hue strip, two rows of presets
  RNode field = kids[0], hue = kids[1], presets = kids[2];
  EXPECT_EQ(frame(field).size, (qiv_geometry::Size{220, 150}));
  auto by_id = [](std::string_view id) { return qiv_core::with_tree([&](qiv_core::TreeOps& t) { return t.find_by_id(id); }); };
  EXPECT_EQ(by_id("color_picker_shade"), field);
  EXPECT_EQ(by_id("color_picker_presets"), presets);
  // Reports the laid-out sizes to the parts by hand, since drawing and the mapping of taps both
  // depend on them. The field is then expected to be drawn for pure red: hue 0, full saturation
  // and brightness.
  for (RNode n : kids) emit(n, ev::Resized{frame(n).size});
  EXPECT_EQ(view(field)->drawing, colorpicker::shade_ops({220, 150}, {0, 1, 1}));

  // Brightness to 0 keeps the hue; the hue strip then moves it.
  emit(field, ev::Tap{{220, 150}});
  EXPECT_EQ(colour.get_untracked(), Color::rgb(0, 0, 0));
  // Halfway across and at the top edge gives saturation 0.5 and brightness 1. The hue cannot be
  // read from black, so it has to come from the picker's own state.
  emit(field, ev::Drag{{110, 0}, {0, 0}, qiv_spec::GesturePhase::Changed});
  EXPECT_EQ(colour.get_untracked(), Color::hsv(0, 0.5, 1));
  // A third of the strip's width is 360 / 3 = 120 degrees, and the saturation of 0.5 stays. Hex
  // strings are compared because the division can leave a tiny rounding difference.
  emit(hue, ev::Tap{{220.0 / 3, 7}});
  EXPECT_EQ(colour.get_untracked().to_hex_string(), Color::hsv(120, 0.5, 1).to_hex_string());
  qiv_reactive::flush_sync();
  EXPECT_EQ(view(field)->drawing, colorpicker::shade_ops({220, 150}, {120, 0.5, 1}));

  // A swatch; then a colour set from outside moves the picker.
  emit(presets, ev::Tap{{9, 9}});
  // The tap at (9, 9) is the middle of the first 18-point swatch.
  EXPECT_EQ(colour.get_untracked(), colorpicker::default_presets()[0]);
  colour.set(Color::rgb(0, 0, 1));
  qiv_reactive::flush_sync();
  EXPECT_EQ(view(field)->drawing, colorpicker::shade_ops({220, 150}, Color::rgb(0, 0, 1).to_hsv()));
}
}  // namespace colour_picker_tests
}  // namespace
}  // namespace qiv_pieces
