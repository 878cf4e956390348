// Sections: actions as steps · the drive backend · guarded bodies · the run · listing and
// the report · the tests and run_tests steps.
#include "qiv_script/conformance.hpp"

#include <memory>

#include "qiv_async/executor.hpp"
#include "qiv_async/sleep.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/services.hpp"
#include "qiv_process/log.hpp"
#include "qiv_reactive/runtime.hpp"
#include "qiv_script/executor.hpp"
#include "qiv_script/messages.hpp"
#include "qiv_script/server.hpp"
#include "qiv_script_protocol/json.hpp"
#include "qiv_spec/placeholder.hpp"
#include "../executor/steps.hpp"

namespace qiv_script::conformance {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
namespace cc = qiv_core::conformance;

// ---- run state (main thread)

struct Run {
  // Filled once by run_tests and not changed afterwards; run_cases holds references into it across
  // its suspensions.
  std::vector<cc::Case> cases;
  qiv_script_protocol::ShotPolicy policy = qiv_script_protocol::ShotPolicy::OnFailure;
  std::optional<double> case_timeout;
  RunReport report;
  // Points into report.tests, so a push_back there can invalidate it; run_cases sets it again
  // right after each push and clears it at the end.
  Outcome* current = nullptr;  // the outcome of the case running now
  bool finished = false;
  // Kept so that testing::reset can cancel a run that is still going.
  qiv_reactive::CancelHandle task;
};

// Null when there is no run. run_tests creates it on the first request and drops it once the
// report has been handed over; callers take the reference so that a reset clears the slot itself.
std::shared_ptr<Run>& current_run() {
  thread_local std::shared_ptr<Run> run;
  return run;
}

json value_json(const cc::ActionValue& v) {
  return std::visit([](const auto& x) { return json(x); }, v);
}

std::string_view kind_name(cc::CaseKind k) { return k == cc::CaseKind::Gui ? "gui" : "headless"; }

char letter(qiv_spec::Support s) {
  switch (s) {
    case qiv_spec::Support::Native: return 'N';
    case qiv_spec::Support::Emulated: return 'E';
    case qiv_spec::Support::Unsupported: return '-';
  }
  return '-';
}

// ---- guarded bodies: a failure or abort of the body ends it with a message; with a timeout,
// the body is abandoned when the time is up.
class Guarded {
 public:
  using Output = std::optional<std::string>;
  // No timeout, zero and negative values all mean that the body may run without limit.
  Guarded(qiv_async::Task<void> body, std::optional<double> timeout_secs) : body_(std::move(body)) {
    if (timeout_secs && *timeout_secs > 0) {
      secs_ = *timeout_secs;
      // wire_duration gives at most one day, 86,400,000 ms, which fits 32 bits.
      timeout_.emplace(static_cast<std::uint32_t>(wire_duration(*timeout_secs).count()));
    }
  }

  // Ready with no text means the body succeeded, ready with text is the failure message.
  // Exceptions stop here, so one failing body does not end the loop over the cases in run_cases.
  qiv_async::Poll<Output> poll(qiv_async::Context& cx) {
    try {
      if (body_.poll(cx).is_ready()) return Output(std::nullopt);
    } catch (const cc::Fail& f) {
      return Output(f.message);
    } catch (...) {
      return Output("panicked: " + cc::panic_message(std::current_exception()));
    }
    // The timer is looked at only after the body was found pending, so a body that finishes in the
    // same poll as its timeout still counts as finished.
    if (timeout_ && timeout_->poll(cx).is_ready()) return Output("timed out after " + number_text(secs_) + " s");
    return qiv_async::pending;
  }

