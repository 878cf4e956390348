// Status items on the mock backend: keep-running with the first and last item and without a
// status host, forgetting a replaced menu's ids, changes held while a menu is open, progress.
#include <gtest/gtest.h>

#include <cmath>

#include "support/command_fixture.hpp"

namespace {

using namespace qiv_core;
using qiv_spec::StatusItemSpec;
namespace st = qiv_core::status;
using C = qiv_spec::ev::Control;

StatusItemSpec item(std::string id, std::string title, std::vector<std::uint64_t> actions = {}) {
  StatusItemSpec s;
  s.id = std::move(id);
  s.title = std::move(title);
  for (auto a : actions) s.menu.push_back(qiv_spec::MenuItem::item("x", a));
  return s;
}

class StatusItems : public testing_support::CommandFixture {
 protected:
  void report(std::string_view name, std::string value) {
    mock->emit(qiv_spec::NodeId::none(), C{std::move(value), std::string(name), 0});
  }
};

TEST_F(StatusItems, AutomaticKeepRunningFollowsTheItemsAHostShows) {
  st::boot_sync();
  EXPECT_EQ(mock->keep_running(), false);
  st::set_status_item(item("a", "A"));
  EXPECT_EQ(mock->keep_running(), true);
  st::set_status_item(item("b", "B"));
  st::remove_status_item("a");
  EXPECT_EQ(mock->keep_running(), true);
  st::remove_status_item("b");
  EXPECT_EQ(mock->keep_running(), false);
  EXPECT_EQ(mock->count("set_keep_running"), 3u);  // told only when it changes
  // No status host: an item nobody can reach does not keep a windowless application alive.
  mock->set_support(qiv_spec::Cap::StatusItem, qiv_spec::Support::Unsupported);
  st::set_status_item(item("c", "C"));
  EXPECT_EQ(mock->keep_running(), false);
  mock->set_support(qiv_spec::Cap::StatusItem, qiv_spec::Support::Native);
  report(C::kStatusHosts, "1");  // a host appears
  EXPECT_EQ(mock->keep_running(), true);
  // The policy overrides; the window registry reads it.
  st::set_keep_running(2);
  EXPECT_EQ(mock->keep_running(), false);
  EXPECT_EQ(windows::hooks().keep_running_policy(), 2);
  st::set_keep_running(1);
  st::remove_status_item("c");
  EXPECT_EQ(mock->keep_running(), true);
  st::remove_status_item("unknown");  // nothing happens
}

TEST_F(StatusItems, ReplacingOrRemovingAnItemForgetsItsMenusIds) {
  auto a1 = menu::register_menu_action([] {}), a2 = menu::register_menu_action([] {}),
       a3 = menu::register_menu_action([] {});
  st::set_status_item(item("tray", "T", {a1, a2}));
  st::set_status_item(item("tray", "T", {a2, a3}));
  EXPECT_FALSE(menu::has_action(a1));
  EXPECT_TRUE(menu::has_action(a2));
  EXPECT_EQ(st::action_ids(), (std::vector<std::uint64_t>{a2, a3}));
  st::remove_status_item("tray");
  EXPECT_FALSE(menu::has_action(a2));
  EXPECT_FALSE(menu::has_action(a3));
}

TEST_F(StatusItems, ChangesWaitWhileTheMenuIsOpen) {
  st::set_status_item(item("tray", "Idle"));
  report(C::kStatusMenuOpened, "tray");
  EXPECT_TRUE(st::is_tracking("tray"));
  st::set_status_item(item("tray", "Busy"));
  EXPECT_EQ(mock->status_items().at(0).title, "Idle");
  report(C::kStatusMenuClosed, "tray");
  EXPECT_EQ(mock->status_items().at(0).title, "Busy");
  // A host that goes ends the tracking and applies what waited.
  report(C::kStatusMenuOpened, "tray");
  st::set_status_item(item("tray", "Done"));
  report(C::kStatusHosts, "0");
  EXPECT_FALSE(st::is_tracking("tray"));
  EXPECT_EQ(mock->status_items().at(0).title, "Done");
  // Tokens are per tracking: a stale one ends nothing.
  auto token = st::begin_menu_tracking("tray");
  st::end_menu_tracking("tray", token + 1);
  EXPECT_TRUE(st::is_tracking("tray"));
  st::remove_status_item("tray");  // tracking ends with the item
  EXPECT_FALSE(st::is_tracking("tray"));
  EXPECT_EQ(st::begin_menu_tracking("tray"), 0u);
}

TEST_F(StatusItems, ProgressIgnoresNaNAndClampsTheRest) {
  struct Case {
    std::optional<double> value;
    std::optional<double> shown;
  };
  const Case cases[] = {{0.25, 0.25}, {INFINITY, 1.0}, {-INFINITY, 0.0}, {1.5, 1.0}, {std::nullopt, std::nullopt}};
  for (const auto& c : cases) {
    st::set_app_progress(c.value);
    EXPECT_EQ(mock->app_progress(), c.shown);
  }
  st::set_app_progress(0.5);
  st::set_app_progress(NAN);
  EXPECT_EQ(mock->app_progress(), 0.5);
  EXPECT_EQ(warnings("application progress is not a number").size(), 1u);
}

}  // namespace
