// Window toolbars on GTK: the row comes and goes, search typing and Return, states the engine
// sets are not echoed, segments, the overflow menu, search focus, and the settling window.
#include <gtest/gtest.h>

#include "support/harness.hpp"

namespace qiv_toolkit_gtk::testing {
namespace {

using qiv_spec::NodeId;
using qiv_spec::ToolbarChange;
using qiv_spec::ToolbarItem;
using qiv_spec::ToolbarOp;
using qiv_spec::ToolbarPatch;
using qiv_spec::ToolbarValue;
namespace ev = qiv_spec::ev;

// Edits and updates a window's toolbar as the engine would, then checks the GTK widgets and the
// events that were logged. Items are built with their id as label, and their widgets are found
// again by that id as widget name. The fixture opens its window under node 900, and its helpers
// read that window's record afresh at each call, so a test opens the window before it uses them.
// Results that come with layout or an idle are waited for by running the main loop; the others are
// checked right after the call.
ToolbarItem item(std::string id, qiv_spec::ToolbarItemKind kind = qiv_spec::ToolbarButton{}, std::uint64_t action = 0) {
  ToolbarItem i;
  i.id = std::move(id);
  i.label = i.id;
  i.kind = std::move(kind);
  i.action = action;
  return i;
}

std::vector<ToolbarOp> inserts(std::vector<ToolbarItem> items) {
  std::vector<ToolbarOp> ops;
  // Indices count up from 0, so ops applied in order keep the list's order: {a, b} becomes a at 0,
  // then b at 1.
  for (std::size_t i = 0; i < items.size(); ++i) ops.push_back({ToolbarOp::Insert{i, std::move(items[i])}});
  return ops;
}

// A widget under `root` with the name, depth first.
GtkWidget* named(GtkWidget* root, std::string_view name) {
  // Taking null lets a caller pass row() straight in when there is no row.
  if (!root) return nullptr;
  if (const char* n = gtk_widget_get_name(root); n && name == n) return root;
  for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c))
    if (GtkWidget* found = named(c, name)) return found;
  return nullptr;
}

class GtkToolbar : public GtkTest {
 protected:
  Gtk::Handle open(qiv_spec::WindowOptions options = {}) {
    // Just the width of the caller's options counts; the height is 300 in each test.
    options.size = {options.size.width, 300};
    view_ = make("qiv.container");
    return show(view_, qiv_geometry::Rect::from_xywh(0, 0, 100, 100), options);
  }
  GtkWidget* window() { return gtk->window_record(NodeId(900))->window; }
  GtkWidget* row() {
    GtkWidget* box = gtk->window_record(NodeId(900))->box;
    GtkWidget* first = gtk_widget_get_first_child(box);
    // Without a toolbar the box's first child is something else, so the CSS class decides, not the
    // position.
    return first && gtk_widget_has_css_class(first, "toolbar") ? first : nullptr;
  }
  std::vector<ev::ToolbarInput> inputs() {
    std::vector<ev::ToolbarInput> out;
    for (const auto& [node, e] : log->events)
      if (const auto* t = e.get<ev::ToolbarInput>()) {
        // Checked here so that each test reading its inputs also checks which node they were sent
        // for.
        EXPECT_EQ(node, NodeId(900));  // named by the window's root
        out.push_back(*t);
      }
    return out;
  }
  Gtk::Handle view_;
};