 private:
  qiv_async::Task<void> body_;
  std::optional<qiv_async::Sleep> timeout_;
  double secs_ = 0;
};

// A shot of the window in process, added to the run under the active case.
void take_shot(Run& run, const std::string& test, const std::string& name) {
  // Runs the step directly, without a retry. A shot that fails is dropped and leaves the verdict
  // as it was.
  Reply r = exec(Step::Screenshot{.name = name, .in_process = true}, next_sequence());
  if (!r.ok || !r.png_base64) return;
  run.report.shots.push_back({test, name, *r.png_base64});
  if (run.current) run.current->shots.push_back(name);
}

// The failure message goes first; the skip reason is printed only when there is no message.
void log_outcome(const Outcome& o) {
  const std::optional<std::string>& why = o.message ? o.message : o.reason;
  qiv_process::log::info("qiv_script::conformance", "{} {} ({} ms){}{}", o.verdict, o.name, o.ms, why ? ": " : "",
                         why.value_or(std::string()));
}

// Runs the cases one after another on the local executor. The shared pointer is taken by value, so
// the coroutine keeps the run alive even after current_run has let go of it.
qiv_async::Task<void> run_cases(std::shared_ptr<Run> run) {
  using qiv_script_protocol::ShotPolicy;
  for (const cc::Case& c : run->cases) {
    // An outcome starts as a pass and is only changed by what follows. The reference below stays
    // good for the whole iteration, because nothing else is pushed to tests until the next case.
    run->report.tests.push_back(Outcome{c.name(), std::string(kind_name(c.kind())), "pass"});
    Outcome& o = run->report.tests.back();
    run->current = &o;
    o.proves = c.proven();
    std::optional<std::string> skip;
    // The first unsupported capability gives the reason; missing_support is asked only when the
    // required ones are all there.
    for (qiv_spec::Cap cap : c.required())
      if (!skip && qiv_core::capability(cap) == qiv_spec::Support::Unsupported)
        skip = "Cap::" + std::string(qiv_spec::cap_name(cap)) + " is Unsupported on this toolkit";
    if (!skip)
      if (auto missing = c.missing_support()) skip = *missing + " is Unsupported on this toolkit";
    // A skipped case leaves before set_active, so it needs neither clear_active nor a flush.
    if (skip) {
      o.verdict = "skip";
      o.reason = skip;
      log_outcome(o);
      continue;
    }
    Stopwatch watch;
    std::optional<std::string> failure;
    // Without a host to show the case its body is not run, but the steps below still record the
    // failure and clear the active case.
    if (!cc::set_active(c)) {
      failure = std::string(messages::kNoTestHost);
    } else {
      // Lets the pending updates and deferred work of the newly active case run before the body
      // acts on it.
      steps::flush();
      // A case without a body passes if its page comes up without a panic.
      if (c.body()) {
        // Declared before the guarded body and so destroyed after it: the body was given drive and
        // may use it until it ends.
        Engine engine;
        cc::Drive drive(engine);
        Guarded guarded(c.body()(drive), run->case_timeout);
        failure = co_await std::move(guarded);
      }
      // A panic of the page replaces the body's own failure, such as a timeout or an element that
      // was not found.
      if (auto panic = cc::take_page_panic()) failure = "the page panicked: " + *panic;
    }
    // Covers activation, flush and body, but not the shot taken below.
    o.ms = watch.elapsed_ms();
    if (failure) {
      o.verdict = "fail";
      o.message = failure;
    }
    // A case that proves "kind:slider" is turned into a skip when a placeholder for "slider" has
    // been seen. This overrides a pass as well as a failure, and the failure message is removed so
    // that the log and the report give the reason instead.
    for (const auto& proved : c.proven()) {
      if (!proved.starts_with("kind:")) continue;
      std::string kind = proved.substr(5);
      auto seen = qiv_spec::placeholder::seen();
      if (std::find(seen.begin(), seen.end(), kind) != seen.end()) {
        o.verdict = "skip";
        o.reason = "no " + kind + " renderer on this toolkit";
        o.message.reset();
        break;
      }
    }
    // Shots come after the final verdict and before clear_active, while the case is still the
    // active one. Skipped cases get none, even under Always.
    if (run->policy != ShotPolicy::Never) {
      if (o.verdict == "fail") take_shot(*run, c.name(), "failed");
      else if (run->policy == ShotPolicy::Always && o.verdict == "pass") take_shot(*run, c.name(), "end");
    }
    // The flush after clearing lets the teardown finish before the next case is activated.
    cc::clear_active();
    steps::flush();
    log_outcome(o);
  }
  run->current = nullptr;
  cc::set_intercepting_urls(false);
  // Set last, because run_tests hands out the report and drops the run as soon as it sees this.
  run->finished = true;
}

}  // namespace

// ---- actions as steps

qiv_script_protocol::Result<Step> step_for(const Action& action) {
  // Goes through JSON so that step_from_json does the checking of names and values: op "tap" with
  // the field id "save" becomes {"op":"tap","id":"save"}.
  json object = json::object();
  object["op"] = action.op;
  for (const auto& [key, value] : action.fields) object[key] = value_json(value);
  auto step = qiv_script_protocol::step_from_json(object);
  if (!step) return qiv_script_protocol::Result<Step>::fail("bad action: " + step.error());
  return step;
}

// The label put before failure messages, for example tap "save". The first listed key that holds a
// string wins; values of other types are passed over.
std::string op_name(const Action& action) {
  std::string out = action.op;
  for (const char* key : {"id", "item", "route", "url", "text", "name"}) {
    if (const auto* v = action.field(key))
      if (const auto* s = std::get_if<std::string>(v)) return out + " \"" + *s + "\"";
  }
  return out;
}

