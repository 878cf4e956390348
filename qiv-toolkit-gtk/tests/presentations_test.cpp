// Alerts, prompts and file choosers: how they are shown, and that each ends with exactly one
// Presented, also when it is dismissed, hidden or destroyed with its window.
#include <gtest/gtest.h>

#include "support/harness.hpp"

namespace qiv_toolkit_gtk::testing {
namespace {

using qiv_spec::NodeId;
using qiv_spec::PresentResult;
using qiv_spec::PresentSpec;
namespace ev = qiv_spec::ev;

// Drives alerts, prompts and file choosers through the toolkit and checks how each one ends. SetUp
// opens a window under node 900, and the tests present dialogs on it under ids of their own. They
// find the live GTK object for an id in the toolkit's dialog table, end it by a response, a
// dismissal or the closing of its window, and let settle_gtk run before they count the Presented
// events in the log.
class GtkPresentations : public GtkTest {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    if (!gtk) return;
    window = gtk->open_window(NodeId(900), {}, false);
    settle_gtk();
  }
  // Gives null once the id has left the table, so the tests use it both to reach an open dialog
  // and to prove that an ended one was forgotten.
  GObject* shown(std::uint64_t id) {
    auto& dialogs = GtkAccess::state(*gtk).dialogs;
    auto it = dialogs.find(id);
    return it == dialogs.end() ? nullptr : it->second;
  }
  std::vector<ev::Presented> answers() { return log->all<ev::Presented>(); }
  GtkWidget* parent_window() { return gtk_widget_get_ancestor(window.get(), GTK_TYPE_WINDOW); }
  // The labels of the dialog's buttons, in order.
  static std::vector<std::string> buttons(GtkWidget* dialog) {
    std::vector<std::string> out;
    // Probes responses 0 to 7, so a label's place in the result follows its response number.
    // Buttons with negative responses, such as GTK's own cancel code, are not listed.
    for (int r = 0; r < 8; ++r)
      if (GtkWidget* b = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), r))
        out.emplace_back(gtk_button_get_label(GTK_BUTTON(b)));
    return out;
  }
  Gtk::Handle window;
};

TEST_F(GtkPresentations, AnAlertIsAModalDialogOfItsWindowAnsweringItsButtonIndexOnce) {
  gtk->present(NodeId(900), 7, {PresentSpec::Alert{"Delete the trip?", "It cannot be undone.", {"Keep", "Delete"}}});
  GObject* object = shown(7);
  ASSERT_TRUE(GTK_IS_MESSAGE_DIALOG(object));
  GtkWindow* dialog = GTK_WINDOW(object);
  EXPECT_TRUE(gtk_window_get_modal(dialog));
  EXPECT_EQ(GTK_WIDGET(gtk_window_get_transient_for(dialog)), parent_window());
  // GTK then destroys the dialog together with its parent, so it cannot outlive the window it
  // belongs to.
  EXPECT_TRUE(gtk_window_get_destroy_with_parent(dialog));
  EXPECT_EQ(buttons(GTK_WIDGET(dialog)), (std::vector<std::string>{"Keep", "Delete"}));
  // Response 1 is the index of "Delete" in {"Keep", "Delete"}, hence the Button{1} expected below.
  gtk_dialog_response(GTK_DIALOG(dialog), 1);
  gtk->dismiss(NodeId(900), 7);  // after the answer: nothing more
  settle_gtk();
  ASSERT_EQ(answers().size(), 1u);
  EXPECT_EQ(answers()[0].id, 7u);
  EXPECT_EQ(answers()[0].result, (PresentResult{PresentResult::Button{1}}));
  EXPECT_EQ(shown(7), nullptr);
}

