// The renderers of the text area, the picker and the input extension kinds: what they show,
// what the user's changes report, and that the engine's changes report nothing.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>

#include "renderers.hpp"
#include "qiv_spec/placeholder.hpp"
#include "support/harness.hpp"
#include "support/xinput.hpp"

namespace qiv_toolkit_gtk::testing {
namespace {

using qiv_spec::NodeId;
using qiv_spec::Props;
namespace ev = qiv_spec::ev;
namespace p = qiv_spec::props;

// Tests play two roles here: make and gtk->update act as the engine and must add nothing to log,
// while calls made straight on a GTK widget, or real X input, act as the user and must be
// reported.
class GtkInputs : public GtkTest {
 protected:
  // The handle holds the outer widget, such as the text area's scrolled window; the part that
  // takes the text, a text view or an entry, is kept in its state.
  GtkWidget* inner(Gtk::Handle& h) { return state_of(h.get())->inner; }
  // Shows `view` in a window holding the keyboard focus, ready for real keys.
  bool focus_real(Gtk::Handle& view, qiv_geometry::Rect frame) {
    // False means nothing was shown or focused, so callers must skip the test or drive the widget
    // directly.
    if (!xinput::available()) return false;
    show(view, frame);
    // Comes after show, since only a widget already in a window can lead to one that takes the
    // focus.
    xinput::focus_window(view.get());
    return true;
  }
};

// The label in the text view's overlay.
GtkWidget* placeholder_of(GtkWidget* widget) {
  // Depth first: a child's whole subtree is searched before its next sibling, and the first label
  // found wins. Null means there is no label at any depth.
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
    if (GTK_IS_LABEL(c)) return c;
    if (GtkWidget* below = placeholder_of(c)) return below;
  }
  return nullptr;
}

TEST_F(GtkInputs, ATextAreaShowsItsPlaceholderOnlyWhileEmptyAndReportsTheWholeText) {
  auto area = make("qiv.text_area", Props::of(p::TextAreaPatch{.text = "notes", .placeholder = "Write here"}), 5);
  GtkWidget* view = inner(area);
  ASSERT_TRUE(GTK_IS_TEXT_VIEW(view));
  EXPECT_FALSE(gtk_scrolled_window_get_has_frame(GTK_SCROLLED_WINDOW(area.get())));
  GtkWidget* hint = placeholder_of(view);
  ASSERT_NE(hint, nullptr);
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(hint)), "Write here");
  // The label stays in the widget tree while hidden, which is why it could be found although the
  // text is "notes".
  EXPECT_FALSE(gtk_widget_get_visible(hint));
  EXPECT_EQ(log->count<ev::TextChanged>(), 0u);  // the engine's text reports nothing
  // Writing to the buffer bypasses gtk->update, so it counts as the user's edit and must report
  // the whole new text, here the empty string.
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), "", 0);  // the user deletes it all
  EXPECT_TRUE(gtk_widget_get_visible(hint));
  ASSERT_EQ(log->count<ev::TextChanged>(), 1u);
  EXPECT_EQ(log->all<ev::TextChanged>()[0].text, "");
  // The count stays at 1 after this update, and the hint hides again because the text is no longer
  // empty.
  gtk->update(area, "qiv.text_area", Props::of(p::TextAreaPatch{.text = "a\nb"}), nullptr);
  EXPECT_FALSE(gtk_widget_get_visible(hint));
  EXPECT_EQ(log->count<ev::TextChanged>(), 1u);
  EXPECT_EQ(gtk->read_native(area).value, "a\nb");
}

TEST_F(GtkInputs, ReturnSubmitsAndShiftReturnInsertsANewline) {
  auto area = make("qiv.text_area", Props::of(p::TextAreaPatch{.text = "ab", .submit_on_return = true}), 5);
  if (!focus_real(area, qiv_geometry::Rect::from_xywh(0, 0, 300, 120))) GTEST_SKIP() << "no XTest on this display";
  gtk_widget_grab_focus(inner(area));
  settle_gtk();
  // Shift+Return goes first, while no Submit has been logged, so a count of 0 proves that it did
  // not submit. The expected "ab\n" also needs the caret to be at the end; at the start it would
  // give "\nab".
  xinput::type_key(GDK_KEY_Return, {GDK_KEY_Shift_L});
  // Synthetic keys come back through the X server and the main loop, so the result has to be
  // waited for.
  ASSERT_TRUE(pump_gtk_until([&] { return log->count<ev::TextChanged>() >= 1; }));
  EXPECT_EQ(log->count<ev::Submit>(), 0u);
  EXPECT_EQ(log->all<ev::TextChanged>().back().text, "ab\n");
  xinput::type_key(GDK_KEY_Return);
  ASSERT_TRUE(pump_gtk_until([&] { return log->count<ev::Submit>() == 1; }));
  // Gives a stray newline time to arrive before the check; if Return also reached the text view,
  // the last report would be "ab\n\n".
  settle_gtk();
  EXPECT_EQ(log->all<ev::TextChanged>().back().text, "ab\n");  // consumed: no second newline
}

