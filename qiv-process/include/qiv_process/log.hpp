#pragma once
// The process logger. Every record is one line: the level name padded to five characters, a
// space, the target (a module path such as qiv_core::windows), ": " and the message.
//
//   qiv_process::log::warn("qiv_core::menu", "unknown item {}", id);
//
// The level is checked before anything is formatted, so filtered-out calls cost one atomic load.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace qiv_process {

// Level filter; a record's level is one of Error..Trace. The numbers are what the sink receives.
enum class Level : std::uint8_t { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE" ("OFF" for Off).
std::string_view level_name(Level level) noexcept;
// off, error, warn, info, debug, trace in any letter case; anything else is none.
std::optional<Level> parse_level(std::string_view text) noexcept;

// Applies QIV_LOG when it names a level; otherwise the maximum level becomes info unless one was
// set with set_log_level. Logging works before this call, at info.
void init_logging();
// Sets the maximum level and marks it explicit (init_logging keeps it when QIV_LOG is absent).
void set_log_level(Level level);
Level max_log_level() noexcept;

// Receives (level, line) in place of standard error. Installed once; later calls are ignored.
// Called on the logging thread, so it must be safe from any thread.
using LogSink = std::function<void(Level, std::string_view)>;
void set_log_sink(LogSink sink);

// The inputs of the colour decision, as read from the environment and the terminal.
struct ColourInputs {
  std::optional<std::string> no_color;
  std::optional<std::string> clicolor_force;
  std::optional<std::string> clicolor;
  std::optional<std::string> term;
  bool stderr_is_terminal = false;
};
bool colour_enabled(const ColourInputs& inputs) noexcept;

// The uncoloured line (without a line feed) and its coloured form.
std::string format_log_line(Level level, std::string_view target, std::string_view message);
std::string colour_log_line(Level level, std::string_view line);

class QivLogger {
public:
  static bool enabled(Level level) noexcept;
  static void log(Level level, std::string_view target, std::string_view message);
  static void flush() noexcept {}
};

namespace log {

inline bool enabled(Level level) noexcept { return QivLogger::enabled(level); }

inline void write(Level level, std::string_view target, std::string_view message) {
  if (QivLogger::enabled(level)) QivLogger::log(level, target, message);
}

template <class... Args>
void at(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (!QivLogger::enabled(level)) return;
  QivLogger::log(level, target, fmt::vformat(format, fmt::make_format_args(args...)));
}

template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  at(Level::Error, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  at(Level::Warn, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  at(Level::Info, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  at(Level::Debug, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void trace(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  at(Level::Trace, target, format, std::forward<Args>(args)...);
}

}  // namespace log
}  // namespace qiv_process
