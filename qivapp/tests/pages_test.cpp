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

namespace {

using qiv_core::RNode;
using qiv_core::TreeOps;
using qiv_core::with_tree;

class Pages : public testing::Test {
 protected:
  void SetUp() override {
    qiv_localization::install(qivapp::res::catalog_source(), "en");
    mock = std::make_shared<qiv_toolkit_mock::Mock>();
    // Texts are measured by the mock from the records that carry them.
    mock->set_text_reader([](const qiv_spec::Props& p) -> std::optional<std::string> {
      if (auto* l = p.get<qiv_spec::props::LabelPatch>()) return l->text;
      if (auto* b = p.get<qiv_spec::props::ButtonPatch>()) return b->title;
      if (auto* f = p.get<qiv_spec::props::TextFieldPatch>()) return f->text;
      return std::nullopt;
    });
    auto owned = std::make_unique<qiv_toolkit_mock::MockTree>(mock);
    root = owned->open_window_root(qiv_spec::WindowOptions{}, false);
    owned->set_layout(root, std::make_shared<qiv_core::layout::FillThrough>());
    qiv_core::install_tree(std::move(owned));
    mock->set_event_sink([](qiv_spec::NodeId n, qiv_spec::Event e) { qiv_core::enqueue_event(n, std::move(e)); });
    scope.enter([&] {
      qiv_core::BuildCx cx(root);
      qivapp::root().build(cx);
    });
    settle();
  }
  void TearDown() override {
    scope.dispose();
    qiv_core::prepare_remount();
  }
  void settle() {
    qiv_reactive::flush_sync();
    qiv_core::pump_events();
    with_tree([&](TreeOps& t) {
      t.set_root_size(root, 1040, 860);
      t.layout_if_needed();
    });
  }
  std::optional<RNode> find(const std::string& id) {
    return with_tree([&](TreeOps& t) { return t.find_by_id(id); });
  }
  void tap(const std::string& id) {
    auto node = find(id);
    ASSERT_TRUE(node) << id;
    mock->emit(qiv_core::to_node_id(*node), qiv_spec::ev::Activate{});
    settle();
  }
  // Views that stand in for a kind the backend cannot show.
  std::vector<std::string> placeholders() {
    std::vector<std::string> out;
    std::function<void(RNode)> walk = [&](RNode n) {
      with_tree([&](TreeOps& t) {
        if (t.has_view(n))
          if (auto* v = mock->view(qiv_core::to_node_id(n)); v && v->placeholder) out.push_back(v->kind);
      });
      for (RNode c : with_tree([&](TreeOps& t) { return t.children_of(n); })) walk(c);
    };
    walk(root);
    return out;
  }

  std::shared_ptr<qiv_toolkit_mock::Mock> mock;
  RNode root;
  qiv_reactive::Scope scope = qiv_reactive::Scope::child();
};

TEST_F(Pages, EveryPageIsMadeOfRealPiecesAndCarriesItsElementIds) {
  struct PageCase {
    std::string route;
    std::vector<std::string> ids;
  };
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
      auto node = find(id);
      ASSERT_TRUE(node) << c.route << ": no " << id;
      auto frame = with_tree([&](TreeOps& t) { return t.node_frame(*node); });
      EXPECT_TRUE(frame && frame->size.width > 0) << c.route << ": " << id << " is not placed";
    }
    EXPECT_EQ(placeholders(), std::vector<std::string>{}) << c.route;
  }
  // The saved trip's page, after saving on Tokyo's page.
  ASSERT_TRUE(qiv_core::nav::navigate("city-1"));
  settle();
  tap("save_trip");
  EXPECT_EQ(qiv_core::nav::current_route(), "trip");
  for (const std::string id : {"saved_screen", "saved_photo", "saved_city", "saved_name", "saved_departure",
                               "saved_return", "saved_stay", "saved_travelers", "saved_interest", "saved_ticket",
                               "saved_trip_type", "edit_trip"})
    EXPECT_TRUE(find(id)) << id;
  EXPECT_EQ(placeholders(), std::vector<std::string>{});
}

}  // namespace
