// An application launched on the mock serves an automation driver headless: the settings come
// from the environment, the server binds port 0 and the driver's steps act on the page.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "qiv/launch.hpp"
#include "qiv_core/layout/wrapper_layouts.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_core/windows/windows.hpp"
#include "qiv_reactive/effect.hpp"
#include "qiv_reactive/poster.hpp"
#include "qiv_script/client.hpp"
#include "qiv_script/server.hpp"
#include "qiv_spec/patches.hpp"
#include "qiv_toolkit_mock/tree.hpp"

namespace {

using namespace std::chrono_literals;
using qiv_script_protocol::Step;

// The server's start-up pause and retry sleeps pass at once; replies are awaited for real.
class QuickClock final : public qiv_script::WaitClock {
 public:
  TimePoint now() override { return TimePoint(std::chrono::milliseconds(ms_.load())); }
  // Advances the counter and returns at once: a 500 ms sleep moves now() forward by 500 ms without
  // waiting.
  void sleep_for(std::chrono::milliseconds d) override { ms_ += d.count(); }
  // Ignores the caller's deadline, which is on the simulated clock, and waits up to 30 real
  // seconds. The predicate covers a reply that arrived before the wait began, as well as spurious
  // wakeups.
  bool wait_reply(qiv_script::ReplySlot& slot, TimePoint) override {
    std::unique_lock guard(slot.lock);
    return slot.ready.wait_for(guard, 30s, [&] { return slot.reply.has_value(); });
  }

 private:
  // Atomic so that threads sharing the clock can sleep and read the time concurrently.
  std::atomic<std::int64_t> ms_{0};
};

// The application runs on this thread while a second thread drives it through a client. The
// driver's last act is to post the quit that lets launch_with return.
TEST(LaunchedAutomation, AMockApplicationServesADriverUntilItQuits) {
  // Other tests in the same process may leave the hooks empty, and without the default
  // init_automation nothing here would start the server.
  qiv::launch_hooks() = qiv::default_launch_hooks();
  qiv_script::set_clock(std::make_shared<QuickClock>());
  // Port 0 lets the system choose a free port; the driver learns the number from
  // wait_until_listening.
  setenv("QIVSCRIPT_PORT", "0", 1);
  setenv("QIVSCRIPT_TOKEN", "launch-token", 1);
  auto mock = std::make_shared<qiv_toolkit_mock::Mock>();
  mock->set_blocking_run(true);
  // Gives the mock a way to report a label's text, which the AssertText step compares. Props
  // without a label patch have no text.
  mock->set_text_reader([](const qiv_spec::Props& p) -> std::optional<std::string> {
    if (auto* l = p.get<qiv_spec::props::LabelPatch>()) return l->text;
    return std::nullopt;
  });
  int taps = 0;
  std::vector<qiv_script_protocol::Reply> replies;
  std::thread driver([&] {
    auto port = qiv_script::wait_until_listening(30s);
    ASSERT_TRUE(port);
    auto c = qiv_script::Client::connect(*port);
    ASSERT_TRUE(c);
    for (int i = 0; i < 3; ++i) replies.push_back(c->step("launch-token", Step::Tap{.id = "go"}));
    replies.push_back(c->step("launch-token", Step::AssertText{.id = "count", .text = "3"}));
    // The button exists, so only the token can make this step fail; the final count of taps shows
    // that it never reached the button.
    replies.push_back(c->step("wrong", Step::Tap{.id = "go"}));
    // Posted to the main thread, since the driver must not touch the windows from its own.
    qiv_reactive::on_main([] { qiv_core::windows::quit(); });
  });
  qiv_reactive::Signal<int>* count = nullptr;
  qiv::launch_with<qiv_toolkit_mock::Mock>(
      qiv_spec::WindowOptions{},
      [&] {
        // Static storage keeps the signal alive after this lambda returns, because the button
        // handler and the effect go on using it through the pointer.
        static qiv_reactive::Signal<int> shown(0);
        count = &shown;
        return qiv_core::AnyPiece(qiv_core::piece_fn([&](qiv_core::BuildCx& cx) {
          auto column = cx.layout_only(std::make_shared<qiv_core::layout::FillThrough>());
          qiv_core::BuildCx inner = cx.inside(column);
          auto button = inner.leaf("qiv.button", qiv_spec::Props::of(qiv_spec::props::ButtonPatch{.title = "Go"}));
          inner.on(button, [&](const qiv_spec::Event& e) {
            if (e.is<qiv_spec::ev::Activate>()) count->set(++taps);
          });
          auto label = inner.leaf("qiv.label", qiv_spec::Props::of(qiv_spec::props::LabelPatch{.text = "0"}));
          qiv_core::with_tree([&](qiv_core::TreeOps& t) {
            t.set_id(button, "go");
            t.set_id(label, "count");
          });
          // Reading the count subscribes the effect, so each tap patches the label: three taps
          // take it from "0" to "3". Both captures are copies, as the locals end with the build.
          qiv_reactive::Effect update([label, count] {
            const int n = count->get();
            qiv_core::with_tree([&](qiv_core::TreeOps& t) {
              t.patch(label, qiv_spec::Props::of(qiv_spec::props::LabelPatch{.text = std::to_string(n)}), false);
            });
          });
          return column;
        }));
      },
      [&] { return mock; });
  // The driver writes replies, so it has to finish before they are read below.
  driver.join();
  unsetenv("QIVSCRIPT_PORT");
  unsetenv("QIVSCRIPT_TOKEN");
  qiv_script::set_clock(nullptr);
  // Three taps, one text check and one step with the wrong token make five replies; the first four
  // must succeed.
  ASSERT_EQ(replies.size(), 5u);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(replies[static_cast<std::size_t>(i)].ok) << replies[static_cast<std::size_t>(i)].error.value_or("");
  EXPECT_EQ(replies[4].error, "bad token");
  EXPECT_EQ(taps, 3);
  qiv::launch_hooks() = {};
  qiv_core::prepare_remount();
}

}  // namespace
