// The test host and the records kept while cases run.
#include <deque>

#include "qiv_core/conformance.hpp"
#include "qiv_core/conformance_records.hpp"
#include "qiv_process/panic.hpp"

namespace qiv_core::conformance {
namespace {

// Upper bound for each record list, so a long run can't grow them without limit.
constexpr std::size_t kKept = 1000;

struct State {
  HostFn host;
  std::optional<std::string> active;
  bool intercepting = false;
  std::deque<std::string> urls;
  std::deque<std::string> announced;
  std::optional<std::string> page_panic;
};
// Each thread has its own state. A host, case or record set on one thread is not seen from
// another.
State& state() {
  thread_local State s;
  return s;
}

// Adds first and trims after, so the 1001st entry pushes out the oldest.
void keep(std::deque<std::string>& list, std::string_view text) {
  list.emplace_back(text);
  if (list.size() > kKept) list.pop_front();
}

}  // namespace

void set_host(HostFn host) { state().host = std::move(host); }
bool has_host() { return static_cast<bool>(state().host); }
std::optional<std::string> active() { return state().active; }

bool set_active(const Case& c) {
  auto& s = state();
  if (!s.host) return false;
  // The name is set and the old failure cleared before the host runs, so a failure noted while the
  // host works belongs to this case and is kept.
  s.active = c.name();
  s.page_panic.reset();
  // Calls a copy, so the host may call set_host without destroying the function that is running.
  auto host = s.host;
  host(&c);
  return true;
}

void clear_active() {
  auto& s = state();
  if (!s.active) return;
  s.active.reset();
  if (auto host = s.host) host(nullptr);
}

void set_intercepting_urls(bool on) { state().intercepting = on; }
bool intercepting_urls() { return state().intercepting; }

bool intercept_open_url(std::string_view url) {
  keep(state().urls, url);
  return state().intercepting;
}

std::vector<std::string> opened_urls() { return {state().urls.begin(), state().urls.end()}; }

void note_announcement(std::string_view text) { keep(state().announced, text); }
std::vector<std::string> announcements() { return {state().announced.begin(), state().announced.end()}; }

// The first message wins until take_page_panic empties the slot; later ones are dropped.
void note_page_panic(std::string message) {
  if (!state().page_panic) state().page_panic = std::move(message);
}
std::optional<std::string> take_page_panic() { return std::exchange(state().page_panic, std::nullopt); }

std::string panic_message(std::exception_ptr error) {
  auto message = qiv_process::panic_message(error);
  if (!message || message->empty()) return "a panic with no message";
  return *message;
}

// Failures outside a running case are not recorded.
void note_contained_failure(std::exception_ptr error) {
  if (state().active) note_page_panic(panic_message(error));
}

}  // namespace qiv_core::conformance
