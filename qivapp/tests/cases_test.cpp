// Runs Qiv Travel's in-process cases (cases/cases.cpp) on the mock backend through the
// automation protocol's run_tests, the mock's clock and display frames moved by hand between
// polls. A second run launches the localization in Arabic to lay the planner out right to left.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "qiv/localization.hpp"
#include "qiv/test_host.hpp"
#include "qiv_async/executor.hpp"
#include "qiv_core/ambient/ambient.hpp"
#include "qiv_core/build/build_cx.hpp"
#include "qiv_core/layout/wrapper_layouts.hpp"
#include "qiv_core/lifecycle/posters.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_localization/catalog.hpp"
#include "qiv_reactive/runtime.hpp"
#include "qiv_reactive/scope.hpp"
#include "qiv_script/conformance.hpp"
#include "qiv_script/server.hpp"
#include "qiv_spec/patches.hpp"
#include "qiv_toolkit_mock/tree.hpp"
#include "qivapp/app.hpp"
#include "qivapp/res/str.hpp"
#include "support/mock_window.hpp"

namespace {

using qiv_script_protocol::Step;

class PlannerCases : public qivapp::testing::MockWindow {
 protected:
  void SetUp() override {
    MockWindow::SetUp();
    std::weak_ptr<qiv_toolkit_mock::Mock> weak = mock;
    qiv_core::lifecycle::install_posters(
        [weak](qiv_reactive::PostedTask t) {
          if (auto m = weak.lock()) m->post(std::move(t));
        },
        [weak](std::uint32_t ms, qiv_reactive::PostedTask t) {
          if (auto m = weak.lock()) m->post_delayed(ms, std::move(t));
        });
    // As a launch does: writes made outside a batch are flushed on the next turn.
    qiv_core::lifecycle::install_flush_scheduler();
    qiv_async::resume_tasks_after_remount();
    qiv_async::install_task_spawner();
  }
  void TearDown() override {
    qiv_script::conformance::testing::reset();
    qiv_async::shutdown_tasks();
    qiv_core::lifecycle::clear_posters();
    MockWindow::TearDown();
    qiv_localization::set_locale("en-US");
  }
  // The planner inside the test host, as the application's test build shows it.
  void build() {
    scope.enter([&] {
      qiv_core::BuildCx cx(root);
      cx.build(qiv::test_host([] { return qivapp::root(); }));
    });
    layout();
  }
  // Polls run_tests until the report comes, 100 ms of mock time (six display frames) apart.
  nlohmann::json run(std::vector<std::string> filter) {
    Step::RunTests step{std::move(filter), qiv_script_protocol::ShotPolicy::Never, std::nullopt, 30.0};
    auto reply = qiv_script::step(Step{step});
    for (int polls = 0; !reply.ok && reply.retryable && polls < 20000; ++polls) {
      for (int f = 0; f < 6; ++f) {
        mock->advance(16);
        mock->tick();
      }
      qiv_core::with_tree([](qiv_core::TreeOps& t) { t.layout_if_needed(); });
      reply = qiv_script::step(Step{step});
    }
    EXPECT_TRUE(reply.ok) << reply.error.value_or("");
    return reply.data ? nlohmann::json::parse(reply.data->text) : nlohmann::json();
  }
};

TEST_F(PlannerCases, EveryCasePassesOnTheMock) {
  build();
  auto report = run({"qivapp_*"});
  ASSERT_TRUE(report.contains("tests"));
  std::size_t ran = 0;
  for (const auto& t : report["tests"]) {
    const std::string name = t["name"];
    if (name == "qivapp_arabic_lays_out_right_to_left") {
      EXPECT_EQ(t["verdict"], "skip") << "an English launch";
      continue;
    }
    ++ran;
    EXPECT_EQ(t["verdict"], "pass") << name << ": " << t["message"].dump();
  }
  EXPECT_GE(ran, 12u);
}

TEST_F(PlannerCases, AnArabicLaunchLaysThePlannerOutRightToLeft) {
  setenv("QIV_LOCALE", "ar", 1);
  qiv::localized(qivapp::res::catalog_source(), "en")();
  unsetenv("QIV_LOCALE");
  ASSERT_TRUE(qiv_core::is_rtl());
  build();
  auto report = run({"qivapp_arabic_lays_out_right_to_left"});
  ASSERT_EQ(report["tests"].size(), 1u);
  EXPECT_EQ(report["tests"][0]["verdict"], "pass") << report["tests"][0]["message"].dump();
  qiv_core::set_layout_direction(false);
}

}  // namespace
