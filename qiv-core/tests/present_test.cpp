/*
 * Runs tasks that present a dialog and wait for its answer, in two modes. Scripted mode only lists
 * the request as pending, while native mode also hands it to the mock backend. An answer is
 * matched by id, ends the pending entry and wakes the task through the mock's posted queue, which
 * is why the tests call run_posted() before they look at the result. The mode, the pending list
 * and the posters are shared beyond one test, so the fixture resets them on both sides.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "qiv_async/task.hpp"
#include "qiv_core/present/present.hpp"
#include "qiv_core/lifecycle/posters.hpp"
#include "support/tree_fixture.hpp"

namespace qiv_core::present {
namespace {

using qiv_spec::PresentResult;
using qiv_spec::PresentSpec;
using namespace testing_support;

class Present : public TreeFixture {
 protected:
  void SetUp() override {
    TreeFixture::SetUp();
    // Wakes post to this test's mock.
    std::weak_ptr<Mock> weak = mock;
    // The posters are stored outside the fixture, so they hold the mock weakly: they do not extend
    // its life, and a wake that arrives after it is gone is dropped.
    lifecycle::install_posters([weak](qiv_reactive::PostedTask t) { if (auto m = weak.lock()) m->post(std::move(t)); },
                               [weak](std::uint32_t ms, qiv_reactive::PostedTask t) {
                                 if (auto m = weak.lock()) m->post_delayed(ms, std::move(t));
                               });
    testing::reset();
    resume_tasks_after_remount();
    install_presentations();
  }
  // Tasks are shut down first, while the posters and the mock still exist, because ending a
  // waiting task can dismiss its presentation and post work.
  void TearDown() override {
    shutdown_tasks();
    testing::reset();
    lifecycle::clear_posters();
    TreeFixture::TearDown();
  }
  // A task that presents it and keeps the answer.
  TaskHandle ask(PresentSpec spec, std::optional<PresentResult>& out) {
    // The lambda captures nothing and takes its data as parameters, because a coroutine copies
    // parameters into its frame, while captures would die with the temporary lambda at the first
    // suspension. The caller's optional is still written through a pointer and has to outlive the
    // task.
    return task([](PresentSpec s, std::optional<PresentResult>* into) -> qiv_async::Task<void> {
      auto future = present(std::move(s));
      *into = co_await std::move(future);
    }(std::move(spec), &out));
  }
  static PresentSpec alert(std::string title) { return {PresentSpec::Alert{std::move(title), "", {"Keep", "Delete"}}}; }
  std::uint64_t only_pending() {
    auto all = pending_presentations();
    EXPECT_EQ(all.size(), 1u);
    // EXPECT_EQ does not stop the test, so an empty list must return here before front() is called
    // on it.
    return all.empty() ? 0 : all.front().id;
  }
};

TEST_F(Present, AScriptedAlertShowsNothingAndItsAnswerCompletesTheTaskOnce) {
  ASSERT_EQ(set_presentation_mode(PresentationMode::Scripted), std::nullopt);
  std::optional<PresentResult> answer;
  TaskHandle t = ask(alert("Delete the trip?"), answer);
  EXPECT_EQ(mock->count("present"), 0u);
  auto pending = pending_presentations();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].kind, "alert");
  EXPECT_EQ(pending[0].title, "Delete the trip?");
  // The mode cannot change while an entry is pending: the call returns the reason and leaves the
  // mode alone. A successful change returns nullopt.
  EXPECT_EQ(set_presentation_mode(PresentationMode::Native), std::string(kModeChangeRefused));
  EXPECT_EQ(presentation_mode(), PresentationMode::Scripted);

  EXPECT_TRUE(respond_presentation(pending[0].id, PresentResult{PresentResult::Button{1}}));
  mock->run_posted();
  EXPECT_TRUE(t.is_finished());
  EXPECT_EQ(answer, (PresentResult{PresentResult::Button{1}}));
  EXPECT_FALSE(respond_presentation(pending[0].id, PresentResult{}));
  EXPECT_EQ(set_presentation_mode(PresentationMode::Native), std::nullopt);
}

TEST_F(Present, ADroppedPresentationEndsItsEntryAndDismissesWhatIsShown) {
  for (auto mode : {PresentationMode::Scripted, PresentationMode::Native}) {
    ASSERT_EQ(set_presentation_mode(mode), std::nullopt);
    std::optional<PresentResult> answer;
    TaskHandle t = ask(alert("Leave?"), answer);
    std::uint64_t id = only_pending();
    // Aborting destroys the waiting coroutine and so its future, which removes the entry. Only
    // native mode has something on screen to dismiss, and the operation's index carries the
    // presentation id.
    t.abort();
    mock->run_posted();
    EXPECT_TRUE(pending_presentations().empty());
    EXPECT_FALSE(answer.has_value());
    auto dismissed = mock->ops("dismiss");
    if (mode == PresentationMode::Native) {
      ASSERT_EQ(dismissed.size(), 1u);
      EXPECT_EQ(dismissed[0].index, id);
      EXPECT_TRUE(mock->pending_presentations().empty());
    } else {
      EXPECT_TRUE(dismissed.empty());
    }
  }
  // Nothing is left pending, so the mode can change again.
  EXPECT_EQ(set_presentation_mode(PresentationMode::Scripted), std::nullopt);
}

TEST_F(Present, TwoPresentationsOnOneWindowAreAnsweredEachByItsId) {
  ASSERT_EQ(set_presentation_mode(PresentationMode::Native), std::nullopt);
  std::optional<PresentResult> first, second;
  TaskHandle a = ask(alert("First"), first);
  TaskHandle b = ask({PresentSpec::Prompt{"Name", "", "Trip"}}, second);
  auto shown = mock->pending_presentations();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].anchor, shown[1].anchor);
  // The second request is answered first. Both share an anchor, so only the id keeps the text from
  // reaching the alert.
  EXPECT_TRUE(mock->answer_presentation(shown[1].id, {PresentResult::Text{"Paris"}}));
  mock->run_posted();
  EXPECT_TRUE(b.is_finished());
  EXPECT_FALSE(a.is_finished());
  EXPECT_EQ(second, (PresentResult{PresentResult::Text{"Paris"}}));
  EXPECT_TRUE(mock->answer_presentation(shown[0].id, {PresentResult::Button{0}}));
  mock->run_posted();
  EXPECT_TRUE(a.is_finished());
  EXPECT_EQ(first, (PresentResult{PresentResult::Button{0}}));
  // An answer for nothing pending is dropped.
  resolve_presentation(shown[0].id, {PresentResult::Button{1}});
  EXPECT_EQ(first, (PresentResult{PresentResult::Button{0}}));
}

TEST_F(Present, ARespondedNativePresentationIsDismissedAndAnsweredOnlyOnce) {
  ASSERT_EQ(set_presentation_mode(PresentationMode::Native), std::nullopt);
  std::optional<PresentResult> answer;
  ask({PresentSpec::OpenPanel{"Open", false, {}}}, answer);
  std::uint64_t id = only_pending();
  // This answer comes from the program and not from the dialog, so the native dialog must also be
  // dismissed.
  EXPECT_TRUE(respond_presentation(id, {PresentResult::Paths{{"/tmp/a.txt"}}}));
  mock->run_posted();
  EXPECT_EQ(mock->ops("dismiss").size(), 1u);
  EXPECT_FALSE(mock->answer_presentation(id, {}));  // the backend forgot it
  EXPECT_EQ(answer, (PresentResult{PresentResult::Paths{{"/tmp/a.txt"}}}));
}

TEST_F(Present, WithoutATreeANativePresentationEndsAtOnceWithNoAnswer) {
  ASSERT_EQ(set_presentation_mode(PresentationMode::Native), std::nullopt);
  uninstall_tree();
  std::optional<PresentResult> answer;
  TaskHandle t = ask(alert("Nobody sees this"), answer);
  // No run_posted() is needed: with no tree to show it, the future is ready at once and the task
  // never suspends.
  EXPECT_TRUE(t.is_finished());
  EXPECT_EQ(answer, PresentResult{});
  EXPECT_TRUE(pending_presentations().empty());
}

TEST_F(Present, AnUnsetModeIsScriptedOnlyForExactlyScripted) {
  for (auto [value, mode] : {std::pair{"scripted", PresentationMode::Scripted}, {"Scripted", PresentationMode::Native},
                             {"", PresentationMode::Native}}) {
    testing::reset();
    setenv("QIV_TEST_DIALOGS", value, 1);
    EXPECT_EQ(presentation_mode(), mode) << value;
  }
  unsetenv("QIV_TEST_DIALOGS");
  testing::reset();
  init_presentation_mode(PresentationMode::Scripted);
  init_presentation_mode(PresentationMode::Native);  // only while unset
  EXPECT_EQ(presentation_mode(), PresentationMode::Scripted);
}

}  // namespace
}  // namespace qiv_core::present