std::uint64_t Stopwatch::elapsed_ms() const {
  // The steady clock is not moved by changes to the system time. The cast drops fractions, so 12.9
  // ms reads as 12.
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count());
}

// ---- the drive backend

qiv_async::Task<cc::DriveData> Engine::run(Action action) {
  // The main-thread counterpart of run_step_with_wait: it calls exec directly and suspends between
  // attempts instead of blocking, so the page can go on changing. Failures are thrown as Fail and
  // become the case's message in Guarded.
  auto step = step_for(action);
  const std::string op = op_name(action);
  if (!step) throw cc::Fail{op + ": " + step.error()};
  // A pause is awaited here and does not reach exec.
  if (const auto* pause = step->get<Step::Pause>()) {
    auto sleep = qiv_async::sleep(static_cast<std::uint32_t>(wire_duration(pause->secs).count()));
    co_await std::move(sleep);
    co_return cc::DriveData{};
  }
  const auto limit = step_limit(*step);
  // One request: every attempt carries its sequence number (render checkpoints count from it).
  const std::uint64_t sequence = next_sequence();
  // Counts the pauses only, not the time spent in exec. With a limit of 5000 ms and pauses of 100
  // ms, a step is tried 51 times before it fails.
  std::chrono::milliseconds waited{0};
  while (true) {
    Reply reply = exec(*step, sequence);
    if (reply.ok) {
      // The reply also feeds the report when a case is running; otherwise it is only returned.
      auto run = current_run();
      if (run && run->current) {
        if (reply.png_base64 && step->is<Step::Screenshot>()) {
          run->report.shots.push_back({run->current->name, step->get<Step::Screenshot>()->name, *reply.png_base64});
          run->current->shots.push_back(step->get<Step::Screenshot>()->name);
        }
        // Steps answer with "unread" (see ok_unread) for checks they could not read. These do not
        // fail the step but are listed in the outcome, each with the operation in front.
        if (reply.data) {
          auto data = qiv_script_protocol::parse_json_text(*reply.data);
          if (data.is_object() && data.contains("unread") && data["unread"].is_array())
            for (const auto& check : data["unread"])
              if (check.is_string()) run->current->native_unread.push_back(op + ": " + check.get<std::string>());
        }
      }
      // A step without data yields the text "null", so the caller still gets valid JSON.
      co_return cc::DriveData{reply.data ? reply.data->text : std::string("null")};
    }
    // The limit is tested after an attempt, so each step is tried at least once.
    if (!reply.retryable || waited >= limit) throw cc::Fail{op + ": " + reply.error.value_or("fail")};
    // Replies such as the one from hosts_unsettled ask for the shorter pause.
    const std::uint32_t delay = reply.fast_retry ? 16 : 100;
    auto sleep = qiv_async::sleep(delay);
    co_await std::move(sleep);
    waited += std::chrono::milliseconds(delay);
  }
}

// ---- listing and the report

bool matches(const std::vector<std::string>& filter, std::string_view name) {
  // An empty filter selects every case; otherwise one matching pattern is enough.
  if (filter.empty()) return true;
  auto one = [&](std::string_view pattern) {
    // Without a star the whole name must be equal. An empty pattern also ends here, which is why
    // front() and back() below always have a character to read.
    if (pattern.find('*') == std::string_view::npos) return pattern == name;
    // The text between the stars: "nav*back" gives "nav" and "back", "*tap*" gives "", "tap" and
    // "".
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
      auto star = pattern.find('*', start);
      pieces.push_back(pattern.substr(start, star == std::string_view::npos ? std::string_view::npos : star - start));
      if (star == std::string_view::npos) break;
      start = star + 1;
    }
    const bool anchored_start = pattern.front() != '*';
    const bool anchored_end = pattern.back() != '*';
    // The end of the part of the name already matched; later pieces must lie beyond it.
    std::size_t at = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      std::string_view piece = pieces[i];
      // Empty pieces come from a star at either end or from two in a row and match anything.
      if (piece.empty()) continue;
      if (i == 0 && anchored_start) {
        if (!name.starts_with(piece)) return false;
        at = piece.size();
      } else if (i + 1 == pieces.size() && anchored_end) {
        // The length test keeps the last piece from overlapping earlier ones: "ab*bc" does not
        // match "abc", as 2 + 2 characters are needed and there are 3.
        if (name.size() < at + piece.size() || !name.ends_with(piece)) return false;
        at = name.size();
      } else {
        // Taking the leftmost hit leaves the most room for the pieces that follow.
        auto found = name.find(piece, at);
        if (found == std::string_view::npos) return false;
        at = found + piece.size();
      }
    }
    return true;
  };
  return std::any_of(filter.begin(), filter.end(), [&](const std::string& f) { return one(f); });
}

