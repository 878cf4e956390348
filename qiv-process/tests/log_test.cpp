/*
 * Checks the logger from line layout and colouring through level filtering to the choice of level
 * from QIV_LOG and the installation of the sink. Level, environment and sink belong to the
 * process, so the fixture empties the capture and unsets QIV_LOG before each test, then restores
 * the Info level afterwards. Tests read their output by draining the capture, which also clears it
 * for the next step.
 */
#include "qiv_process/log.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "qiv_process/testing/log_lines.hpp"

// Counts how often it is formatted, which shows whether a filtered call did any formatting work.
struct Counted {
  static inline int formats = 0;
};
// The specialisation sits at global scope, outside qiv_process, because it must be declared in a
// namespace that encloses fmt.
template <>
struct fmt::formatter<Counted> : fmt::formatter<std::string_view> {
  auto format(const Counted&, fmt::format_context& ctx) const {
    ++Counted::formats;
    return fmt::formatter<std::string_view>::format("counted", ctx);
  }
};

namespace qiv_process {
namespace {

using testing::LineCapture;

class Log : public ::testing::Test {
protected:
  void SetUp() override {
    LineCapture::get().take_leveled();
    unsetenv("QIV_LOG");
  }
  void TearDown() override {
    unsetenv("QIV_LOG");
    set_log_level(Level::Info);
  }
};

TEST_F(Log, LineFormatPadsTheLevelToFive) {
  EXPECT_EQ(format_log_line(Level::Warn, "qiv_core::menu", "gone"), "WARN  qiv_core::menu: gone");
  EXPECT_EQ(format_log_line(Level::Error, "qiv_core", "x"), "ERROR qiv_core: x");
  EXPECT_EQ(format_log_line(Level::Info, "t", ""), "INFO  t: ");
  // The colour codes wrap the five-character level field, padding included, so the reset comes
  // before the separating space.
  EXPECT_EQ(colour_log_line(Level::Warn, "WARN  t: m"), "\x1b[33mWARN \x1b[0m t: m");
  EXPECT_EQ(colour_log_line(Level::Error, "ERROR t: m"), "\x1b[31mERROR\x1b[0m t: m");
  EXPECT_EQ(colour_log_line(Level::Info, "INFO  t: m"), "\x1b[32mINFO \x1b[0m t: m");
  EXPECT_EQ(colour_log_line(Level::Debug, "DEBUG t: m"), "\x1b[34mDEBUG\x1b[0m t: m");
  EXPECT_EQ(colour_log_line(Level::Trace, "TRACE t: m"), "\x1b[36mTRACE\x1b[0m t: m");
}

TEST_F(Log, FiltersByMaximumLevelBeforeFormatting) {
  set_log_level(Level::Warn);
  // A filtered-out call must not even format its arguments.
  Counted counted;
  log::debug("t", "{}", counted);
  EXPECT_EQ(Counted::formats, 0);
  log::warn("t", "{}", counted);
  EXPECT_EQ(Counted::formats, 1);
  // Drops the line from the counted warning, so the size check below sees only the four calls that
  // follow.
  LineCapture::get().take_leveled();
  log::error("qiv_core", "e {}", 1);
  log::warn("qiv_core", "w {}", 2);
  log::info("qiv_core", "i {}", 3);
  log::trace("qiv_core", "t {}", 4);
  auto lines = LineCapture::get().take_leveled();
  // At Warn, error and warn pass while info and trace are dropped.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], (std::pair{Level::Error, std::string("ERROR qiv_core: e 1")}));
  EXPECT_EQ(lines[1], (std::pair{Level::Warn, std::string("WARN  qiv_core: w 2")}));
  EXPECT_TRUE(QivLogger::enabled(Level::Warn));
  EXPECT_FALSE(QivLogger::enabled(Level::Info));
  // Off silences even Error, the most severe level used here.
  set_log_level(Level::Off);
  EXPECT_FALSE(QivLogger::enabled(Level::Error));
  log::error("qiv_core", "nothing");
  EXPECT_TRUE(LineCapture::get().take_leveled().empty());
}

TEST_F(Log, InitLoggingReadsQivLog) {
  struct Case {
    const char* value;
    // The level in force before init_logging runs; it must survive when QIV_LOG is unset or
    // unparsable.
    Level explicit_before;
    bool set_explicitly;
    Level expected;
  };
  // Names match in any letter case, but surrounding space is not trimmed, so " info" leaves Error
  // in place.
  const Case cases[] = {
      {"debug", Level::Error, true, Level::Debug},
      {"TRACE", Level::Error, true, Level::Trace},
      {"Off", Level::Trace, true, Level::Off},
      {"verbose", Level::Error, true, Level::Error},  // unparsable keeps the explicit level
      {nullptr, Level::Warn, true, Level::Warn},
      {" info", Level::Error, true, Level::Error},
  };
  for (const auto& c : cases) {
    set_log_level(c.explicit_before);
    // Unsetting matters for the null case, since the previous case left its value in the
    // environment.
    if (c.value) setenv("QIV_LOG", c.value, 1); else unsetenv("QIV_LOG");
    init_logging();
    EXPECT_EQ(max_log_level(), c.expected) << (c.value ? c.value : "(unset)");
  }
  EXPECT_EQ(parse_level("warn"), Level::Warn);
  EXPECT_EQ(parse_level("warning"), std::nullopt);
  EXPECT_EQ(parse_level(""), std::nullopt);
}

TEST_F(Log, ColourDecisionTable) {
  using S = std::optional<std::string>;
  struct Case {
    // nullopt stands for an unset variable, which the rules treat differently from an empty one.
    S no_color, force, clicolor, term;
    bool tty;
    bool coloured;
  };
  const Case cases[] = {
      {"1", "1", {}, "xterm", true, false},     // NO_COLOR beats CLICOLOR_FORCE
      {"", "1", {}, {}, false, true},           // empty NO_COLOR does not count
      {{}, "1", {}, {}, false, true},           // forced even to a file
      {{}, "0", {}, "xterm", false, false},     // "0" does not force
      {{}, {}, {}, "xterm", false, false},      // not a terminal
      {{}, {}, "0", "xterm", true, false},
      {{}, {}, {}, {}, true, false},            // no TERM, no CLICOLOR
      {{}, {}, "1", {}, true, true},            // no TERM but CLICOLOR set
      {{}, {}, {}, "dumb", true, false},
      {{}, {}, {}, "xterm-256color", true, true},
      {{}, "0", "1", "dumb", true, false},
  };
  // The index goes into the failure message because the inputs alone would be hard to tell apart.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    EXPECT_EQ(colour_enabled(ColourInputs{c.no_color, c.force, c.clicolor, c.term, c.tty}), c.coloured)
        << "case " << i;
  }
}

TEST_F(Log, SinkIsInstalledOnce) {
  // The capture's sink has to be in place first, as the first one installed is the one that stays.
  LineCapture::get();
  bool second_called = false;
  // This sink refers to a local variable, which is harmless only because the call is ignored and
  // nothing keeps it past the test.
  set_log_sink([&](Level, std::string_view) { second_called = true; });
  log::warn("t", "m");
  EXPECT_FALSE(second_called);
  EXPECT_EQ(LineCapture::get().take_leveled().size(), 1u);
}

}  // namespace
}  // namespace qiv_process
