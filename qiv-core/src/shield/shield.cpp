/*
 * Keeps per-thread lists of requests for deferring system gesture edges, hiding the status bar and
 * blocking dismissal. Each push hands out a token that the matching pop takes back, so requests
 * may end in any order. Gesture and status bar changes send the combined result to the tree, while
 * dismissal is read through a signal that its readers track.
 */
#include "qiv_core/shield.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_reactive/signal.hpp"

namespace qiv_core::shield {
namespace {

struct State {
  Token next = 0;
  std::vector<std::pair<Token, Edges>> deferrals;
  std::vector<std::pair<Token, bool>> status_bar;
  std::vector<Token> dismiss_disabled;
  std::optional<qiv_reactive::Signal<std::uint64_t>> changed;
};

thread_local State t_state;

qiv_reactive::Signal<std::uint64_t>& changed() {
  auto& s = t_state;
  // Builds the signal on first use, and again when the stored one can no longer be read.
  if (!s.changed || !s.changed->try_get_untracked()) s.changed.emplace(qiv_reactive::Signal<std::uint64_t>::global(0));
  return *s.changed;
}

void bump() {
  changed().update([](std::uint64_t& n) { ++n; });
}

void tell_deferrals() {
  Edges all = deferred_edges();
  try_with_tree([&](TreeOps& t) { t.defer_system_gestures(all); });
}

void tell_status_bar() {
  bool hidden = status_bar_hidden();
  try_with_tree([&](TreeOps& t) { t.set_status_bar_hidden(hidden); });
}

}  // namespace

Token push_gesture_deferral(Edges edges) {
  Token token = ++t_state.next;
  t_state.deferrals.emplace_back(token, edges);
  tell_deferrals();
  bump();
  return token;
}

void pop_gesture_deferral(Token token) {
  // An unknown token removes nothing, but the edges are still sent again and the signal still
  // bumped.
  std::erase_if(t_state.deferrals, [&](const auto& e) { return e.first == token; });
  tell_deferrals();
  bump();
}

Edges deferred_edges() {
  Edges all;
  for (const auto& [token, edges] : t_state.deferrals) all = all | edges;
  return all;
}

Token push_status_bar_request(bool hidden) {
  Token token = ++t_state.next;
  t_state.status_bar.emplace_back(token, hidden);
  tell_status_bar();
  return token;
}

void set_status_bar_request(Token token, bool hidden) {
  auto it = std::find_if(t_state.status_bar.begin(), t_state.status_bar.end(),
                         [&](const auto& e) { return e.first == token; });
  // An unknown token or an unchanged value sends nothing to the tree.
  if (it == t_state.status_bar.end() || it->second == hidden) return;
  it->second = hidden;
  tell_status_bar();
}

void pop_status_bar_request(Token token) {
  if (std::erase_if(t_state.status_bar, [&](const auto& e) { return e.first == token; }) == 0) return;
  tell_status_bar();
}

bool status_bar_hidden() {
  // One request to hide is enough; a request with false does not override it.
  return std::any_of(t_state.status_bar.begin(), t_state.status_bar.end(), [](const auto& e) { return e.second; });
}

Token push_dismiss_disabled() {
  Token token = ++t_state.next;
  t_state.dismiss_disabled.push_back(token);
  bump();
  return token;
}

void pop_dismiss_disabled(Token token) {
  std::erase(t_state.dismiss_disabled, token);
  bump();
}

bool dismiss_disabled() {
  // Tracks before reading, so a reader that finds the list empty still reruns at the next push.
  changed().track();
  return !t_state.dismiss_disabled.empty();
}

void reset() {
  // The token counter is kept, so a token from before the reset cannot match a later request.
  // Nothing is sent to the tree here.
  t_state.deferrals.clear();
  t_state.status_bar.clear();
  t_state.dismiss_disabled.clear();
  t_state.changed.reset();
}

}  // namespace qiv_core::shield