TEST_F(GtkPresentations, EscapeDismissalAndTheWindowClosingEachAnswerNone) {
  // Escape closes a dialog with a negative response.
  gtk->present(NodeId(900), 1, {PresentSpec::Alert{"A", "", {"Cancel", "OK"}}});
  ASSERT_NE(shown(1), nullptr);
  gtk_window_close(GTK_WINDOW(shown(1)));
  // The engine dismisses the second.
  gtk->present(NodeId(900), 2, {PresentSpec::Alert{"B", "", {}}});
  // An alert given no buttons still gets one, so the user can close it.
  EXPECT_EQ(buttons(GTK_WIDGET(shown(2))), (std::vector<std::string>{"OK"}));
  gtk->dismiss(NodeId(900), 2);
  // The third goes with its window; so does a chooser.
  gtk->present(NodeId(900), 3, {PresentSpec::Prompt{"Name", "", "Trip"}});
  gtk->present(NodeId(900), 4, {PresentSpec::OpenPanel{"Open", false, {"json"}}});
  // Both must be open before the window closes, or the count below would not test that path.
  ASSERT_NE(shown(3), nullptr);
  ASSERT_NE(shown(4), nullptr);
  gtk->close_window(NodeId(900));
  settle_gtk();
  // Answers are counted by id because their order does not matter here: a repeated answer would
  // show as 2, a lost one as an absent key.
  std::map<std::uint64_t, int> count;
  for (const auto& a : answers()) {
    ++count[a.id];
    EXPECT_EQ(a.result, PresentResult{}) << a.id;
  }
  EXPECT_EQ(count, (std::map<std::uint64_t, int>{{1, 1}, {2, 1}, {3, 1}, {4, 1}}));
  EXPECT_TRUE(GtkAccess::state(*gtk).dialogs.empty());
}

TEST_F(GtkPresentations, APromptOffersTheCatalogButtonsAndAnswersItsText) {
  gtk->present(NodeId(900), 5, {PresentSpec::Prompt{"Trip name", "", "Kyoto"}});
  GtkWidget* dialog = GTK_WIDGET(shown(5));
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(buttons(dialog), (std::vector<std::string>{"Cancel", "OK"}));
  // The entry is found by position, as the last child of the message area; a widget appended after
  // it would break this lookup.
  GtkWidget* entry = gtk_widget_get_last_child(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog)));
  ASSERT_TRUE(GTK_IS_ENTRY(entry));
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(entry)), "Kyoto");
  gtk_editable_set_text(GTK_EDITABLE(entry), "Kyoto in spring");
  // Return in the text answers the default: OK.
  EXPECT_EQ(gtk_window_get_default_widget(GTK_WINDOW(dialog)), gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), 1));
  EXPECT_TRUE(gtk_entry_get_activates_default(GTK_ENTRY(entry)));
  // OK is button 1, after Cancel at 0. A prompt answers with the edited text instead of the
  // button's index.
  gtk_dialog_response(GTK_DIALOG(dialog), 1);
  settle_gtk();
  ASSERT_EQ(answers().size(), 1u);
  EXPECT_EQ(answers()[0].result, (PresentResult{PresentResult::Text{"Kyoto in spring"}}));
}

TEST_F(GtkPresentations, AHiddenChooserAnswersNoneAndAnAcceptedOneItsFiles) {
  gtk->present(NodeId(900), 8, {PresentSpec::SavePanel{"trip.json", "/tmp/staged"}});
  // A native chooser is a GObject but not a widget, which is why the table is read as GObject
  // pointers.
  ASSERT_TRUE(GTK_IS_FILE_CHOOSER_NATIVE(shown(8)));
  EXPECT_STREQ(gtk_file_chooser_native_get_accept_label(GTK_FILE_CHOOSER_NATIVE(shown(8))), "Save");
  gtk->dismiss(NodeId(900), 8);
  settle_gtk();
  ASSERT_EQ(answers().size(), 1u);
  EXPECT_EQ(answers()[0].result, PresentResult{});
  EXPECT_EQ(shown(8), nullptr);

  gtk->present(NodeId(900), 9, {PresentSpec::OpenPanel{"Open", true, {}}});
  auto* chooser = shown(9);
  ASSERT_NE(chooser, nullptr);
  GFile* file = g_file_new_for_path("/tmp");
  gtk_file_chooser_set_file(GTK_FILE_CHOOSER(chooser), file, nullptr);
  // The chooser does not take over the caller's reference, so it is released here.
  g_object_unref(file);
  // Nobody can press the button in a test, so the signal is emitted by hand with the response an
  // accepted chooser sends.
  g_signal_emit_by_name(chooser, "response", GTK_RESPONSE_ACCEPT);
  settle_gtk();
  // The log still holds the answer of the dismissed chooser, so this one is at index 1.
  ASSERT_EQ(answers().size(), 2u);
  EXPECT_EQ(answers()[1].id, 9u);
  EXPECT_TRUE(std::holds_alternative<PresentResult::Paths>(answers()[1].result.value));
  EXPECT_EQ(shown(9), nullptr);
}

}  // namespace
}  // namespace qiv_toolkit_gtk::testing
