/*
 * Checks that guard returns the callable's result when nothing is thrown and otherwise swallows
 * the exception, returns the neutral value, logs one error line and runs the recovery hook. The
 * fixture counts hook calls and drains the shared log capture, so each test sees just its own
 * lines. The last test covers how a message travels through Panic and panic_message.
 */
#include "qiv_process/ffi_guard.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "qiv_process/testing/log_lines.hpp"
#include "qiv_process/panic.hpp"

namespace qiv_process {
namespace {

using testing::LineCapture;

class FfiGuard : public ::testing::Test {
protected:
  void SetUp() override {
    // Lines left over from earlier tests would upset the counts below.
    LineCapture::get().take_leveled();
    set_log_level(Level::Info);
    recoveries = 0;
    // The hook captures this fixture, so TearDown has to clear it before the object goes away.
    set_recovery_hook([this] { ++recoveries; });
  }
  void TearDown() override { set_recovery_hook({}); }
  int recoveries = 0;
};

TEST_F(FfiGuard, PassesResultsThroughWhenNothingFails) {
  EXPECT_EQ(guard(0, [] { return 42; }), 42);
  bool ran = false;
  guard([&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_EQ(recoveries, 0);
  EXPECT_TRUE(LineCapture::get().take_leveled().empty());
}

TEST_F(FfiGuard, ContainsWithNeutralAnswerLogAndRecovery) {
  struct Case {
    std::function<void()> thrower;
    std::string line;
  };
  // One case for each kind of thrown value: Panic, another standard exception, an owned string, a
  // literal, and an int, which has no text and gets the placeholder.
  const Case cases[] = {
      {[] { throw Panic("qiv: no tree installed on this thread"); },
       "ERROR qiv_process::ffi_guard: panic contained at an FFI boundary: qiv: no tree installed on this thread"},
      {[] { throw std::runtime_error("disk gone"); },
       "ERROR qiv_process::ffi_guard: panic contained at an FFI boundary: disk gone"},
      {[] { throw std::string("owned text"); },
       "ERROR qiv_process::ffi_guard: panic contained at an FFI boundary: owned text"},
      {[] { throw "literal text"; },
       "ERROR qiv_process::ffi_guard: panic contained at an FFI boundary: literal text"},
      {[] { throw 7; }, "ERROR qiv_process::ffi_guard: panic contained at an FFI boundary: <non-string panic>"},
  };
  int expected_recoveries = 0;
  for (const auto& c : cases) {
    // The callable would return true, so false can come only from the neutral value.
    EXPECT_FALSE(guard(false, [&] {
      c.thrower();
      return true;
    }));
    EXPECT_EQ(recoveries, ++expected_recoveries);
    auto lines = LineCapture::get().take_leveled();
    // Stop here on a wrong count, since lines[0] must exist for the checks that follow.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, Level::Error);
    EXPECT_EQ(lines[0].second, c.line);
  }
  // The neutral value may be the unchanged input or none.
  std::string input = "keep";
  EXPECT_EQ(guard(input, [&]() -> std::string { throw Panic("x"); }), "keep");
  EXPECT_EQ(guard(std::optional<int>{}, [&]() -> std::optional<int> { throw Panic("x"); }), std::nullopt);
  guard([] { throw Panic("void form"); });
  // The three guard calls since the loop, one of them the void form, each ran the hook once.
  EXPECT_EQ(recoveries, expected_recoveries + 3);
  EXPECT_EQ(LineCapture::get().take_leveled().back().second,
            "ERROR qiv_process::ffi_guard: panic contained at an FFI boundary: void form");
}

TEST_F(FfiGuard, FailingRecoveryHookDoesNotEscape) {
  // Replaces the counting hook from SetUp with one that throws.
  set_recovery_hook([] { throw std::runtime_error("hook broke"); });
  EXPECT_EQ(guard(-1, []() -> int { throw Panic("p"); }), -1);
  // The single line is for the panic; the hook's own failure adds none.
  EXPECT_EQ(LineCapture::get().take_leveled().size(), 1u);
}

TEST_F(FfiGuard, PanicKeepsItsMessage) {
  try {
    panic("qiv-reactive: no spawner installed (backend not started)");
  } catch (const Panic& p) {
    EXPECT_EQ(p.message(), "qiv-reactive: no spawner installed (backend not started)");
    EXPECT_STREQ(p.what(), "qiv-reactive: no spawner installed (backend not started)");
    // current_exception is non-null here because the handler is still active.
    EXPECT_EQ(panic_message(std::current_exception()), p.message());
  }
  EXPECT_EQ(panic_message(nullptr), std::nullopt);
  // A double carries no text, so the answer matches that for no exception at all.
  EXPECT_EQ(panic_message(std::make_exception_ptr(3.5)), std::nullopt);
}

}  // namespace
}  // namespace qiv_process
