/*
 * Tests the recorder and the player on a mock-backed page. The recording tests inject the events a
 * gesture would produce and compare the resulting steps, script, file and console echo; one
 * replays its own script to check that it restores the same state. The playback tests put the
 * player on its own thread, where its steps need this thread to serve posted work, so a controlled
 * clock with a gate decides when it advances. Recorder and player state is process-wide, so the
 * fixtures reset it after each test.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <locale>
#include <thread>

#include "qiv_core/automation_hooks.hpp"
#include "qiv_process/testing/log_lines.hpp"
#include "qiv_script/messages.hpp"
#include "qiv_core/lifecycle/posters.hpp"
#include "qiv_script/record.hpp"
#include "support/page.hpp"

namespace qiv_script::testing {
namespace {

namespace ev = qiv_spec::ev;
using qiv_script_protocol::Script;

// A C locale whose decimal separator is a comma, made from the system's locale sources when
// none is installed; empty when neither works here.
std::string comma_locale() {
  // A successful setlocale also switches the process's LC_NUMERIC, so the caller has to set it
  // back.
  for (const char* name : {"fr_FR.UTF-8", "de_DE.UTF-8", "fr_FR.utf8"})
    if (std::setlocale(LC_NUMERIC, name)) return name;
  // Static, so localedef runs at most once per process; its result, even the empty one on failure,
  // is reused.
  static const std::string dir = [] {
    std::string templ = (std::filesystem::temp_directory_path() / "qiv-locales-XXXXXX").string();
    if (!mkdtemp(templ.data())) return std::string();
    std::string command = "localedef -i fr_FR -f UTF-8 " + templ + "/fr_FR.UTF-8 >/dev/null 2>&1";
    return std::system(command.c_str()) == 0 ? templ : std::string();
  }();
  if (dir.empty()) return {};
  // glibc looks in LOCPATH for compiled locales, so it must be set before the next setlocale.
  setenv("LOCPATH", dir.c_str(), 1);
  return std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") ? "fr_FR.UTF-8" : "";
}

// A C++ global locale that writes 12,5 too.
struct Comma : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
};

class Recording : public PageFixture {
 protected:
  void TearDown() override {
    record::testing::reset();
    PageFixture::TearDown();
  }
  // What a real click on the element sends: Activate, then Tap.
  void click(std::string_view id) {
    auto e = qiv_script::find(id);
    ASSERT_TRUE(e);
    mock->emit(qiv_core::to_node_id(e->view), ev::Activate{});
    mock->emit(qiv_core::to_node_id(e->view), ev::Tap{{1, 1}});
  }
  void send(std::string_view id, qiv_spec::Event event) {
    auto e = qiv_script::find(id);
    ASSERT_TRUE(e);
    mock->emit(qiv_core::to_node_id(e->view), std::move(event));
  }
};

// Nine events become five steps: Activate and Tap are one tap, the three text changes keep only
// the last text, and the committed 4 supersedes the 3 seen on the way. Toggled{true} is recorded
// as a select of index 1.
TEST_F(Recording, OneStepPerGestureMergedAsAUserMeansThem) {
  record::start();
  click("save");
  for (std::string t : {"G", "Gr", "Grace"}) send("name", ev::TextChanged{t});
  send("nights", ev::ValueChanged{3});
  send("nights", ev::ValueCommitted{4});
  send("round", ev::Toggled{true});
  send("name", ev::Submit{});
  record::stop();
  click("save");  // not recording any more
  EXPECT_EQ(record::steps(), (std::vector<Step>{Step::Tap{.id = "save"}, Step::Input{.id = "name", .text = "Grace"},
                                                Step::SetValue{.id = "nights", .value = 4},
                                                Step::Select{.id = "round", .index = 1}, Step::Submit{.id = "name"}}));
  EXPECT_EQ(record::version().get_untracked() > 0, true);
  record::clear();
  EXPECT_TRUE(record::steps().empty());
}

// The route change takes the place of the step the Activate produced, and the Tap that completes
// the click adds nothing. A second route right after the first replaces it too, so only the last
// of these navigations stays.
TEST_F(Recording, ANavigationReplacesTheClickThatCausedIt) {
  record::start();
  // A click whose handler navigates: the route is reported in the same pump pass.
  send("save", ev::Activate{});
  qiv_core::notify_route_changed("/trip");
  send("save", ev::Tap{{1, 1}});
  EXPECT_EQ(record::steps(), (std::vector<Step>{Step::Navigate{.route = "/trip"}}));
  qiv_core::notify_route_changed("/trip/paris");
  // A prefix covers ids that begin with it, so "na" excludes "name" and the text change below
  // leaves no step.
  record::exclude_prefix(std::string("na"));
  send("name", ev::TextChanged{"x"});
  EXPECT_EQ(record::steps(), (std::vector<Step>{Step::Navigate{.route = "/trip/paris"}}));
  EXPECT_TRUE(record::is_excluded("name"));
}

TEST_F(Recording, SecureInputKeepsNoTextAnywhere) {
  auto sink = Signal<std::string>(std::string());
  const auto file = std::filesystem::temp_directory_path() / ("qiv-record-" + std::to_string(::getpid()) + ".yaml");
  record::start_into(sink);
  ::testing::internal::CaptureStdout();
  send("secret", ev::TextChanged{"hunter3"});
  click("save");
  std::string echo = ::testing::internal::GetCapturedStdout();
  record::stop();
  // No event follows this start, so the file can only hold the steps kept from the recording
  // stopped just before, and it has to be written at once.
  record::start_to_file(file.string());
  std::ifstream in(file);
  std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const std::string& text : {sink.get_untracked(), written, record::script(), echo})
    EXPECT_EQ(text.find("hunter3"), std::string::npos) << text;
  // The step equals one built from the id alone; that its text was withheld is kept beside it, in
  // the extras.
  EXPECT_EQ(record::steps().at(0), Step(Step::Input{.id = "secret"}));
  EXPECT_EQ(record::script_steps().at(0).extras.text, R"({"secret":true})");
  EXPECT_NE(written.find("secret: true"), std::string::npos) << written;
  EXPECT_EQ(echo, "qiv record ▸ input secret = <hidden>\nqiv record ▸ tap save  \"Save\"\n");
  std::filesystem::remove(file);
}

TEST_F(Recording, TheFileHoldsTheAnnotatedScriptAndAnUnwritableOneWarnsOnce) {
  const auto file = std::filesystem::temp_directory_path() / ("qiv-record-" + std::to_string(::getpid()) + ".yaml");
  record::start_to_file(file.string());
  click("save");
  send("name", ev::TextChanged{"a: b"});
  // The file is read before stop, so it has to be complete while the recording is still open.
  std::ifstream in(file);
  std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The quotes around a: b are needed, since a bare colon and space would not read back as plain
  // text in YAML.
  EXPECT_EQ(written,
            "flow:\n"
            "  - tap: # \"Save\"\n"
            "      id: save\n"
            "      if_present: false\n"
            "      modifiers: []\n"
            "  - input:\n"
            "      id: name\n"
            "      text: \"a: b\"\n");
  EXPECT_TRUE(Script::from_yaml(written));
  record::stop();
  std::filesystem::remove(file);
  auto& log = qiv_process::testing::capture_log();
  record::start_to_file("/nonexistent-dir/flow.yaml");
  click("save");
  click("save");
  // Two clicks, one warning: the failure is logged once for the recording, not at each step.
  EXPECT_EQ(log.lines_with("qiv-script: cannot write the recording to /nonexistent-dir/flow.yaml").size(), 1u);
}

TEST_F(Recording, ActionLoggingEchoesWithoutRecording) {
  record::log_actions(true);
  ::testing::internal::CaptureStdout();
  send("nights", ev::ValueCommitted{2.5});
  qiv_core::notify_route_changed("");
  std::string echo = ::testing::internal::GetCapturedStdout();
  record::log_actions(false);
  EXPECT_EQ(echo, "qivscript ▸ set_value nights = 2.5\nqivscript ▸ navigate → /\n");
  EXPECT_TRUE(record::steps().empty());
}

TEST_F(Recording, WhatWasRecordedReplaysToTheSameStateUnderACommaLocale) {
  const std::string comma = comma_locale();
  // The locale owns the facet and deletes it, so the bare new does not leak. The comma stays in
  // force through the replay, so both writing and parsing 12.5 are put to the test.
  const std::locale before = std::locale::global(std::locale(std::locale::classic(), new Comma));
  record::start();
  click("save");
  send("name", ev::TextChanged{"Grace"});
  send("nights", ev::ValueCommitted{12.5});
  send("round", ev::Toggled{true});
  record::stop();
  const std::string yaml = record::script();
  EXPECT_NE(yaml.find("value: 12.5"), std::string::npos) << yaml;
  const int taps = state->taps.get_untracked();
  // A fresh page, then the script read back and replayed step by step.
  state->taps.set(0);
  state->name.set("Ada");
  state->nights.set(7);
  state->round_trip.set(false);
  auto steps = qiv_script_protocol::steps_from_yaml(yaml);
  ASSERT_TRUE(steps) << steps.error();
  for (const auto& s : *steps) EXPECT_TRUE(run(s).ok) << s.op();
  EXPECT_EQ(state->taps.get_untracked(), taps);
  EXPECT_EQ(state->name.get_untracked(), "Grace");
  EXPECT_EQ(state->nights.get_untracked(), 12.5);
  EXPECT_TRUE(state->round_trip.get_untracked());
  std::locale::global(before);
  // comma_locale may have changed the C numeric locale, so it goes back to "C" for later tests.
  std::setlocale(LC_NUMERIC, "C");
  // The skip comes last: by now the checks above have run, under the C++ locale alone.
  if (comma.empty()) GTEST_SKIP() << "no comma-decimal C locale here; the C++ global locale was one";
}

// The player's clock: sleeps are recorded and pass at once, except the first delay between
// steps, which waits for the test to open the gate; replies are awaited for real.
class GateClock final : public WaitClock {
 public:
  TimePoint now() override { return TimePoint(std::chrono::milliseconds(ms.load())); }
  void sleep_for(std::chrono::milliseconds d) override {
    ms += d.count();
    std::unique_lock guard(lock);
    slept.push_back(d);
    changed.notify_all();
    // 500 ms is the delay the test passes to play_with_delay, which tells that sleep from the
    // player's 50 ms naps. Once opened, the gate stays open and later delays pass straight
    // through.
    if (d.count() == 500 && !opened) {
      at_gate = true;
      changed.notify_all();
      changed.wait(guard, [&] { return opened; });
    }
    guard.unlock();
    std::this_thread::yield();
  }
  // The deadline is ignored: it is in fake time, while the reply comes from another thread in real
  // time. The 30 real seconds only bound the wait if no reply comes.
  bool wait_reply(ReplySlot& slot, TimePoint) override {
    std::unique_lock guard(slot.lock);
    return slot.ready.wait_for(guard, std::chrono::seconds(30), [&] { return slot.reply.has_value(); });
  }
  void open() {
    std::lock_guard guard(lock);
    opened = true;
    changed.notify_all();
  }
  // Until the player has slept `n` times in all.
  void wait_for_sleeps(std::size_t n) {
    std::unique_lock guard(lock);
    changed.wait(guard, [&] { return slept.size() >= n; });
  }
  void wait_at_gate() {
    std::unique_lock guard(lock);
    changed.wait(guard, [&] { return at_gate; });
  }
  std::atomic<std::int64_t> ms{0};
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::chrono::milliseconds> slept;
  bool at_gate = false;
  // Open from the start, so only a test that clears it before playing meets the gate.
  bool opened = true;
};

// The player runs on its own thread through the waiting loop; this thread serves the steps.
class Playback : public PageFixture {
 protected:
  void SetUp() override {
    PageFixture::SetUp();
    post_to(mock);
    clock = std::make_shared<GateClock>();
    set_clock(clock);
  }
  // The order matters: the gate has to be opened, since a player waiting there could never end,
  // and the clock is taken away only when the player has finished using it.
  void TearDown() override {
    record::stop_playback();
    clock->open();
    record::testing::wait_for_playback();
    set_clock(nullptr);
    record::testing::reset();
    qiv_core::lifecycle::clear_posters();
    PageFixture::TearDown();
  }
  // Serves posted work until the player is done.
  void serve() {
    // This thread is what ends the blocking run below: it waits for the player, then posts the
    // quit to the main thread. The weak pointer keeps a task still queued from holding the mock
    // alive.
    std::thread watcher([weak = std::weak_ptr<Mock>(mock)] {
      record::testing::wait_for_playback();
      qiv_reactive::on_main([weak] {
        if (auto m = weak.lock()) m->quit_app();
      });
    });
    mock->set_blocking_run(true);
    mock->run([] {}, qiv_spec::WindowOptions{});
    watcher.join();
  }
  std::shared_ptr<GateClock> clock;
};

TEST_F(Playback, PlaysAScriptAndRefusesWhatItCannotPlay) {
  const std::string script = "flow:\n  - tap: {id: save}\n  - tap: {id: save}\n  - pause: 0\n";
  EXPECT_EQ(record::play("flow: []\n"), std::string(messages::kNoStepsToPlay));
  EXPECT_EQ(record::play("flow: 3\n"), "script has no `flow:` sequence");
  EXPECT_FALSE(record::is_playable(""));
  EXPECT_TRUE(record::is_playable(script));
  record::start();
  EXPECT_EQ(record::play(script), std::string(messages::kCannotPlayRecording));
  record::stop();
  EXPECT_EQ(record::play(script), std::nullopt);
  EXPECT_TRUE(record::is_playing());
  // Still playing for certain: the first tap needs this thread, which serves nothing until
  // serve().
  EXPECT_EQ(record::play(script), std::string(messages::kAlreadyPlaying));
  serve();
  EXPECT_FALSE(record::is_playing());
  EXPECT_EQ(state->taps.get_untracked(), 2);
  EXPECT_FALSE(record::playing_signal().get_untracked());
}

TEST_F(Playback, DelaysSeparateStepsAndAPausedPlayerHoldsBetweenThem) {
  clock->opened = false;
  ASSERT_EQ(record::play_with_delay("flow:\n  - tap: {id: save}\n  - tap: {id: save}\n", 0.5), std::nullopt);
  while (state->taps.get_untracked() == 0) mock->run_posted();  // the first step, at once
  clock->wait_at_gate();                                      // the player waits its delay
  // Pausing before the gate opens makes sure the player finds itself paused when its delay ends;
  // in the other order it could already be on its way to the second tap.
  record::pause_playback();
  clock->open();
  clock->wait_for_sleeps(3);  // the delay, then the paused player's 50 ms naps
  // Runs anything the player might have posted in spite of the pause, so that a wrong second tap
  // would show in the count.
  for (int i = 0; i < 50; ++i) mock->run_posted();
  EXPECT_TRUE(record::is_paused());
  EXPECT_EQ(state->taps.get_untracked(), 1);  // held before the second step
  record::resume_playback();
  serve();
  EXPECT_EQ(state->taps.get_untracked(), 2);
  std::lock_guard guard(clock->lock);
  EXPECT_EQ(clock->slept.front(), std::chrono::milliseconds(500));
  EXPECT_GT(clock->slept.size(), 1u);
  EXPECT_EQ(clock->slept[1], std::chrono::milliseconds(50));
}

}  // namespace
}  // namespace qiv_script::testing