TEST_F(GtkInputs, AMenuPickerKeepsItsSelectionWhenItsTitlesChangeLanguage) {
  auto picker = make("qiv.picker", Props::of(p::PickerPatch{.titles = std::vector<std::string>{"English", "French", "German"},
                                                            .selected = 2, .separators = std::vector<std::uint64_t>{1}}), 3);
  ASSERT_TRUE(GTK_IS_DROP_DOWN(picker.get()));
  // The separator at 1 takes up no position of its own: selected 2 is still drop-down position 2,
  // "German".
  EXPECT_EQ(gtk_drop_down_get_selected(GTK_DROP_DOWN(picker.get())), 2u);
  // This patch carries titles only. Replacing them must neither move the selection nor report a
  // choice, so index 2 now reads "Allemand".
  gtk->update(picker, "qiv.picker", Props::of(p::PickerPatch{.titles = std::vector<std::string>{"Anglais", "Français", "Allemand"}}), nullptr);
  EXPECT_EQ(gtk_drop_down_get_selected(GTK_DROP_DOWN(picker.get())), 2u);
  EXPECT_EQ(log->count<ev::Selected>(), 0u);
  EXPECT_EQ(gtk->read_native(picker).title, "Allemand");
  // Three titles make 0 to 2 the valid indexes; 9 must leave the drop-down on 2, not without a
  // selection.
  gtk->update(picker, "qiv.picker", Props::of(p::PickerPatch{.selected = 9}), nullptr);  // past the options
  EXPECT_EQ(gtk_drop_down_get_selected(GTK_DROP_DOWN(picker.get())), 2u);
  gtk_drop_down_set_selected(GTK_DROP_DOWN(picker.get()), 0);  // the user's choice
  // Exactly one report also shows that the out-of-range update before it was silent.
  ASSERT_EQ(log->count<ev::Selected>(), 1u);
  EXPECT_EQ(log->all<ev::Selected>()[0].index, 0u);
}

TEST_F(GtkInputs, ChoosingTheSecondSegmentSendsSelectedOne) {
  auto picker = make("qiv.picker", Props::of(p::PickerPatch{.titles = std::vector<std::string>{"Economy", "Business"},
                                                            .selected = 0, .style = p::PickerStyle::Segmented}), 3);
  // Segments are children in title order, so the last of two has index 1. It starts inactive,
  // which makes activating it a real change.
  GtkWidget* second = gtk_widget_get_last_child(picker.get());
  ASSERT_TRUE(GTK_IS_TOGGLE_BUTTON(second));
  EXPECT_TRUE(gtk_widget_has_css_class(picker.get(), "linked"));
  if (focus_real(picker, qiv_geometry::Rect::from_xywh(0, 0, 240, 34))) {
    settle_gtk();
    // Coordinates are relative to the button, so half its width and height is its centre. They
    // need the size that settling the layout provides.
    xinput::click(second, gtk_widget_get_width(second) / 2.0, gtk_widget_get_height(second) / 2.0);
    ASSERT_TRUE(pump_gtk_until([&] { return log->count<ev::Selected>() == 1; }));
  } else {
    // Without real input, activating the toggle directly must lead to the same single report.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(second), TRUE);
  }
  ASSERT_EQ(log->count<ev::Selected>(), 1u);
  EXPECT_EQ(log->all<ev::Selected>()[0].index, 1u);
  // Radio buttons report the same way, and the engine's selection reports nothing.
  auto radio = make("qiv.picker", Props::of(p::PickerPatch{.titles = std::vector<std::string>{"A", "B", "C"},
                                                           .selected = 1, .style = p::PickerStyle::Radio}), 4);
  GtkWidget* third = gtk_widget_get_last_child(radio.get());
  ASSERT_TRUE(GTK_IS_CHECK_BUTTON(third));
  // The log is shared with the segmented picker above, so the expected count of 1 is that picker's
  // report; moving this one from 1 to 0 adds none.
  gtk->update(radio, "qiv.picker", Props::of(p::PickerPatch{.selected = 0}), nullptr);
  EXPECT_EQ(log->count<ev::Selected>(), 1u);
  gtk_check_button_set_active(GTK_CHECK_BUTTON(third), TRUE);
  EXPECT_EQ(log->all<ev::Selected>().back().index, 2u);
}

