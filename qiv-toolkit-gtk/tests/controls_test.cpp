// Native controls report user changes as events, and never the engine's own patches.
#include <gtest/gtest.h>

#include "support/harness.hpp"
#include "support/xinput.hpp"

namespace qiv_toolkit_gtk::testing {
namespace {

using qiv_spec::NodeId;
using qiv_spec::Props;
namespace ev = qiv_spec::ev;
namespace p = qiv_spec::props;

// Drives real GTK widgets from both sides and compares what reaches the event log. A test realizes
// a control with make, then changes the widget directly through GTK calls or signals to stand for
// the user, or through gtk->update to stand for the engine. The first must add events and the
// second must not, so many checks compare counts before and after a patch. The focus tests also
// need a shown window and pumping, because focus changes arrive through the main loop.
class GtkControls : public GtkTest {};

TEST_F(GtkControls, ASliderDragCommitsOnceOnRelease) {
  auto slider = make("qiv.slider", Props::of(p::SliderPatch{.value = 0.1, .min = 0.0, .max = 1.0}), 7);
  // While the pointer is held, value changes are reported but the commit waits for the release.
  slider_pointer(slider.get(), true);
  gtk_range_set_value(GTK_RANGE(slider.get()), 0.3);
  gtk_range_set_value(GTK_RANGE(slider.get()), 0.6);
  EXPECT_EQ(log->count<ev::ValueChanged>(), 2u);
  EXPECT_EQ(log->count<ev::ValueCommitted>(), 0u);
  slider_pointer(slider.get(), false);
  slider_pointer(slider.get(), false);  // a stray second release commits nothing
  ASSERT_EQ(log->count<ev::ValueCommitted>(), 1u);
  // The commit carries the last value of the drag, 0.6, and not the 0.3 passed on the way.
  EXPECT_DOUBLE_EQ(log->all<ev::ValueCommitted>()[0].value, 0.6);
  EXPECT_EQ(log->events.back().first, NodeId(7));
  // A keyboard step settles at once; the engine's own value change reports nothing.
  gtk_range_set_value(GTK_RANGE(slider.get()), 0.7);
  // No pointer is held now, so the single change to 0.7 brings its own commit and raises the count
  // from 1 to 2.
  EXPECT_EQ(log->count<ev::ValueCommitted>(), 2u);
  gtk->update(slider, "qiv.slider", Props::of(p::SliderPatch{.value = 0.2}), nullptr);
  // The three changes are 0.3, 0.6 and 0.7; neither the initial 0.1 nor the patched 0.2 adds one.
  EXPECT_EQ(log->count<ev::ValueChanged>(), 3u);
  EXPECT_DOUBLE_EQ(gtk_range_get_value(GTK_RANGE(slider.get())), 0.2);
}

TEST_F(GtkControls, ReturnSubmitsWithoutLosingFocusAndTabbingAwayReportsIt) {
  auto box = make("qiv.container", {}, 1);
  auto field = make("qiv.text_field", Props::of(p::TextFieldPatch{.text = "hi"}), 2);
  auto other = make("qiv.text_field", {}, 3);
  auto root = show(box, qiv_geometry::Rect::from_xywh(0, 0, 300, 200));
  gtk->insert(box, field, 0);
  gtk->insert(box, other, 1);
  gtk->set_frame(field, qiv_geometry::Rect::from_xywh(0, 0, 200, 30), nullptr);
  gtk->set_frame(other, qiv_geometry::Rect::from_xywh(0, 40, 200, 30), nullptr);
  // The field inserted last is awaited, so that the window is up before focus is requested.
  pump_gtk_until([&] { return gtk_widget_get_mapped(other.get()); });
  gtk->focus(field, "qiv.text_field", true);
  ASSERT_TRUE(pump_gtk_until([&] { return log->count<ev::FocusChanged>() >= 1; }));
  EXPECT_TRUE(log->all<ev::FocusChanged>().back().focused);
  // Clearing drops the events from gaining focus, so the counts below start with the Return.
  log->events.clear();

  g_signal_emit_by_name(field.get(), "activate");
  // Pumping before the zero check gives a late focus change the chance to show up; without it the
  // check could pass too early.
  settle_gtk();
  EXPECT_EQ(log->count<ev::Submit>(), 1u);
  EXPECT_EQ(log->count<ev::FocusChanged>(), 0u);

  gtk->focus(other, "qiv.text_field", true);
  // Moving focus makes two events, a loss on the old field and a gain on the new one, with the
  // loss first. They are picked by type below because the log still holds the Submit.
  ASSERT_TRUE(pump_gtk_until([&] { return log->count<ev::FocusChanged>() >= 2; }));
  EXPECT_EQ(log->events[0].first, NodeId(2));
  EXPECT_FALSE(log->all<ev::FocusChanged>()[0].focused);
}

TEST_F(GtkControls, AReturnKeyPressSubmitsWithoutLosingFocus) {
  if (!xinput::available()) GTEST_SKIP() << "no XTest on this display";
  auto box = make("qiv.container", {}, 1);
  auto field = make("qiv.text_field", Props::of(p::TextFieldPatch{.text = "hi"}), 2);
  show(box, qiv_geometry::Rect::from_xywh(0, 0, 300, 200));
  gtk->insert(box, field, 0);
  gtk->set_frame(field, qiv_geometry::Rect::from_xywh(0, 0, 200, 30), nullptr);
  pump_gtk_until([&] { return gtk_widget_get_mapped(field.get()); });
  // Synthetic keys go to whichever X window has keyboard focus, so the window needs it as well as
  // the field inside it.
  xinput::focus_window(field.get());
  gtk->focus(field, "qiv.text_field", true);
  ASSERT_TRUE(pump_gtk_until([&] { return log->count<ev::FocusChanged>() >= 1; }));
  log->events.clear();

  xinput::type_key(GDK_KEY_Return);
  ASSERT_TRUE(pump_gtk_until([&] { return log->count<ev::Submit>() == 1; }));
  // The wait above ends at the first Submit. Pumping on and counting again would catch a second
  // Submit or a focus loss that follows it.
  settle_gtk();
  EXPECT_EQ(log->events.front().first, NodeId(2));
  EXPECT_EQ(log->count<ev::FocusChanged>(), 0u);
  EXPECT_EQ(log->count<ev::Submit>(), 1u);
}

TEST_F(GtkControls, TypingReportsTheWholeTextAndPatchesDoNot) {
  auto field = make("qiv.text_field", Props::of(p::TextFieldPatch{.text = "a", .placeholder = "Name"}), 4);
  EXPECT_EQ(log->count<ev::TextChanged>(), 0u);
  int at = 0;
  // Inserting at position 0 puts the new text in front, giving "bca"; the length -1 means the
  // string is null-terminated. The event must carry this whole text, not just the inserted part.
  gtk_editable_insert_text(GTK_EDITABLE(field.get()), "bc", -1, &at);
  // One insertion may raise more than one report, so the number is kept as a baseline for the
  // patch instead of being fixed at 1.
  std::size_t reported = log->count<ev::TextChanged>();
  ASSERT_GE(reported, 1u);
  EXPECT_EQ(log->all<ev::TextChanged>().back().text, "bca");
  gtk->update(field, "qiv.text_field", Props::of(p::TextFieldPatch{.text = "xyz"}), nullptr);
  EXPECT_EQ(log->count<ev::TextChanged>(), reported);
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(field.get())), "xyz");
}

