/*
 * Tests the conformance runner by letting it run small cases registered in this same binary. The
 * exec_ cases are built to pass, fail, sleep or be skipped, and the tests select them by name
 * through the steps Tests and RunTests. Time is the mock's clock, so a run moves on only as a test
 * advances it and polls again. The fixture installs a host that puts the active case's page into
 * the tree. The last tests check the Drive calls and the registry without that fixture.
 */
#include <gtest/gtest.h>

#include "qiv_async/block_on.hpp"
#include "qiv_async/executor.hpp"
#include "qiv_core/conformance.hpp"
#include "qiv_core/lifecycle/posters.hpp"
#include "qiv_script/conformance.hpp"
#include "qiv_script/messages.hpp"
#include "support/page.hpp"

namespace qiv_script::testing {
namespace {

namespace cc = qiv_core::conformance;
using cc::Case;
using cc::Drive;
using qiv_async::Task;

// Cases of this binary (all start with "exec_").
const cc::RegisterTest passes{"qiv_script::tests::exec_taps_count", [] {
  return Case()
      .gui()
      .proves("qiv.button")
      .build_page([] { return qiv_core::AnyPiece(qiv_pieces::button("Go").id("go")); })
      .run_body([](Drive& d) -> Task<void> {
        co_await d.tap("go");
        co_await d.assert_visible("go");
      });
}};
// No page is built, so the tap finds nothing. The tests use the resulting error text and the
// screenshot taken on failure.
const cc::RegisterTest fails{"qiv_script::tests::exec_fails_to_find", [] {
  return Case().gui().run_body([](Drive& d) -> Task<void> { co_await d.tap("absent"); });
}};
// The final check always fails, so its message shows that the body ran through the 10 s pause, as
// opposed to being cut off by a timeout.
const cc::RegisterTest sleeps{"qiv_script::tests::exec_sleeps_long", [] {
  return Case().run_body([](Drive& d) -> Task<void> {
    co_await d.pause(10);
    Drive::check(false, "reached the end");
  });
}};
// Should the runner start the body despite the missing capability, the check would turn the
// expected skip into a failure.
const cc::RegisterTest skipped{"qiv_script::tests::exec_needs_snapshots", [] {
  return Case().require(qiv_spec::Cap::Snapshot).run_body([](Drive&) -> Task<void> {
    Drive::check(false, "should not run");
    co_return;
  });
}};
// The page does build a leaf of this kind, but the toolkit has no renderer for it, which has to
// end in a skip and not a failure.
const cc::RegisterTest unrendered{"qiv_script::tests::exec_proves_an_unknown_kind", [] {
  return Case().proves("qiv.piece.nothing_draws_this").build_page([] {
    return qiv_core::AnyPiece(qiv_core::piece_fn([](qiv_core::BuildCx& cx) {
      return cx.leaf("qiv.piece.nothing_draws_this", {});
    }));
  });
}};

// Wires the mock toolkit, the task spawner and a page host together, so that run_tests can work
// through whole cases inside one test.
class Conformance : public PageFixture {
 protected:
  void SetUp() override {
    // Goes first, since the lines below use the mock that the base fixture provides.
    PageFixture::SetUp();
    post_to(mock);
    // TearDown shuts the tasks down, and the tests share one process, so each set-up has to allow
    // them again.
    qiv_async::resume_tasks_after_remount();
    qiv_async::install_task_spawner();
    // The host shows a case's page in place of the fixture's page.
    cc::set_host([this](const Case* active) {
      // Takes the previous page down first: its scope is disposed of, then its nodes leave the
      // tree. Without this, pages of successive cases would pile up under root.
      if (shown) {
        shown->dispose();
        qiv_core::with_tree([&](qiv_core::TreeOps& t) { t.remove_subtree(*page_node); });
        shown.reset();
      }
      // No active case, or one without a page, leaves nothing shown.
      if (!active || !active->page()) return;
      shown = qiv_reactive::Scope::child();
      shown->enter([&] {
        qiv_core::BuildCx cx(root);
        page_node = cx.build(active->page()());
      });
      // Lays the new page out at once, before the case's body gets to act on it.
      qiv_core::with_tree([&](qiv_core::TreeOps& t) { t.layout_if_needed(); });
    });
  }
  void TearDown() override {
    conformance::testing::reset();
    // The host captures this fixture, so it must be gone before the fixture is destroyed.
    cc::set_host(nullptr);
    qiv_async::shutdown_tasks();
    qiv_core::lifecycle::clear_posters();
    PageFixture::TearDown();
  }

  // Polls run_tests as the waiting loop would, the mock's clock moving 100 ms between polls.
  nlohmann::json run_all(Step::RunTests step) {
    Reply r = run(step);
    // The bound of 1000 polls at 100 ms allows 100 s of mock time. A run that never ends then
    // fails the check below instead of looping forever.
    for (int polls = 0; !r.ok && r.retryable && polls < 1000; ++polls) {
      EXPECT_EQ(r.error, std::string(messages::kTestsRunning));
      mock->advance(100);
      r = run(step);
    }
    EXPECT_TRUE(r.ok) << r.error.value_or("");
    return r.data ? nlohmann::json::parse(r.data->text) : nlohmann::json();
  }