TEST_F(GtkInputs, PropsOfAnotherTypeShowThePlaceholder) {
  // The kind is right but the patch belongs to a text field. The result is a label naming the
  // kind, and the kind is recorded in the list read below.
  auto wrong = make("qiv.picker", Props::of(p::TextFieldPatch{.text = "x"}), 3);
  ASSERT_TRUE(GTK_IS_LABEL(wrong.get()));
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(wrong.get())), "⟨qiv.picker⟩");
  auto seen = qiv_spec::placeholder::seen();
  EXPECT_NE(std::find(seen.begin(), seen.end(), "qiv.picker"), seen.end());
}

TEST_F(GtkInputs, PickingRedInTheColourWellSendsItsDisplayForm) {
  auto well = make("qiv.piece.colorpicker", Props::of(p::ColorWellPatch{.color = qiv_geometry::Color{0, 0, 1, 1}, .alpha = true,
                                                                        .title = "Tint"}), 6);
  // GTK has deprecated the colour button and chooser calls, so the warnings are silenced for this
  // block only.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  ASSERT_TRUE(GTK_IS_COLOR_BUTTON(well.get()));
  EXPECT_TRUE(gtk_color_chooser_get_use_alpha(GTK_COLOR_CHOOSER(well.get())));
  EXPECT_STREQ(gtk_color_button_get_title(GTK_COLOR_BUTTON(well.get())), "Tint");
  // The text form is four components separated by spaces in their shortest form: 1 rather than
  // 1.0, and 0.2 rather than the longer digits a float shows when widened to double.
  for (auto [rgba, text] : {std::pair{GdkRGBA{1, 0, 0, 1}, "1 0 0 1"}, std::pair{GdkRGBA{0.2f, 0.5f, 0.1f, 0.3f}, "0.2 0.5 0.1 0.3"}}) {
    gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(well.get()), &rgba);
    // Setting the colour from code does not emit color-set, which GTK keeps for the user's choice,
    // so the signal is raised by hand.
    g_signal_emit_by_name(well.get(), "color-set");
    auto reports = log->all<ev::Control>();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().name, "colorpicker:value");
    EXPECT_EQ(reports.back().value, text);
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
  auto size = gtk->measure(well, "qiv.piece.colorpicker", {});
  // Only lower bounds, since the theme may make the button larger.
  EXPECT_GE(size.width, 44);
  EXPECT_GE(size.height, 24);
}

// A comma-decimal C locale for LC_NUMERIC, compiled into a temporary directory (none is
// installed here); empty when it cannot be made.
std::string comma_locale() {
  // Runs once per process; the result is kept, even an empty one after a failure.
  static const std::string name = [] {
    auto dir = std::filesystem::temp_directory_path() / "qiv-gtk-test-locales";
    std::filesystem::create_directories(dir);
    std::string cmd = "localedef -i de_DE -f UTF-8 " + (dir / "de_DE.UTF-8").string() + " >/dev/null 2>&1";
    // localedef can exit with an error status after mere warnings and still write the locale, so
    // it has failed only if the output is absent too.
    if (std::system(cmd.c_str()) != 0 && !std::filesystem::exists(dir / "de_DE.UTF-8")) return std::string();
    // Must be set before setlocale is called, because the C library looks there for the compiled
    // locale.
    setenv("LOCPATH", dir.c_str(), 1);
    return std::string("de_DE.UTF-8");
  }();
  return name;
}

