#pragma once
// The engine that runs in-process cases (qiv_core::conformance) through protocol steps: the
// "tests" listing and the polled "run_tests". Everything runs on the main thread as one task;
// a run is created by the first run_tests, answers "tests running" (retryable) until it is
// done, and its report is the data of the first run_tests after that.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qiv_core/conformance.hpp"
#include "qiv_script_protocol/reply.hpp"
#include "qiv_script_protocol/result.hpp"
#include "qiv_script_protocol/step.hpp"

namespace qiv_script::conformance {

using qiv_core::conformance::Action;
using qiv_script_protocol::Reply;
using qiv_script_protocol::Step;

struct Outcome {
  std::string name;
  std::string kind;      // "headless" or "gui"
  std::string verdict;   // "pass", "fail" or "skip"
  std::optional<std::string> message;
  std::optional<std::string> reason;
  std::uint64_t ms = 0;
  std::vector<std::string> proves;
  std::vector<std::string> shots;
  std::vector<std::string> native_unread;
};

struct Shot {
  std::string test;
  std::string name;
  std::string png_base64;
};

struct RunReport {
  std::vector<Outcome> tests;
  std::vector<Shot> shots;
  std::vector<std::pair<std::string, char>> caps;  // every capability: 'N', 'E' or '-'
};

// The "tests" reply: [{"name", "kind", "proves", "requires"}] in case order.
Reply listing();
// Whether a filter selects a case name: empty selects all; an entry without "*" is the exact
// name; "*" matches any run of characters.
bool matches(const std::vector<std::string>& filter, std::string_view name);
// One poll of a run (see above).
Reply run_tests(const Step::RunTests& step);
// The report as JSON text.
std::string report_json(const RunReport& report);

// The protocol step an action stands for ("bad action: …" when it does not decode).
qiv_script_protocol::Result<Step> step_for(const Action& action);
// The action as messages name it: "tap \"save\"", "navigate \"/trip\"", ...
std::string op_name(const Action& action);

// The running case's backend: each action is executed with the server's retry rule (16 ms
// after a fast-retry failure, 100 ms after another, until the step's time limit is used up);
// a final failure throws Fail "{op}: {error}".
class Engine final : public qiv_core::conformance::DriveBackend {
 public:
  qiv_async::Task<qiv_core::conformance::DriveData> run(Action action) override;
};

// Measures a case's running time on the steady clock.
class Stopwatch {
 public:
  Stopwatch() : start_(std::chrono::steady_clock::now()) {}
  std::uint64_t elapsed_ms() const;

 private:
  std::chrono::steady_clock::time_point start_;
};

namespace testing {
// Forgets the current run (tests).
void reset();
}  // namespace testing

}  // namespace qiv_script::conformance