TEST_F(GtkControls, TogglesReportUserFlipsOnly) {
  auto sw = make("qiv.toggle", Props::of(p::TogglePatch{.on = true}), 5);
  // Style 1 makes the handle itself a check button, whereas the toggle without a style wraps a
  // switch in a box.
  auto check = make("qiv.toggle", Props::of(p::TogglePatch{.on = false, .style = std::uint8_t{1}}), 6);
  GtkWidget* flip = state_of(sw.get())->inner;  // the switch inside its titled box
  ASSERT_TRUE(GTK_IS_SWITCH(flip));
  EXPECT_TRUE(GTK_IS_CHECK_BUTTON(check.get()));
  EXPECT_TRUE(log->events.empty());
  gtk_switch_set_active(GTK_SWITCH(flip), FALSE);
  gtk_check_button_set_active(GTK_CHECK_BUTTON(check.get()), TRUE);
  auto toggled = log->all<ev::Toggled>();
  ASSERT_EQ(toggled.size(), 2u);
  EXPECT_FALSE(toggled[0].on);
  EXPECT_TRUE(toggled[1].on);
  // The user has just turned this switch off, so the patch really flips the widget, and the
  // silence is not merely due to an unchanged value.
  gtk->update(sw, "qiv.toggle", Props::of(p::TogglePatch{.on = true}), nullptr);
  EXPECT_EQ(log->count<ev::Toggled>(), 2u);
}