  // The result points into report, so callers keep the report in a variable while they use it.
  const nlohmann::json& outcome(const nlohmann::json& report, std::string_view name) {
    for (const auto& t : report["tests"])
      if (t["name"] == name) return t;
    // Static, so that the reference returned for a missing name stays valid.
    static const nlohmann::json none;
    ADD_FAILURE() << "no outcome for " << name;
    return none;
  }

  std::optional<qiv_reactive::Scope> shown;
  std::optional<qiv_core::RNode> page_node;
};

TEST(ConformanceFilter, StarsMatchRunsOfCharacters) {
  struct Case {
    std::vector<std::string> filter;
    const char* name;
    bool selected;
  };
  // A pattern has to cover the whole name: "nav*" rejects "list_nav", while "*nav*" accepts it. An
  // empty filter selects everything, one matching pattern out of several is enough, and a star may
  // stand for no characters, as "*" against "" shows.
  const Case cases[] = {
      {{"nav*"}, "nav_back_works", true}, {{"nav*"}, "list_nav", false},   {{"*nav*"}, "list_nav", true},
      {{"*nav*"}, "nav_back_works", true}, {{"list_nav"}, "list_nav", true}, {{"list_nav"}, "list_navs", false},
      {{}, "anything", true},              {{"*_works"}, "nav_back_works", true}, {{"n*k*s"}, "nav_back_works", true},
      {{"n*x*s"}, "nav_back_works", false}, {{"a", "nav*"}, "nav_x", true}, {{"*"}, "", true},
  };
  for (const auto& c : cases) EXPECT_EQ(conformance::matches(c.filter, c.name), c.selected) << c.name;
}

TEST_F(Conformance, ListingNamesKindsProvesAndRequirements) {
  Reply r = run(Step::Tests{});
  ASSERT_TRUE(r.ok);
  auto list = nlohmann::json::parse(r.data->text);
  bool taps = false, snapshots = false, from_library = false;
  for (const auto& c : list) {
    // Names are listed without their path: the case was registered as
    // qiv_script::tests::exec_taps_count.
    if (c["name"] == "exec_taps_count") {
      taps = true;
      EXPECT_EQ(c["kind"], "gui");
      EXPECT_EQ(c["proves"], nlohmann::json::array({"kind:qiv.button"}));
    }
    if (c["name"] == "exec_needs_snapshots") {
      snapshots = true;
      EXPECT_EQ(c["requires"], nlohmann::json::array({"Snapshot"}));
    }
    // Registered in a static library linked whole into this binary.
    if (c["name"] == "static_library_case") from_library = true;
  }
  EXPECT_TRUE(taps && snapshots && from_library);
}

TEST_F(Conformance, RunReportsVerdictsReasonsAndShots) {
  // Set before the run, so that the case requiring Snapshot is skipped with the reason checked
  // below.
  mock->set_support(qiv_spec::Cap::Snapshot, qiv_spec::Support::Unsupported);
  auto skipped_report = run_all(Step::RunTests{.filter = {"exec_needs_snapshots"}});
  const auto& skip = outcome(skipped_report, "exec_needs_snapshots");
  EXPECT_EQ(skip["verdict"], "skip");
  EXPECT_EQ(skip["reason"], "Cap::Snapshot is Unsupported on this toolkit");
  // A skipped case takes no time, as its body is not run.
  EXPECT_EQ(skip["ms"], 0);
  // The report marks support with short codes: "-" for Unsupported here and "N" for Native on the
  // next line.
  EXPECT_EQ(skipped_report["caps"]["Snapshot"], "-");
  EXPECT_EQ(skipped_report["caps"]["Pager"], "N");
  // Given back before the second run, which expects a screenshot of the failing case.
  mock->set_support(qiv_spec::Cap::Snapshot, qiv_spec::Support::Native);

  // Two exact names and one star pattern, which matches just exec_proves_an_unknown_kind, make the
  // three outcomes.
  auto report = run_all(Step::RunTests{.filter = {"exec_taps_count", "exec_fails_to_find", "exec_proves_*"}});
  ASSERT_EQ(report["tests"].size(), 3u);
  EXPECT_EQ(outcome(report, "exec_taps_count")["verdict"], "pass");
  const auto& failed = outcome(report, "exec_fails_to_find");
  EXPECT_EQ(failed["verdict"], "fail");
  EXPECT_EQ(failed["message"], "tap \"absent\": no element \"absent\"");
  EXPECT_EQ(failed["shots"], nlohmann::json::array({"failed"}));
  const auto& unrendered_case = outcome(report, "exec_proves_an_unknown_kind");
  EXPECT_EQ(unrendered_case["verdict"], "skip");
  EXPECT_EQ(unrendered_case["reason"], "no qiv.piece.nothing_draws_this renderer on this toolkit");
  // Only the failing case leaves a picture; the passing and the skipped one add none.
  ASSERT_EQ(report["shots"].size(), 1u);
  EXPECT_EQ(report["shots"][0]["test"], "exec_fails_to_find");
  EXPECT_EQ(report["shots"][0]["name"], "failed");
  EXPECT_FALSE(report["shots"][0]["png_base64"].get<std::string>().empty());

  // The same failing case under ShotPolicy::Never: both the report's list and the case's own list
  // stay empty.
  auto never = run_all(Step::RunTests{.filter = {"exec_fails_to_find"}, .shots = qiv_script_protocol::ShotPolicy::Never});
  EXPECT_TRUE(never["shots"].empty());
  EXPECT_TRUE(outcome(never, "exec_fails_to_find")["shots"].empty());
}

TEST_F(Conformance, CaseTimeoutsAbandonTheBody) {
  // The limit of 2 s runs out during the 10 s pause, so the body never gets to its own failing
  // check.
  auto timed = run_all(Step::RunTests{.filter = {"exec_sleeps_long"}, .case_timeout_secs = 2});
  EXPECT_EQ(outcome(timed, "exec_sleeps_long")["message"], "timed out after 2 s");
  // Without a case timeout the body finishes its pause. That takes about 100 polls, well within
  // the bound in run_all.
  auto untimed = run_all(Step::RunTests{.filter = {"exec_sleeps_long"}});
  EXPECT_EQ(outcome(untimed, "exec_sleeps_long")["message"], "reached the end");
}

TEST_F(Conformance, ARunIsPolledThenConsumedAndTheNextPollStartsAnother) {
  Reply first = run(Step::RunTests{.filter = {"exec_sleeps_long"}});
  EXPECT_EQ(first.error, std::string(messages::kTestsRunning));
  EXPECT_TRUE(first.retryable);
  mock->advance(100);
  // An empty filter would select every case, yet while a run is active the step only polls it. The
  // single outcome below confirms that the first filter stayed in force.
  EXPECT_EQ(run(Step::RunTests{}).error, std::string(messages::kTestsRunning));  // the same run
  // Jumps past the whole 10 s pause, so the next poll finds the run finished.
  mock->advance(10000);
  Reply done = run(Step::RunTests{});
  ASSERT_TRUE(done.ok);
  EXPECT_EQ(nlohmann::json::parse(done.data->text)["tests"].size(), 1u);
  // The poll before collected the report, which ended that run; this one therefore starts anew and
  // is again answered as running.
  Reply again = run(Step::RunTests{.filter = {"exec_taps_count"}});
  EXPECT_EQ(again.error, std::string(messages::kTestsRunning));
}

TEST_F(Conformance, WithoutAHostTheCaseFails) {
  // Removes the host that SetUp installed. The case has a page to show, so it must fail with
  // kNoTestHost.
  cc::set_host(nullptr);
  auto report = run_all(Step::RunTests{.filter = {"exec_taps_count"}, .shots = qiv_script_protocol::ShotPolicy::Never});
  EXPECT_EQ(outcome(report, "exec_taps_count")["message"], std::string(messages::kNoTestHost));
}

// Drive calls with optional fields add them to their action and keep its op.
TEST(ConformanceDrive, OptionalFieldsJoinTheActionAndKeepItsOp) {
  // Stores each action and answers at once with empty data, so the block_on calls below finish
  // without a toolkit.
  struct Recorder final : cc::DriveBackend {
    std::vector<cc::Action> actions;
    Task<cc::DriveData> run(cc::Action action) override {
      actions.push_back(std::move(action));
      co_return cc::DriveData{};
    }
  } recorder;
  Drive d(recorder);
  qiv_async::block_on(d.toggle("round", false));
  qiv_async::block_on(d.key("a", std::string("field")));
  qiv_async::block_on(d.key_phase("a", "up", std::string("field")));
  qiv_async::block_on(d.tree_move("outline", "row", std::string("parent"), 2));
  qiv_async::block_on(d.assert_presented(std::string("Save")));
  qiv_async::block_on(d.a11y_audit(std::string("page")));
  // Pairs of the op and the optional field that must be present, in call order. key_phase is
  // expected to keep the op "key", which is why that pair appears twice.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"toggle", "value"}, {"key", "id"}, {"key", "id"}, {"tree_move", "parent"},
      {"assert_presented", "title"}, {"a11y_audit", "id"}};
  // An assert, because the loop indexes actions by the length of expected.
  ASSERT_EQ(recorder.actions.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(recorder.actions[i].op, expected[i].first);
    EXPECT_NE(recorder.actions[i].field(expected[i].second), nullptr) << expected[i].first;
  }
}

TEST(ConformanceRegistry, DuplicateNamesAreRefused) {
  auto tests = cc::tests();
  // The registry has to be valid beforehand, so that the error below can only come from the added
  // entry.
  EXPECT_EQ(cc::registry::validate_registry(tests), std::nullopt);
  // Differs in path and has spaces around its last part, but still counts as exec_taps_count:
  // names are compared without the path and trimmed.
  tests.push_back({"elsewhere::tests:: exec_taps_count ", [] { return Case(); }});
  EXPECT_EQ(cc::registry::validate_registry(tests),
            "duplicate test name \"exec_taps_count\": two registered test functions carry it — rename one");
}

}  // namespace
}  // namespace qiv_script::testing
