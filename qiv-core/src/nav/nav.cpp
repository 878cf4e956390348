// Navigation state (per thread): controllers, routes, back, handlers, the store, deep links,
// requests and the observer. Sections: state · controllers · routes · back · requests.
#include "qiv_core/nav/nav.hpp"

#include <algorithm>

#include "qiv_core/automation_hooks.hpp"
#include "qiv_core/lifecycle/nav_store.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/hooks.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_process/env.hpp"
#include "qiv_process/log.hpp"
#include "qiv_process/routes.hpp"
#include "qiv_reactive/poster.hpp"
#include "qiv_reactive/runtime.hpp"
#include "qiv_spec/registry.hpp"

namespace qiv_core::nav {
namespace {

// ---- state

struct Entry {
  // Tokens are handed out from 1, so 0 matches no entry.
  NavToken token = 0;
  NavController controller;
  // A fallback is asked only by nav_back, after the ordinary controllers; it opens no segments and
  // adds none to the current route.
  bool fallback = false;
};

struct BackHandler {
  BackHandlerId id = 0;
  std::function<bool()> enabled;
  std::function<void()> action;
};

struct State {
  std::vector<Entry> controllers;  // registration order
  NavToken next_token = 1;
  // Parameters of the latest navigate call, replaced even when no controller handles the route.
  RouteParams params;
  // Segments of the latest route that still wait for a controller to open them.
  std::vector<std::string> pending;
  // The route last reported, against which maybe_notify_route_change compares; empty until the
  // first report.
  std::optional<std::string> last_route;
  std::function<void(const std::string&)> observer;
  std::optional<std::string> launch;
  std::vector<BackHandler> handlers;
  BackHandlerId next_handler = 1;
};

State& state() {
  thread_local State s;
  return s;
}

// The pointer goes into the controllers vector, so it is valid only until a controller is
// registered or removed. Callers copy the callback out before running it.
const Entry* find(NavToken token) {
  for (const auto& e : state().controllers)
    if (e.token == token) return &e;
  return nullptr;
}

// Runs one callback of a controller. A token that is gone and a callback that is not set both give
// absent, so callers can walk a token list that went stale while earlier callbacks ran.
template <class R, class F>
R call(NavToken token, F pick, R absent) {
  const Entry* e = find(token);
  if (!e) return absent;
  auto fn = pick(e->controller);  // a copy: the controller may go while it runs
  return fn ? fn() : absent;
}

bool active(NavToken token) {
  return call<bool>(token, [](const NavController& c) { return c.is_active; }, false);
}

// Non-fallback controllers by depth (outer first), registration order within a depth.
std::vector<NavToken> by_depth() {
  std::vector<const Entry*> entries;
  for (const auto& e : state().controllers)
    if (!e.fallback) entries.push_back(&e);
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry* a, const Entry* b) { return a->controller.depth < b->controller.depth; });
  // Tokens are returned instead of pointers because callers run callbacks between steps, and those
  // may change the vector.
  std::vector<NavToken> out;
  for (const Entry* e : entries) out.push_back(e->token);
  return out;
}

bool open(NavToken token, const std::string& segment) {
  const Entry* e = find(token);
  if (!e || !e->controller.open) return false;
  auto fn = e->controller.open;
  return fn(segment);
}

// The pending route offered to one controller until it takes nothing or leaves it unchanged.
// The controller consumes its segments from the engine's pending route itself, before it
// shows the page, so surfaces that page builds are offered only what is left.
void offer_pending(NavToken token) {
  auto& pending = state().pending;
  while (!pending.empty()) {
    const Entry* e = find(token);
    if (!e || !e->controller.apply_pending) return;
    auto take = e->controller.apply_pending;
    // Compared after the call: a controller that claims success without consuming anything would
    // otherwise keep this loop running forever.
    const std::vector<std::string> before = pending;
    if (!take(pending) || pending == before) return;
  }
}

void offer_nested(NavToken token) {
  // The list is taken once. Controllers registered by a page that opens meanwhile are offered the
  // rest by register_nav itself.
  for (NavToken nested : nested_after(token)) {
    if (state().pending.empty()) return;
    offer_pending(nested);
  }
}

// Opens a segment: the active controllers outer first, then the others; the one that did.
std::optional<NavToken> open_first(const std::string& segment) {
  auto order = by_depth();
  for (NavToken t : order)
    if (active(t) && open(t, segment)) return t;
  // The find skips controllers that a failed attempt above removed; active reads false for those
  // too, so it alone would not tell them apart.
  for (NavToken t : order)
    if (!active(t) && find(t) && open(t, segment)) return t;
  return std::nullopt;
}

}  // namespace

std::string quoted_route(std::string_view route) { return qiv_spec::quoted_kind(route); }

// ---- controllers

NavToken register_nav(NavController controller) {
  install_nav_hooks();
  auto& st = state();
  NavToken token = st.next_token++;
  st.controllers.push_back({token, std::move(controller), false});
  // This is how a deep route continues into pages built while it is being opened: each new
  // controller takes its part on registration. The entry must already be in the list, since
  // offer_pending looks it up by token.
  if (!st.pending.empty()) offer_pending(token);
  note_navigation();
  return token;
}

