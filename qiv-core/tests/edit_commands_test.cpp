// Edit, undo and search commands: cached action ids (kept across resets), handlers replaced
// while they run, and the search hosts of the focused window after the toolbar's search.
#include <gtest/gtest.h>

#include "qiv_core/tree/hooks.hpp"
#include "support/command_fixture.hpp"

namespace {

using namespace qiv_core;
using qiv_spec::EditCommandKind;

class EditCommands : public testing_support::CommandFixture {};

TEST_F(EditCommands, ActionIdsAreCachedAndRegisteredAgainAfterAReset) {
  const auto paste = edit_action_id(EditCommandKind::Paste);
  EXPECT_EQ(edit_action_id(EditCommandKind::Paste), paste);
  EXPECT_NE(edit_action_id(EditCommandKind::Cut), paste);
  const auto undo = undo_action_id(false);
  EXPECT_NE(undo_action_id(true), undo);
  // Without a handler the copy command runs and does nothing.
  EXPECT_TRUE(menu::dispatch_menu_action(edit_action_id(EditCommandKind::Copy)));
  std::vector<std::string> ran;
  set_edit_handler([&](EditCommandKind k) { ran.push_back("edit " + std::to_string(static_cast<int>(k))); });
  set_undo_handler([&](bool redo) { ran.push_back(redo ? "redo" : "undo"); });
  // A remount clears every action: the cached ids come back with their commands.
  remount_hooks().clear_app_menus();
  EXPECT_EQ(edit_action_id(EditCommandKind::Paste), paste);
  mock->emit(qiv_spec::NodeId::none(), qiv_spec::ev::Action{paste});
  mock->emit(qiv_spec::NodeId::none(), qiv_spec::ev::Action{undo});
  EXPECT_EQ(ran, (std::vector<std::string>{"edit 2", "undo"}));
  set_undo_handler(nullptr);
  EXPECT_FALSE(invoke_undo(false));
}

TEST_F(EditCommands, AHandlerReplacedWhileItRunsFinishesWithItself) {
  std::vector<std::string> ran;
  set_undo_handler([&](bool) {
    set_undo_handler([&](bool) { ran.push_back("second"); });
    ran.push_back("first");
  });
  EXPECT_TRUE(invoke_undo(false));
  EXPECT_TRUE(invoke_undo(true));
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
}

TEST_F(EditCommands, FindFocusesTheToolbarSearchElseTheLastHostOfTheFocusedWindow) {
  RNode a = add(root, "qiv.text_field"), b = add(root, "qiv.text_field");
  RNode other = with_tree([](TreeOps& t) { return t.open_window_root(qiv_spec::WindowOptions{}, false); });
  RNode c = add(other, "qiv.text_field");
  register_search_host(a);
  register_search_host(b);
  {
    windows::BuildingWindow building(other);
    register_search_host(c);  // another window's: ignored here
  }
  EXPECT_EQ(inline_search_host(), b);
  focus_search();
  EXPECT_TRUE(view(b).focused);
  unregister_search_host(root, b);
  focus_search();
  EXPECT_TRUE(view(a).focused);
  // A toolbar search of the window comes first.
  toolbar::register_contribution(
      "app", {toolbar::Item{{"find", "Find", {}, {}, qiv_spec::ToolbarSearch{}, 0, {}, true}, nullptr, {}, {}}});
  mock->clear_log();
  focus_search();
  EXPECT_EQ(mock->count("focus_toolbar_search"), 1u);
  EXPECT_EQ(mock->count("focus"), 0u);
}

}  // namespace