TEST_F(GtkToolbar, TheRowComesWithTheFirstItemAndGoesWithTheLast) {
  Gtk::Handle root = open();
  // At least one resize must be logged before back() is called on the list, which would be
  // undefined on an empty one.
  ASSERT_TRUE(pump_gtk_until([&] { return log->count<ev::WindowResized>() >= 1; }));
  const double full = log->all<ev::WindowResized>().back().size.height;
  EXPECT_EQ(row(), nullptr);
  ASSERT_TRUE(gtk->edit_toolbar(root, inserts({item("a"), item("b")})));
  // Has to be read before the main loop runs again, since the settling ends with time.
  EXPECT_FALSE(gtk->ui_idle());  // settling for a moment after the edit
  ASSERT_NE(row(), nullptr);
  EXPECT_STREQ(gtk_widget_get_name(row()), "qiv.toolbar.0");
  // The shown window keeps its size; the content gives the row its height.
  ASSERT_TRUE(pump_gtk_until([&] { return log->all<ev::WindowResized>().back().size.height < full; }));
  ASSERT_TRUE(pump_gtk_until([&] { return gtk->ui_idle(); }));
  // Both removals go in one edit, and the row is expected to be gone when the call returns, with
  // no main loop run between.
  ASSERT_TRUE(gtk->edit_toolbar(root, {{ToolbarOp::Remove{"a"}}, {ToolbarOp::Remove{"b"}}}));
  EXPECT_EQ(row(), nullptr);
  ASSERT_TRUE(pump_gtk_until([&] { return log->all<ev::WindowResized>().back().size.height == full; }));
  ASSERT_TRUE(gtk->edit_toolbar(root, inserts({item("c")})));
  // The number went from 0 to 1: a row that comes back is a new one with a new name, so a name is
  // not reused within the window.
  EXPECT_STREQ(gtk_widget_get_name(row()), "qiv.toolbar.1");
  // A root in no window takes no edit.
  Gtk::Handle loose = make("qiv.container");
  EXPECT_FALSE(gtk->edit_toolbar(loose, inserts({item("x")})));
}

TEST_F(GtkToolbar, TypingAndReturnSendWhatChangedThenTheSubmission) {
  Gtk::Handle root = open();
  gtk->edit_toolbar(root, inserts({item("find", qiv_spec::ToolbarSearch{"", "City", {}})}));
  GtkWidget* entry = named(row(), "find");
  ASSERT_TRUE(entry && GTK_IS_SEARCH_ENTRY(entry));
  EXPECT_TRUE(gtk->focus_toolbar_search(root));
  GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window()));
  // The keyboard focus of a search entry sits on the text widget inside it, so a descendant counts
  // as well.
  EXPECT_TRUE(focus && (focus == entry || gtk_widget_is_ancestor(focus, entry)));
  auto type = [&](const char* text) {
    // Position -1 appends at the end. GTK writes the new position back into the variable, so it
    // starts over for each call.
    int at = -1;
    gtk_editable_insert_text(GTK_EDITABLE(entry), text, -1, &at);
  };
  type("a");
  type("b");
  g_signal_emit_by_name(entry, "activate");
  auto got = inputs();
  // No main loop runs between typing and this check, so each change must be reported at once and
  // not after the search entry's own delay. Return adds a submission but no third text change.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].value, ToolbarValue::text_changed("a"));
  EXPECT_EQ(got[1].value, ToolbarValue::text_changed("ab"));
  EXPECT_EQ(got[2].value, ToolbarValue::text_submitted("ab"));
  // The engine's text goes in quietly, and is then the last text sent.
  log->events.clear();
  gtk->update_toolbar(root, {"find", {{ToolbarChange::SearchText{"lyon"}}}});
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(entry)), "lyon");
  g_signal_emit_by_name(entry, "activate");
  got = inputs();
  // A single event shows two things: setting "lyon" sent nothing, and Return found no unsent
  // change to report before the submission.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].value, ToolbarValue::text_submitted("lyon"));
}

