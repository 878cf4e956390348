/*
 * Makes handlers, posted tasks, lifecycle deliveries and native callbacks fail, and checks that
 * the failure stays inside its boundary while the program goes on. Evidence comes from three
 * places: captured log lines, containment counters, and the events that are still delivered
 * afterwards. The counters keep running across tests, so each check compares them with a copy
 * taken before the failure.
 */
#include <gtest/gtest.h>

#include "qiv_core/containment.hpp"
#include "qiv_core/tree/hooks.hpp"
#include "qiv_process/panic.hpp"
#include "qiv_reactive/contain.hpp"
#include "qiv_process/testing/log_lines.hpp"
#include "support/tree_fixture.hpp"

namespace qiv_core {
namespace {

using namespace testing_support;
namespace ev = qiv_spec::ev;

class Containment : public TreeFixture {};

// The fixed part of the warning; the cause is appended to it, such as "qiv: boom" or "unknown
// panic".
constexpr std::string_view kHandlerWarning =
    "WARN  qiv_core::tree: a native event handler panicked and was contained \u2014 the app continues, but "
    "reactive/UI state may be inconsistent until the next interaction. Cause: ";

TEST_F(Containment, FailingHandlerDropsTheQueuedEventsAndTheNextEventIsHandled) {
  auto& logs = qiv_process::testing::capture_log();
  RNode button = add(root, "qiv.button");
  std::vector<std::string> seen;
  on(button, [&](const qiv_spec::Event& e) {
    if (e.is<ev::Activate>()) qiv_process::panic("qiv: boom");
    if (const auto* t = e.get<ev::TextChanged>()) seen.push_back(t->text);
  });
  auto before = containment::counters();
  // Nothing is dispatched inside this block. The queue is drained once the tree is free again: the
  // activation fails first, and the three text events behind it are dropped, which leaves seen
  // empty.
  with_tree([&](TreeOps&) {  // queued behind one another while the tree is busy
    mock->emit(to_node_id(button), ev::Activate{});
    for (const char* text : {"one", "two", "three"}) mock->emit(to_node_id(button), ev::TextChanged{text});
  });
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(queued_event_count(), 0u);
  auto lines = logs.lines_with("qiv_core::tree");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], std::string(kHandlerWarning) + "qiv: boom");
  EXPECT_EQ(containment::counters().event_handlers, before.event_handlers + 1);

  // The failure costs the queue of that moment and not the handler itself, which still receives
  // this event.
  mock->emit(to_node_id(button), ev::TextChanged{"next"});
  EXPECT_EQ(seen, (std::vector<std::string>{"next"}));
}

TEST_F(Containment, CompletionEventsSurviveAContainedHandlerFailure) {
  RNode button = add(root, "qiv.button");
  int activations = 0;
  on(button, [&](const qiv_spec::Event& e) {
    // The first activation throws. A second one would raise the count to 2 without throwing, so
    // the final count of 1 shows that it was dropped.
    if (e.is<ev::Activate>() && ++activations == 1) throw std::runtime_error("first");
  });
  std::vector<std::uint64_t> results;
  pump_hooks().image_result = [&](const qiv_spec::Event& e) { results.push_back(e.get<ev::ImageDecoded>()->request); };
  std::vector<std::uint64_t> presented;
  pump_hooks().presented = [&](const qiv_spec::Event& e) { presented.push_back(e.get<ev::Presented>()->id); };
  with_tree([&](TreeOps&) {
    mock->emit(to_node_id(button), ev::Activate{});
    // Completion events carry no node and go to the pump hooks. Both are queued behind the failing
    // activation and must still arrive, because whoever waits for request 7 or presentation 3
    // would otherwise get no answer.
    mock->emit(qiv_spec::NodeId::none(), ev::ImageDecoded{7, std::unexpected(qiv_spec::ImageError::Undecodable)});
    mock->emit(to_node_id(button), ev::Activate{});
    mock->emit(qiv_spec::NodeId::none(), ev::Presented{3, {}});
  });
  EXPECT_EQ(activations, 1);
  EXPECT_EQ(results, (std::vector<std::uint64_t>{7}));
  EXPECT_EQ(presented, (std::vector<std::uint64_t>{3}));
  // The hooks capture local vectors by reference, so they are cleared before those go out of
  // scope.
  pump_hooks() = {};
}

TEST_F(Containment, FailureWithoutTextIsAnUnknownPanic) {
  auto& logs = qiv_process::testing::capture_log();
  RNode button = add(root, "qiv.button");
  // A thrown int carries no message, which leads to the fallback text.
  on(button, [](const qiv_spec::Event&) { throw 42; });
  mock->emit(to_node_id(button), ev::Activate{});
  EXPECT_EQ(logs.lines_with("qiv_core::tree").at(0), std::string(kHandlerWarning) + "unknown panic");

  auto before = containment::counters();
  // The tree is not borrowed here, and the log is read right after the call, so the task has to
  // run before the call returns.
  run_posted_or_defer([] { throw 42; });
  auto posted = logs.lines_with("posted main-thread task");
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0],
            "WARN  qiv_core: a posted main-thread task panicked and was contained \u2014 the app continues, but "
            "reactive/UI state may be inconsistent until the next interaction. Cause: unknown panic");
  EXPECT_EQ(containment::counters().posted_tasks, before.posted_tasks + 1);
}

TEST_F(Containment, ObserverIsSetOnceAndLifecycleAndNativeBoundariesRecover) {
  auto& logs = qiv_process::testing::capture_log();
  // The observer is process-wide and stays installed after this test: its counters must outlive it.
  static int first = 0, second = 0;
  // The statics keep their values if the test is repeated in one process, so the count is compared
  // as a difference.
  const int first_before = first;
  qiv_reactive::set_contained_panic_observer([] { ++first; });
  // A second observer is ignored: its counter must stay at 0 while the first one goes on counting.
  qiv_reactive::set_contained_panic_observer([] { ++second; });
  auto before = containment::counters();

  // The result tells whether the delivery succeeded: false for the panic, true for the empty
  // callback.
  EXPECT_FALSE(containment::contain_lifecycle([] { qiv_process::panic("qiv: lifecycle"); }));
  EXPECT_TRUE(containment::contain_lifecycle([] {}));
  EXPECT_TRUE(logs.all().empty());  // lifecycle deliveries fail without a log line

  containment::install_native_recovery();
  containment::contain_native([] { throw std::runtime_error("native"); });
  // The form with a value returns its first argument when the callback throws, here 5.
  EXPECT_EQ(containment::contain_native(5, []() -> int { throw 1; }), 5);

  auto after = containment::counters();
  EXPECT_EQ(after.lifecycle, before.lifecycle + 1);
  EXPECT_EQ(after.native_callbacks, before.native_callbacks + 2);
  // Three contained failures: one lifecycle delivery and two native callbacks. The lifecycle
  // delivery that succeeded does not count.
  EXPECT_EQ(first - first_before, 3);
  EXPECT_EQ(second, 0);
  // Leaves no recovery hook behind for tests that run later in the same process.
  qiv_process::set_recovery_hook(nullptr);
}

}  // namespace
}  // namespace qiv_core
