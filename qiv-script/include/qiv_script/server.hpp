#pragma once
// The automation server: a thread that listens on 127.0.0.1, reads one request per line,
// checks its token and hands each step to the main thread, waiting for the reply and
// re-sending a step whose failure is retryable until it succeeds or its time runs out.
//
//   QIVSCRIPT_PORT=0 QIVSCRIPT_TOKEN=$(openssl rand -hex 16) app   # logs the real port
//
// Settings (read once by `init`): QIVSCRIPT_PORT (decimal, optional "+", 0–65535),
// QIVSCRIPT_TOKEN (never logged), QIV_SCRIPT_MAIN_TIMEOUT_SECS (positive seconds, default 30),
// QIV_RECORD, QIV_LOG_ACTIONS. Both port and token are needed for a server.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "qiv_script_protocol/reply.hpp"
#include "qiv_script_protocol/step.hpp"

namespace qiv_script {

using qiv_script_protocol::Reply;
using qiv_script_protocol::Step;

struct Settings {
  std::optional<std::uint16_t> port;
  std::optional<std::string> token;  // none when absent or empty
  std::chrono::milliseconds main_timeout{30000};
  std::optional<std::string> record_path;
  bool log_actions = false;

  static Settings from_environment();
};

// A reply slot filled once, by the main thread, and read by the waiting thread.
struct ReplySlot {
  std::mutex lock;
  std::condition_variable ready;
  std::optional<Reply> reply;
  void fill(Reply r);
};

// The clock of the waiting loop and of the server's pauses. Tests inject one that moves on
// when asked instead of sleeping.
class WaitClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~WaitClock() = default;
  virtual TimePoint now() = 0;
  virtual void sleep_for(std::chrono::milliseconds d) = 0;
  // Waits until the slot holds a reply or `deadline` passes; true when it holds one.
  virtual bool wait_reply(ReplySlot& slot, TimePoint deadline) = 0;
};
// The steady clock (the default).
std::shared_ptr<WaitClock> steady_clock();
void set_clock(std::shared_ptr<WaitClock> clock);  // null: the steady clock
std::shared_ptr<WaitClock> clock();

// Reads the settings, starts recording or action logging and, with a valid port and token,
// the server thread. Once per process; later calls do nothing.
void init();
// As init, with given settings (tests).
void init_with(const Settings& settings);

// The server thread's body: binds (retrying while the port is busy), then serves connections
// one at a time. Returns when the listener cannot be bound or replaced.
void serve(std::uint16_t port, std::string token);
// A server that can be stopped (tests, benchmarks): bound at once, without the start-up pause;
// destroying it closes the listener and the connection and joins the thread.
class ServerThread {
 public:
  // None when the port cannot be bound.
  static std::unique_ptr<ServerThread> start(std::uint16_t port, std::string token);
  ~ServerThread();
  std::uint16_t port() const { return port_; }

  struct Control {
    std::atomic<bool> stopping{false};
    std::atomic<int> listener{-1};
    std::atomic<int> connection{-1};
  };

 private:
  ServerThread() = default;
  std::uint16_t port_ = 0;
  std::string token_;
  Control control_;
  std::thread thread_;
};

// The port the server listens on once bound (QIVSCRIPT_PORT=0 picks one); none before.
std::optional<std::uint16_t> listening_port();
// Blocks until the server has bound (or given up); the port or none.
std::optional<std::uint16_t> wait_until_listening(std::chrono::milliseconds timeout);

// The next request's sequence number (process-wide, from 1).
std::uint64_t next_sequence();

// The waiting loop, from any thread but the main thread.
Reply run_step_with_wait(const Step& step);
// The step's time limit: its timeout_secs for wait_for, web_eval, assert_text, screenshot and
// run_tests when greater than 0 (at most a day), else 5 s.
std::chrono::milliseconds step_limit(const Step& step);
// How long one attempt waits for the main thread (QIV_SCRIPT_MAIN_TIMEOUT_SECS).
void set_main_timeout(std::chrono::milliseconds timeout);
std::chrono::milliseconds main_timeout();

// Posts the executor for one attempt; the slot is filled on the main thread unless the
// cancellation flag is set by then.
void run_on_main(Step step, std::uint64_t sequence, std::shared_ptr<ReplySlot> slot,
                 std::shared_ptr<std::atomic<bool>> cancelled);

// One step on the current (main) thread, with a fresh sequence number.
Reply step(const Step& step);

// Seconds from the wire as a duration: not finite or negative counts as 0, and anything past
// one day as one day, so no clock overflows into an instant or an endless wait.
std::chrono::milliseconds wire_duration(double secs);

}  // namespace qiv_script
