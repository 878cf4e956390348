/*
 * Filters log records by level, formats each as one line and hands it either to an installed sink
 * or to standard error, with colour if the environment and terminal allow it. The maximum level
 * and the sink pointer are process-wide atomics, so logging takes no lock here. A record passes
 * the level check, then formatting, then the sink; colour and the line feed are added just for
 * standard error.
 */
#include "qiv_process/log.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "qiv_process/env.hpp"

namespace qiv_process {
namespace {

std::atomic<std::uint8_t> max_level{static_cast<std::uint8_t>(Level::Info)};
// Set by set_log_level alone, so a level taken from QIV_LOG does not count as explicit.
std::atomic<bool> level_explicit{false};
// Set once and never freed: a record may be logged from any thread up to process exit.
std::atomic<const LogSink*> sink{nullptr};

bool ascii_iequal(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Unlike env, this keeps values that are not valid UTF-8, so such a NO_COLOR still counts as set.
std::optional<std::string> raw_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

bool stderr_colour() {
  // Decided once, at the first line written to standard error.
  static const bool coloured = colour_enabled(ColourInputs{
      .no_color = raw_env("NO_COLOR"),
      .clicolor_force = raw_env("CLICOLOR_FORCE"),
      .clicolor = raw_env("CLICOLOR"),
      .term = raw_env("TERM"),
      .stderr_is_terminal = ::isatty(STDERR_FILENO) == 1,
  });
  return coloured;
}

void write_stderr(std::string_view text) {
  // One write per line so that lines from different threads do not interleave.
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Any other error drops the rest of the line, since the logger has nowhere left to report
      // it.
      return;
    }
    // A short write is not an error; the loop goes on with the remaining bytes.
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

const char* sgr_of(Level level) noexcept {
  switch (level) {
    case Level::Error: return "\x1b[31m";
    case Level::Warn: return "\x1b[33m";
    case Level::Info: return "\x1b[32m";
    case Level::Debug: return "\x1b[34m";
    case Level::Trace: return "\x1b[36m";
    case Level::Off: break;
  }
  return "";
}

}  // namespace

std::string_view level_name(Level level) noexcept {
  switch (level) {
    case Level::Off: return "OFF";
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "OFF";
}

std::optional<Level> parse_level(std::string_view text) noexcept {
  for (auto level : {Level::Off, Level::Error, Level::Warn, Level::Info, Level::Debug, Level::Trace}) {
    if (ascii_iequal(text, level_name(level))) return level;
  }
  return std::nullopt;
}

void init_logging() {
  std::optional<Level> from_env;
  if (auto text = env("QIV_LOG")) from_env = parse_level(*text);
  // QIV_LOG wins even over an explicit level, and "off" silences everything. A value that names no
  // level acts as if absent: after set_log_level(Level::Debug), "loud" leaves debug in force.
  if (from_env) {
    max_level.store(static_cast<std::uint8_t>(*from_env), std::memory_order_relaxed);
  } else if (!level_explicit.load(std::memory_order_relaxed)) {
    max_level.store(static_cast<std::uint8_t>(Level::Info), std::memory_order_relaxed);
  }
}

void set_log_level(Level level) {
  max_level.store(static_cast<std::uint8_t>(level), std::memory_order_relaxed);
  level_explicit.store(true, std::memory_order_relaxed);
}

Level max_log_level() noexcept { return static_cast<Level>(max_level.load(std::memory_order_relaxed)); }

void set_log_sink(LogSink next) {
  // This early test saves an allocation; the exchange below decides between threads that both get
  // past it. The loser deletes its own copy, which no other thread has seen, and the winner's
  // release makes the finished function visible to loggers.
  if (!next || sink.load(std::memory_order_acquire) != nullptr) return;
  auto* fresh = new LogSink(std::move(next));
  const LogSink* expected = nullptr;
  if (!sink.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) delete fresh;
}

// The first rule that matches decides, so the order matters: a non-empty NO_COLOR beats
// CLICOLOR_FORCE, which in turn beats the terminal check. CLICOLOR_FORCE counts even when empty;
// only "0" disables it.
bool colour_enabled(const ColourInputs& in) noexcept {
  if (in.no_color && !in.no_color->empty()) return false;
  if (in.clicolor_force && *in.clicolor_force != "0") return true;
  if (!in.stderr_is_terminal) return false;
  if (in.clicolor && *in.clicolor == "0") return false;
  // With TERM unset, colour needs CLICOLOR to be present; its "0" was already ruled out above.
  if (!in.term) return in.clicolor.has_value();
  if (*in.term == "dumb") return false;
  return true;
}

std::string format_log_line(Level level, std::string_view target, std::string_view message) {
  // Padding lines up the targets: WARN gives "WARN  qiv_core::menu: text", with two spaces.
  return fmt::format("{:<5} {}: {}", level_name(level), target, message);
}

std::string colour_log_line(Level level, std::string_view line) {
  // Colours just the padded level name. The clamp matters because substr throws when it starts
  // past the end of a shorter line.
  std::size_t head = line.size() < 5 ? line.size() : 5;
  return fmt::format("{}{}\x1b[0m{}", sgr_of(level), line.substr(0, head), line.substr(head));
}

bool QivLogger::enabled(Level level) noexcept {
  // Off is 0 and would pass the comparison at every maximum, so it is excluded by name.
  return level != Level::Off && static_cast<std::uint8_t>(level) <= max_level.load(std::memory_order_relaxed);
}

void QivLogger::log(Level level, std::string_view target, std::string_view message) {
  // Repeated for callers that reach log directly, without the check in the wrappers.
  if (!enabled(level)) return;
  std::string line = format_log_line(level, target, message);
  if (const LogSink* installed = sink.load(std::memory_order_acquire)) {
    (*installed)(level, line);
    return;
  }
  std::string out = stderr_colour() ? colour_log_line(level, line) : std::move(line);
  out.push_back('\n');
  write_stderr(out);
}

}  // namespace qiv_process
