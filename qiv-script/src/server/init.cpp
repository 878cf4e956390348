// Settings and start-up.
#include <cmath>
#include <system_error>
#include <thread>

#include "qiv_process/env.hpp"
#include "qiv_process/log.hpp"
#include "qiv_process/panic.hpp"
#include "qiv_script/messages.hpp"
#include "qiv_script/record.hpp"
#include "qiv_script/server.hpp"

namespace qiv_script {
namespace {
// Set by the first init_with and not cleared here, so later calls return before they touch a
// setting.
std::atomic<bool> g_started{false};
}  // namespace

Settings Settings::from_environment() {
  Settings s;
  if (auto port = qiv_process::env("QIVSCRIPT_PORT")) s.port = qiv_process::parse_number<std::uint16_t>(*port);
  if (auto token = qiv_process::env("QIVSCRIPT_TOKEN"); token && !token->empty()) s.token = std::move(*token);
  if (auto secs = qiv_process::env("QIV_SCRIPT_MAIN_TIMEOUT_SECS")) {
    auto value = qiv_process::parse_number<double>(*secs);
    // NaN, infinity, zero and negatives leave the default in place. A parsed 0.5 becomes 500 ms,
    // and wire_duration caps the result at one day.
    if (value && *value > 0 && std::isfinite(*value)) s.main_timeout = wire_duration(*value);
  }
  if (auto path = qiv_process::env("QIV_RECORD"); path && !path->empty()) s.record_path = std::move(*path);
  s.log_actions = qiv_process::env_is("QIV_LOG_ACTIONS", "1");
  return s;
}

void init() { init_with(Settings::from_environment()); }

void init_with(const Settings& settings) {
  // The exchange tests and sets in one step, so of two racing callers just one goes on.
  if (g_started.exchange(true)) return;
  set_main_timeout(settings.main_timeout);
  if (settings.record_path) record::start_to_file(*settings.record_path);
  if (settings.log_actions) record::log_actions(true);
  // The timeout and recording are already set by now, so they take effect even when no port is
  // configured.
  if (!settings.port) return;
  if (!settings.token) {
    qiv_process::log::warn(messages::kTarget, "{}", messages::kNoToken);
    return;
  }
  try {
    // The thread is detached and may outlive settings, so it takes its own copies of the port and
    // token.
    std::thread([port = *settings.port, token = *settings.token]() mutable {
      // An exception that left the thread function would end the whole process through
      // std::terminate.
      try {
        serve(port, std::move(token));
      } catch (const std::exception& e) {
        qiv_process::log::error(messages::kTarget, "qiv-script: the server stopped: {}", e.what());
      } catch (...) {
        qiv_process::log::error(messages::kTarget, "qiv-script: the server stopped");
      }
    }).detach();
  } catch (const std::system_error&) {
    qiv_process::panic("failed to spawn thread");
  }
}

}  // namespace qiv_script