TEST_F(GtkControls, ASelectableButtonKeepsTheEnginesState) {
  auto button = make("qiv.button", Props::of(p::ButtonPatch{.title = "Bold", .selectable = true, .selected = false}), 8);
  ASSERT_TRUE(GTK_IS_TOGGLE_BUTTON(button.get()));
  g_signal_emit_by_name(button.get(), "clicked");
  EXPECT_EQ(log->count<ev::Activate>(), 1u);
  // GTK flips a toggle button by itself on a click. The backend has to undo that, because selected
  // changes only when the engine patches it.
  EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button.get())));
  gtk->update(button, "qiv.button", Props::of(p::ButtonPatch{.selected = true}), nullptr);
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button.get())));
  EXPECT_EQ(log->count<ev::Activate>(), 1u);
}

TEST_F(GtkControls, LabelsCarryTheirRunsAsPangoAttributes) {
  std::string text = "plain bold link";
  auto label = make("qiv.label",
                    Props::of(p::LabelPatch{.text = text,
                                            .runs = std::vector<p::LabelRun>{{.start = 6, .end = 10, .bold = true},
                                                                             {.start = 11, .end = 15, .link = "https://x.test"}}}),
                    9);
  PangoAttrList* attrs = gtk_label_get_attributes(GTK_LABEL(label.get()));
  ASSERT_NE(attrs, nullptr);
  PangoAttrIterator* it = pango_attr_list_get_iterator(attrs);
  bool bold = false, underline = false;
  // The iterator starts on the first range, so the body runs before the first advance. Ranges
  // split wherever attributes change, here around bytes 6 to 10 ("bold") and 11 to 15 ("link"); a
  // run applied to a wider or shifted range leaves its flag false.
  do {
    int start = 0, end = 0;
    pango_attr_iterator_range(it, &start, &end);
    if (auto* w = pango_attr_iterator_get(it, PANGO_ATTR_WEIGHT))
      bold |= start == 6 && end == 10 && reinterpret_cast<PangoAttrInt*>(w)->value == PANGO_WEIGHT_BOLD;
    if (pango_attr_iterator_get(it, PANGO_ATTR_UNDERLINE)) underline |= start == 11 && end == 15;
  } while (pango_attr_iterator_next(it));
  // The iterator belongs to the caller and must be destroyed, while the attribute list stays owned
  // by the label.
  pango_attr_iterator_destroy(it);
  EXPECT_TRUE(bold);
  EXPECT_TRUE(underline);
}

TEST_F(GtkControls, RightToLeftMirrorsLeadingAndTrailing) {
  auto label = make("qiv.label", Props::of(p::LabelPatch{.text = "مرحبا بالعالم", .alignment = p::TextAlign::Leading}), 10);
  auto field = make("qiv.text_field", Props::of(p::TextFieldPatch{.alignment = p::TextAlign::Trailing}), 11);
  EXPECT_EQ(gtk_label_get_justify(GTK_LABEL(label.get())), GTK_JUSTIFY_LEFT);
  gtk->set_layout_direction(label, "qiv.label", true);
  gtk->set_layout_direction(field, "qiv.text_field", true);
  EXPECT_EQ(gtk_widget_get_direction(label.get()), GTK_TEXT_DIR_RTL);
  EXPECT_EQ(gtk_label_get_justify(GTK_LABEL(label.get())), GTK_JUSTIFY_RIGHT);
  EXPECT_EQ(gtk_widget_get_direction(field.get()), GTK_TEXT_DIR_RTL);
  // Switching back must restore left, so Leading has to be kept as the alignment and resolved
  // again for each direction.
  gtk->set_layout_direction(label, "qiv.label", false);
  EXPECT_EQ(gtk_label_get_justify(GTK_LABEL(label.get())), GTK_JUSTIFY_LEFT);
}

}  // namespace
}  // namespace qiv_toolkit_gtk::testing