TEST_F(GtkInputs, AStepperWritesAndReadsPointDecimalsUnderACommaLocale) {
  std::string locale = comma_locale();
  // setlocale returns null when the locale cannot be loaded, and LC_NUMERIC is then unchanged.
  if (locale.empty() || !std::setlocale(LC_NUMERIC, locale.c_str())) GTEST_SKIP() << "no comma-decimal locale";
  // Resets the process-wide locale even when an ASSERT leaves the test early, so later tests do
  // not inherit decimal commas.
  struct Restore {
    ~Restore() { std::setlocale(LC_NUMERIC, "C"); }
  } restore;
  auto spin = make("qiv.piece.stepper", Props::of(p::StepperPatch{.value = 2.5, .min = 0.0, .max = 10.0, .step = 0.5,
                                                                  .decimals = 1u}), 8);
  ASSERT_TRUE(GTK_IS_SPIN_BUTTON(spin.get()));
  // Plain C formatting under this locale would give "2,5".
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(spin.get())), "2.5");
  EXPECT_EQ(log->count<ev::ValueChanged>(), 0u);
  gtk_editable_set_text(GTK_EDITABLE(spin.get()), "3.5");  // typed
  // The spin button's inner text widget emits activate, not the spin button itself, hence the
  // delegate. Parsing by the locale would stop at the point and commit 3 instead of 3.5.
  g_signal_emit_by_name(gtk_editable_get_delegate(GTK_EDITABLE(spin.get())), "activate");  // Return
  auto committed = log->all<ev::ValueCommitted>();
  ASSERT_EQ(committed.size(), 1u);
  EXPECT_DOUBLE_EQ(committed[0].value, 3.5);
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(spin.get())), "3.5");
  // An increment of 0 makes GTK use the configured step: 3.5 + 0.5 = 4.0. One decimal keeps the
  // trailing zero in the text.
  gtk_spin_button_spin(GTK_SPIN_BUTTON(spin.get()), GTK_SPIN_STEP_FORWARD, 0);  // the up arrow
  EXPECT_DOUBLE_EQ(log->all<ev::ValueChanged>().back().value, 4.0);
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(spin.get())), "4.0");
}

TEST_F(GtkInputs, ADateButtonShowsTheEnginesTextAndReportsTheChosenDayAsIso) {
  using qiv_spec::controls::datetime::QivDate;
  // An invalid date is clamped before it reaches GDateTime.
  auto date = make("qiv.piece.datepicker", Props::of(p::DatePatch{.date = QivDate{2024, 2, 31}, .text = "29 February 2024"}), 9);
  ASSERT_TRUE(GTK_IS_MENU_BUTTON(date.get()));
  EXPECT_STREQ(gtk_menu_button_get_label(GTK_MENU_BUTTON(date.get())), "29 February 2024");
  // 2024 is a leap year, so day 31 of February becomes 29. The label is not derived from this; it
  // shows the engine's text as given.
  EXPECT_EQ(gtk->read_native(date).value, "2024-02-29");
  EXPECT_EQ(log->count<ev::Control>(), 0u);
  // Each part is brought into range: year 0 becomes 1, month 13 becomes 12 and day 0 becomes 1,
  // with the year padded to four digits.
  gtk->update(date, "qiv.piece.datepicker", Props::of(p::DatePatch{.date = QivDate{0, 13, 0}}), nullptr);
  EXPECT_EQ(gtk->read_native(date).value, "0001-12-01");
  GtkWidget* calendar = gtk_popover_get_child(gtk_menu_button_get_popover(GTK_MENU_BUTTON(date.get())));
  GDateTime* day = g_date_time_new_utc(2025, 3, 14, 0, 0, 0);
  // Year, month and day all change here, yet only one report may follow.
  gtk_calendar_select_day(GTK_CALENDAR(calendar), day);  // as a click on a day does
  g_date_time_unref(day);
  auto reports = log->all<ev::Control>();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].name, "datepicker:value");
  EXPECT_EQ(reports[0].value, "2025-03-14");
}

TEST_F(GtkInputs, AComboBoxOffersItsSuggestionsAndReportsTypedText) {
  auto combo = make("qiv.piece.combobox", Props::of(p::ComboPatch{.text = "Par", .suggestions = std::vector<std::string>{"Paris", "Tokyo"},
                                                                  .placeholder = "City"}), 10);
  GtkWidget* entry = inner(combo);
  ASSERT_TRUE(GTK_IS_ENTRY(entry));
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(entry)), "Par");
  EXPECT_EQ(log->count<ev::TextChanged>(), 0u);
  // Index 1 is "Tokyo". Only the last report is checked, so the number of changes sent while the
  // entry's text is replaced is left open.
  gtk_combo_box_set_active(GTK_COMBO_BOX(combo.get()), 1);  // the user picks a suggestion
  ASSERT_FALSE(log->all<ev::TextChanged>().empty());
  EXPECT_EQ(log->all<ev::TextChanged>().back().text, "Tokyo");
  // The patch has no text and the new list lacks "Tokyo", but what the user chose must stay in the
  // entry.
  gtk->update(combo, "qiv.piece.combobox", Props::of(p::ComboPatch{.suggestions = std::vector<std::string>{"Rome"}}), nullptr);
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(entry)), "Tokyo");  // new suggestions keep the text
}

}  // namespace
}  // namespace qiv_toolkit_gtk::testing
