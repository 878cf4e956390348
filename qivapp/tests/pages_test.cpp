// Every page on the mock backend: built from real pieces (no placeholder view anywhere), with
// every element id automation and the test cases rely on, each placed in the window.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qiv_core/build/build_cx.hpp"
#include "qiv_core/layout/wrapper_layouts.hpp"
#include "qiv_core/nav/nav.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_localization/catalog.hpp"
#include "qiv_reactive/runtime.hpp"
#include "qiv_reactive/scope.hpp"
#include "qiv_spec/patches.hpp"
#include "qiv_toolkit_mock/tree.hpp"
#include "qivapp/app.hpp"
#include "qivapp/res/str.hpp"
#include "support/mock_window.hpp"

namespace {

using qiv_core::RNode;
using qiv_core::TreeOps;
using qiv_core::with_tree;

// Each test starts with the whole planner already built, settled and laid out.
class Pages : public qivapp::testing::MockWindow {
 protected:
  void SetUp() override {
    // The base class has to go first: it installs the catalogs and the tree and sets the root that
    // the build below needs. Building inside the scope lets the base TearDown dispose of
    // everything created here.
    MockWindow::SetUp();
    scope.enter([&] {
      qiv_core::BuildCx cx(root);
      qivapp::root().build(cx);
    });
    settle();
  }
  // Flushes reactive changes, delivers queued events and then lays out, so that frames are read
  // from an up-to-date tree. The mock's event sink only queues events, so a tap has no effect
  // before pump_events() runs.
  void settle() {
    qiv_reactive::flush_sync();
    qiv_core::pump_events();
    layout();
  }
  std::optional<RNode> find(const std::string& id) {
    return with_tree([&](TreeOps& t) { return t.find_by_id(id); });
  }
  void tap(const std::string& id) {
    // A failed ASSERT leaves only this helper, not the test that called it, so the checks after a
    // missing button still run.
    auto node = find(id);
    ASSERT_TRUE(node) << id;
    mock->emit(qiv_core::to_node_id(*node), qiv_spec::ev::Activate{});
    settle();
  }
  // Views that stand in for a kind the backend cannot show.
  std::vector<std::string> placeholders() {
    std::vector<std::string> out;
    // A std::function, because the walk calls itself. Nodes without a view of their own are passed
    // over, but their children are still visited.
    std::function<void(RNode)> walk = [&](RNode n) {
      with_tree([&](TreeOps& t) {
        if (t.has_view(n))
          if (auto* v = mock->view(qiv_core::to_node_id(n)); v && v->placeholder) out.push_back(v->kind);
      });
      // The list of children is fetched first and the recursion happens after with_tree has
      // returned, so tree accesses are not nested.
      for (RNode c : with_tree([&](TreeOps& t) { return t.children_of(n); })) walk(c);
    };
    walk(root);
    return out;
  }
};

TEST_F(Pages, EveryPageIsMadeOfRealPiecesAndCarriesItsElementIds) {
  struct PageCase {
    std::string route;
    std::vector<std::string> ids;
  };
  // The routes are page keys. No trip is saved yet when "trip" is visited, so the invitation is
  // showing and only the id shared by both branches is listed.
  const std::vector<PageCase> cases = {
      {"discover",
       {"city_sidebar", "home_screen", "home_photo", "open_trip", "open_settings", "map_world", "map_zoom_in",
        "map_zoom_out", "destination_map"}},
      {"city-1",
       {"travel_screen", "city_map", "destination_photo", "trip_title", "city_tagline", "departure_date",
        "stay_slider", "stay_length", "travelers_stepper", "ticket_picker", "interest_picker",
        "round_trip_toggle", "trip_name", "save_trip"}},
      {"trip", {"saved_screen"}},
      {"settings", {"language_picker", "theme_toggle"}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(qiv_core::nav::navigate(c.route)) << c.route;
    settle();
    for (const auto& id : c.ids) {
      // The ASSERT must come before the frame lookup, which dereferences the node. Only the width
      // is tested for being placed, not the height.
      auto node = find(id);
      ASSERT_TRUE(node) << c.route << ": no " << id;
      auto frame = with_tree([&](TreeOps& t) { return t.node_frame(*node); });
      EXPECT_TRUE(frame && frame->size.width > 0) << c.route << ": " << id << " is not placed";
    }
    // Comparing with an empty list, instead of calling empty(), makes a failure print the kinds
    // that have no real view.
    EXPECT_EQ(placeholders(), std::vector<std::string>{}) << c.route;
  }
  // The saved trip's page, after saving on Tokyo's page.
  ASSERT_TRUE(qiv_core::nav::navigate("city-1"));
  settle();
  // Saving also moves to the trip page, which the route check confirms without another navigate().
  tap("save_trip");
  EXPECT_EQ(qiv_core::nav::current_route(), "trip");
  // saved_return is in the list because a new draft is a round trip; a one-way draft would build
  // the page without it. saved_name is there although no name was typed, since the hint then takes
  // its place.
  for (const std::string id : {"saved_screen", "saved_photo", "saved_city", "saved_name", "saved_departure",
                               "saved_return", "saved_stay", "saved_travelers", "saved_interest", "saved_ticket",
                               "saved_trip_type", "edit_trip"})
    EXPECT_TRUE(find(id)) << id;
  EXPECT_EQ(placeholders(), std::vector<std::string>{});
}

}  // namespace