TEST_F(GtkToolbar, StatesTheEngineSetsAreNotEchoed) {
  Gtk::Handle root = open();
  // The toggle starts off, and the selected index 2 is one past the segments 0 and 1.
  gtk->edit_toolbar(root, inserts({item("pin", qiv_spec::ToolbarToggle{false}),
                                   item("mode", qiv_spec::ToolbarSegmented{{{"A", {}}, {"B", {}}}, 2})}));
  GtkWidget* pin = named(row(), "pin");
  GtkWidget* mode = named(row(), "mode");
  ASSERT_TRUE(pin && mode);
  auto segment = [&](int i) {
    // Steps i siblings on from the first segment, so i must be 0 or 1 here.
    GtkWidget* b = gtk_widget_get_first_child(mode);
    while (i-- > 0) b = gtk_widget_get_next_sibling(b);
    return b;
  };
  // An index past the end selects nothing; each segment is 44 × 24 at least.
  EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(segment(0))));
  EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(segment(1))));
  int w = 0, h = 0;
  // This reads the requested minimum, not the allocated size, so no layout has to be waited for.
  gtk_widget_get_size_request(segment(0), &w, &h);
  EXPECT_EQ(w, 44);
  EXPECT_EQ(h, 24);
  gtk->update_toolbar(root, {"pin", {{ToolbarChange::ToggleState{true}}}});
  gtk->update_toolbar(root, {"mode", {{ToolbarChange::SelectedSegment{1}}, {ToolbarChange::Enabled{false}}}});
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(pin)));
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(segment(1))));
  EXPECT_FALSE(gtk_widget_get_sensitive(mode));
  EXPECT_TRUE(inputs().empty());
  // Undoes the Enabled{false} above on the widget itself, so that the click below comes to an
  // enabled control.
  gtk_widget_set_sensitive(mode, TRUE);
  g_signal_emit_by_name(pin, "clicked");
  g_signal_emit_by_name(segment(0), "clicked");
  auto got = inputs();
  // The toggle was set on, so its click reports false. Segment 1 was selected, so clicking 0 also
  // switches 1 off, and that must send no event of its own.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (ev::ToolbarInput{"pin", ToolbarValue::toggle(false)}));
  EXPECT_EQ(got[1], (ev::ToolbarInput{"mode", ToolbarValue::segment(0)}));
}

TEST_F(GtkToolbar, ANarrowRowHidesItsLastItemsBehindAMenuThatSendsTheSameAction) {
  qiv_spec::WindowOptions options;
  options.size = {220, 300};
  Gtk::Handle root = open(options);
  std::vector<ToolbarItem> items;
  // Actions run from 100 to 107, so the last button, number 7, carries 107.
  for (int i = 0; i < 8; ++i) items.push_back(item("Button number " + std::to_string(i), qiv_spec::ToolbarButton{}, 100 + i));
  gtk->edit_toolbar(root, inserts(items));
  GtkWidget* last = named(row(), "Button number 7");
  // The width is tested first because child visibility tells nothing before the row has been laid
  // out. Hidden items stay children of the row, which is why they can still be found by name.
  ASSERT_TRUE(pump_gtk_until([&] { return gtk_widget_get_width(row()) > 0 && !gtk_widget_get_child_visible(last); }));
  EXPECT_TRUE(gtk_widget_get_child_visible(named(row(), "Button number 0")));
  // The menu is rebuilt in an idle; its last entry is the last item, and does what it does.
  settle_gtk();
  g_signal_emit_by_name(last, "clicked");
  std::size_t hidden = 0;
  for (int i = 0; i < 8; ++i) hidden += !gtk_widget_get_child_visible(named(row(), "Button number " + std::to_string(i)));
  ASSERT_GT(hidden, 0u);
  // Menu actions are numbered from 0 among the hidden items alone: with five hidden, buttons 3 to
  // 7, the last is "toolbar.item-4".
  std::string action = "toolbar.item-" + std::to_string(hidden - 1);
  EXPECT_TRUE(gtk_widget_activate_action(row(), action.c_str(), nullptr));
  auto actions = log->all<ev::Action>();
  // One action came from the button's own click and one from the menu entry, and both must carry
  // the same id.
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(actions[0].id, 107u);
  EXPECT_EQ(actions[1].id, 107u);
}

}  // namespace
}  // namespace qiv_toolkit_gtk::testing