// An invalid registry is a final failure, since asking again would not change the declarations.
Reply listing() {
  if (auto invalid = cc::registry::validate_registry()) return Reply::fail(*invalid, false);
  ordered_json list = ordered_json::array();
  for (const auto& c : cc::cases()) {
    ordered_json one;
    one["name"] = c.name();
    one["kind"] = std::string(kind_name(c.kind()));
    one["proves"] = c.proven();
    ordered_json required = ordered_json::array();
    for (auto cap : c.required()) required.push_back(std::string(qiv_spec::cap_name(cap)));
    one["requires"] = std::move(required);
    list.push_back(std::move(one));
  }
  return Reply::success_with(qiv_script_protocol::to_json_text(list));
}

// Message and reason are written as null when absent, so each test has the same keys. dump()
// throws on text that is not valid UTF-8, which run_tests catches.
std::string report_json(const RunReport& report) {
  ordered_json out;
  out["tests"] = ordered_json::array();
  for (const auto& o : report.tests) {
    ordered_json one;
    one["name"] = o.name;
    one["kind"] = o.kind;
    one["verdict"] = o.verdict;
    one["message"] = o.message ? ordered_json(*o.message) : ordered_json(nullptr);
    one["reason"] = o.reason ? ordered_json(*o.reason) : ordered_json(nullptr);
    one["ms"] = o.ms;
    one["proves"] = o.proves;
    one["shots"] = o.shots;
    one["native_unread"] = o.native_unread;
    out["tests"].push_back(std::move(one));
  }
  out["shots"] = ordered_json::array();
  for (const auto& s : report.shots) {
    ordered_json one;
    one["test"] = s.test;
    one["name"] = s.name;
    one["png_base64"] = s.png_base64;
    out["shots"].push_back(std::move(one));
  }
  out["caps"] = ordered_json::object();
  for (const auto& [name, l] : report.caps) out["caps"][name] = std::string(1, l);
  return out.dump();
}

// Meant to be sent repeatedly: the first request starts the run, and it and the following ones get
// a retryable failure until the run has finished. The next request then receives the report, and
// the one after that starts a new run.
Reply run_tests(const Step::RunTests& step) {
  if (auto invalid = cc::registry::validate_registry()) return Reply::fail(*invalid, false);
  auto& run = current_run();
  if (!run) {
    run = std::make_shared<Run>();
    // Filter, shot policy and timeout are taken from the request that starts the run; those of the
    // repeated requests are not looked at.
    for (auto& c : cc::cases())
      if (matches(step.filter, c.name())) run->cases.push_back(std::move(c));
    run->policy = step.shots;
    run->case_timeout = step.case_timeout_secs;
    for (std::size_t i = 0; i < qiv_spec::kCapCount; ++i) {
      // Relies on every ordinal below kCapCount naming a capability.
      auto cap = *qiv_spec::cap_from_ordinal(i);
      run->report.caps.emplace_back(std::string(qiv_spec::cap_name(cap)), letter(qiv_core::capability(cap)));
    }
    // Stays on for the whole run; run_cases turns it off at its end, and testing::reset does so
    // for a cancelled run.
    cc::set_intercepting_urls(true);
    auto task = run_cases(run);
    run->task = qiv_async::spawn_local(std::move(task));
    return Reply::fail(std::string(messages::kTestsRunning), true);
  }
  if (!run->finished) return Reply::fail(std::string(messages::kTestsRunning), true);
  std::string text;
  try {
    text = report_json(run->report);
  } catch (const std::exception& e) {
    // The run is dropped on this path too, otherwise every later request would meet the same
    // broken report.
    run.reset();
    return Reply::fail(std::string("test report: ") + e.what(), false);
  }
  run.reset();
  return Reply::success_with(qiv_script_protocol::JsonText{std::move(text)});
}

namespace testing {
void reset() {
  if (auto& run = current_run()) {
    // Cancelled before it is dropped, because the coroutine holds its own pointer to the run and
    // would carry on without this.
    if (run->task) run->task();
    run.reset();
  }
  // Undoes what a cancelled run no longer gets to undo itself.
  cc::set_intercepting_urls(false);
  cc::clear_active();
}
}  // namespace testing

}  // namespace qiv_script::conformance

namespace qiv_script::steps {
Reply run(const S::Tests&, Ctx&) { return conformance::listing(); }
Reply run(const S::RunTests& s, Ctx&) { return conformance::run_tests(s); }
}  // namespace qiv_script::steps