NavToken register_nav_fallback(NavController controller) {
  install_nav_hooks();
  auto& st = state();
  NavToken token = st.next_token++;
  st.controllers.push_back({token, std::move(controller), true});
  return token;
}

void unregister_nav(NavToken token) {
  std::erase_if(state().controllers, [&](const Entry& e) { return e.token == token; });
  note_navigation();
}

// Picks the active controllers that were registered after this one and lie deeper, outer first. If
// depths 2, 1 and 0 follow a controller of depth 0, the result holds the tokens of depth 1, then
// depth 2. An unknown token gives an empty list.
std::vector<NavToken> nested_after(NavToken token) {
  auto& list = state().controllers;
  auto at = std::find_if(list.begin(), list.end(), [&](const Entry& e) { return e.token == token; });
  std::vector<NavToken> out;
  if (at == list.end()) return out;
  const std::size_t depth = at->controller.depth;
  std::vector<const Entry*> later;
  for (auto it = std::next(at); it != list.end(); ++it)
    if (!it->fallback && it->controller.depth > depth) later.push_back(&*it);
  std::stable_sort(later.begin(), later.end(),
                   [](const Entry* a, const Entry* b) { return a->controller.depth < b->controller.depth; });
  for (const Entry* e : later) out.push_back(e->token);
  // Activity is asked only now, on tokens, because is_active runs controller code that could
  // change the vector and leave the pointers in later dangling.
  std::erase_if(out, [](NavToken t) { return !active(t); });
  return out;
}

// The observer, the launch route and both counters survive, so a token or handler id from before
// the clearing can't match a new entry. Resetting last_route makes the next check report its route
// even if it is the same as before.
void clear_controllers() {
  auto& st = state();
  st.controllers.clear();
  st.pending.clear();
  st.params.clear();
  st.handlers.clear();
  st.last_route.reset();
}

std::size_t controller_count() { return state().controllers.size(); }

// ---- routes

bool navigate(std::string_view route) {
  auto& st = state();
  RoutePath path = parse_route(route);
  // Cleared before anything opens, so leftovers of an earlier route can't reach the pages of this
  // one.
  st.pending.clear();
  st.params = path.params;
  bool handled = false;
  // An empty route is handled too: it opens the empty segment.
  if (path.segments.size() <= 1) {
    handled = open_first(path.segments.empty() ? std::string() : path.segments.front()).has_value();
  } else {
    const std::string first = path.segments.front();
    // Set before the first segment opens, because the page it builds registers controllers that
    // take their segments at once. For "a/b/c", "a" is opened here and "b", "c" wait.
    st.pending.assign(path.segments.begin() + 1, path.segments.end());
    std::optional<NavToken> at;
    for (NavToken t : by_depth()) {
      if (!active(t)) continue;
      // A controller already showing the first segment is kept as it is, and only the rest of the
      // route is applied below it.
      if (call<std::string>(t, [](const NavController& c) { return c.current_segment; }, {}) == first) {
        at = t;
        break;
      }
    }
    if (!at) at = open_first(first);
    if (at) {
      handled = true;
      // Segments nobody takes now stay pending for controllers registered later. The result
      // reports only that the first segment was found.
      offer_nested(*at);
    } else {
      st.pending.clear();
    }
  }
  maybe_notify_route_change();
  return handled;
}

// Joins the segments of the active controllers, outer first, without parameters. No controllers at
// all gives nullopt, while controllers without segments give an empty string.
std::optional<std::string> current_route() {
  if (state().controllers.empty()) return std::nullopt;
  std::vector<std::string> segments;
  for (NavToken t : by_depth()) {
    if (!active(t)) continue;
    auto part = call<std::vector<std::string>>(t, [](const NavController& c) { return c.segments; }, {});
    segments.insert(segments.end(), part.begin(), part.end());
  }
  return encode_route(segments);
}

std::optional<std::string> route_param(std::string_view name) {
  // With duplicate names the first one wins.
  for (const auto& [key, value] : state().params)
    if (key == name) return value;
  return std::nullopt;
}

const RouteParams& route_params() { return state().params; }
const std::vector<std::string>& pending_route() { return state().pending; }

// ---- back

bool nav_back() {
  bool done = false;
  auto order = by_depth();
  for (auto it = order.rbegin(); it != order.rend() && !done; ++it)
    if (active(*it)) done = call<bool>(*it, [](const NavController& c) { return c.back; }, false);
  if (!done) {
    // Collected before any of them runs, since a callback may register or remove controllers.
    std::vector<NavToken> fallbacks;
    for (const auto& e : state().controllers)
      if (e.fallback) fallbacks.push_back(e.token);
    for (NavToken t : fallbacks)
      if ((done = call<bool>(t, [](const NavController& c) { return c.back; }, false))) break;
  }
  if (!done) done = run_back_handler();
  maybe_notify_route_change();
  return done;
}

BackHandlerId register_back_handler(std::function<bool()> enabled, std::function<void()> action) {
  install_nav_hooks();
  auto& st = state();
  BackHandlerId id = st.next_handler++;
  st.handlers.push_back({id, std::move(enabled), std::move(action)});
  return id;
}

