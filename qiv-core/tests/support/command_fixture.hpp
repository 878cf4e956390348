/*
 * Extends the tree fixture for tests of commands, whose registrations live outside the tree and
 * would otherwise leak from one test into the next. Setup builds the tree first, then resets
 * windows, hooks and tables, and adopts the root as the initial window once they are clean.
 * Teardown empties them again before the tree goes.
 */
#pragma once
// A mock tree with its primary window registered and the menu, toolbar, status and edit
// machinery installed; every table starts empty and is emptied again afterwards.

#include "qiv_core/edit_commands.hpp"
#include "qiv_core/menu/actions.hpp"
#include "qiv_core/menu/menu.hpp"
#include "qiv_core/shortcuts/shortcuts.hpp"
#include "qiv_core/status/status.hpp"
#include "qiv_core/toolbar/toolbar.hpp"
#include "qiv_core/windows/windows.hpp"
#include "qiv_process/testing/log_lines.hpp"
#include "support/tree_fixture.hpp"

namespace qiv_core::testing_support {

class CommandFixture : public TreeFixture {
 protected:
  void SetUp() override {
    TreeFixture::SetUp();
    windows::reset_windows();
    windows::hooks() = {};
    menu::install_menu_hooks();
    clear_tables();
    windows::set_launch_options(qiv_spec::WindowOptions{});
    windows::adopt_initial_window(root, qiv_reactive::Scope::create_child(qiv_reactive::Scope::root()));
    qiv_process::testing::capture_log();
  }
  void TearDown() override {
    clear_tables();
    windows::reset_windows();
    windows::hooks() = {};
    TreeFixture::TearDown();
  }
  // Runs at both ends of a test: leftovers from elsewhere cannot reach it, and handlers, which may
  // capture a test's locals, do not outlive it.
  static void clear_tables() {
    toolbar::reset_toolbars();
    toolbar::hooks() = {};
    menu::reset_menus();
    status::reset_status();
    shortcuts::reset_shortcuts();
    shortcuts::declare_static({});
    shortcuts::set_shortcut_handler(nullptr);
    set_edit_handler(nullptr);
    set_undo_handler(nullptr);
    reset_search_hosts();
  }
  std::vector<std::string> warnings(std::string_view needle) {
    return qiv_process::testing::LineCapture::get().lines_with(needle);
  }
};

}  // namespace qiv_core::testing_support