void unregister_back_handler(BackHandlerId id) {
  std::erase_if(state().handlers, [&](const BackHandler& h) { return h.id == id; });
}

namespace {
std::optional<BackHandler> winning_back_handler() {
  auto handlers = state().handlers;  // predicates may register or remove handlers
  // The latest handler is asked first, and one without a predicate wants every back.
  for (auto it = handlers.rbegin(); it != handlers.rend(); ++it)
    if (!it->enabled || it->enabled()) return *it;
  return std::nullopt;
}
}  // namespace

bool run_back_handler() {
  auto winner = winning_back_handler();
  if (!winner) return false;
  // A winner without an action still uses up the back. The action runs on a copy, so it may
  // unregister its own handler.
  if (winner->action) winner->action();
  return true;
}

bool any_back_handler_wants() { return winning_back_handler().has_value(); }

// When no handler wants the back, interception is switched off. The sync at the end then sets it
// to what the handlers want after any action has run.
void system_back() {
  if (!run_back_handler()) {
    qiv_process::log::debug(messages::kTarget, "{}", messages::kSystemBackReleased);
    try_with_tree([](TreeOps& t) { t.set_system_back(false); });
  }
  sync_system_back();
}

void sync_system_back() {
  // Worked out before the tree is entered, so the predicates run outside that access.
  const bool wants = any_back_handler_wants();
  try_with_tree([&](TreeOps& t) {
    if (t.system_back_armed() != wants) t.set_system_back(wants);
  });
}

// ---- store

bool has_nav_store() { return qiv_core::has_nav_store(); }

std::optional<std::string> nav_store_load(std::string_view key) {
  auto store = nav_store();
  return store && store->load ? store->load(key) : std::nullopt;
}

void nav_store_save(std::string_view key, std::string_view text) {
  if (auto store = nav_store(); store && store->save) store->save(key, text);
}

// ---- deep links and requests

void set_launch_deeplink(std::optional<std::string> route) { state().launch = std::move(route); }

std::optional<std::string> launch_deeplink() {
  // The environment comes first, then a requested route, then the route set at launch. An empty
  // variable counts as not set.
  if (auto env = qiv_process::env("QIV_DEEPLINK"); env && !env->empty()) return env;
  if (auto requested = qiv_process::routes::requested()) return requested;
  return state().launch;
}

bool has_launch_deeplink() { return launch_deeplink().has_value(); }

void install_route_notifier() {
  qiv_process::routes::set_notifier([] {
    // Without a main poster yet the request waits in the slot; launch takes it.
    if (!qiv_reactive::has_main_poster()) return;
    qiv_reactive::on_main([] {
      // Taken only when the posted task runs; if the slot has been emptied by then, nothing
      // happens.
      if (auto route = qiv_process::routes::take()) apply_route_request(*route);
    });
  });
}

void request_route(std::string_view route) {
  // The notifier has to be in place before the request is made, or this request could go
  // unnoticed.
  install_route_notifier();
  qiv_process::routes::request(route);
}

std::optional<std::string> take_requested_route() { return qiv_process::routes::take(); }

void apply_route_request(std::string_view route) {
  // current_route carries no parameters, so "a/b?x=1" is navigated even while "a/b" is showing,
  // and its parameters take effect.
  if (current_route() == route) return;
  if (!navigate(route))
    qiv_process::log::warn(messages::kTarget, "{}{}{}", messages::kRequestPrefix, quoted_route(route),
                           messages::kRequestSuffix);
}

void handle_route_request(std::string_view route) { apply_route_request(route); }

// ---- observer

void set_nav_observer(std::function<void(const std::string&)> observer) { state().observer = std::move(observer); }

void maybe_notify_route_change() {
  auto& st = state();
  std::string now = current_route().value_or("");
  if (st.last_route == now) return;
  // Stored before the observer runs: if the observer navigates, the nested check compares against
  // this route and does not report it again.
  st.last_route = now;
  // Called through a copy, because the observer may replace itself while it runs.
  if (auto observer = st.observer) observer(now);
  notify_route_changed(now);
}

void note_navigation() {
  // Waits for the end of the turn, so several registrations in one turn are reported as the one
  // route they end in.
  qiv_reactive::at_turn_end([] { maybe_notify_route_change(); });
}

void install_nav_hooks() {
  thread_local bool installed = false;
  if (installed) return;
  installed = true;
  auto& pump = pump_hooks();
  pump.report_pending_route = [] { maybe_notify_route_change(); };
  pump.report_route_changes = [] { maybe_notify_route_change(); };
  pump.sync_system_back = [] { sync_system_back(); };
  pump.system_back = [] { system_back(); };
  // A remount drops the controllers and handlers of the old tree.
  remount_hooks().clear_navigation = [] { clear_controllers(); };
  auto& automation = automation_hooks();
  automation.navigate = [](const std::string& route) { return navigate(route); };
  automation.nav_back = [] { return nav_back(); };
  automation.current_route = [] { return current_route(); };
}

}  // namespace qiv_core::nav
