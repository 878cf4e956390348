#pragma once
// Navigation, engine side: the registry of navigation controllers, the application's route
// composed from them, applying a route (links, deep links, external requests, automation),
// back navigation and back handlers, route-change notification and the navigation store.
// Everything here belongs to the main thread, except request_route (any thread).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qiv_core/nav/route.hpp"

namespace qiv_core::nav {

using NavToken = std::uint64_t;

// What a navigation surface registers.
struct NavController {
  std::size_t depth = 0;  // navigation ancestors (outer surfaces have smaller depths)
  std::function<bool()> is_active;
  // Its part of the current route.
  std::function<std::vector<std::string>()> segments;
  std::function<std::string()> current_segment;
  // Shows the page for a segment ("" : the root page); false when it has none.
  std::function<bool(const std::string& segment)> open;
  std::function<bool()> back;
  // Takes a route (or the remainder of one): `pending` is the engine's pending route itself;
  // the controller removes the leading segments it shows before it shows them (surfaces the
  // page builds are offered the rest) and answers whether it took any.
  std::function<bool(std::vector<std::string>& pending)> apply_pending;
};

// ---- controllers
// Offers a pending route to the new controller (repeatedly while it takes some and something
// remains, never twice with nothing taken).
NavToken register_nav(NavController controller);
NavToken register_nav_fallback(NavController controller);
void unregister_nav(NavToken token);
// Active controllers nested below one (greater depth, registered after it), outer first.
std::vector<NavToken> nested_after(NavToken token);
void clear_controllers();
std::size_t controller_count();

// ---- routes
// Applies a route; true when some controller handled it.
bool navigate(std::string_view route);
bool nav_back();
// The route of the active controllers, outer first; none without controllers.
std::optional<std::string> current_route();
std::optional<std::string> route_param(std::string_view name);
const RouteParams& route_params();
// The part of the last route no controller has taken yet.
const std::vector<std::string>& pending_route();

// ---- back handlers
using BackHandlerId = std::uint64_t;
BackHandlerId register_back_handler(std::function<bool()> enabled, std::function<void()> action);
void unregister_back_handler(BackHandlerId id);
// The newest handler whose predicate holds runs; false when none did.
bool run_back_handler();
bool any_back_handler_wants();
// The platform's back action: handlers, else the interception is released; then synced.
void system_back();
// Tells the backend whether a handler wants the system back action.
void sync_system_back();

// ---- store (thin calls on the installed NavStore)
bool has_nav_store();
std::optional<std::string> nav_store_load(std::string_view key);
void nav_store_save(std::string_view key, std::string_view text);

// ---- deep links and requests
void set_launch_deeplink(std::optional<std::string> route);
// QIV_DEEPLINK when set and not empty, else a route requested through the process slot, else
// the one given to set_launch_deeplink.
std::optional<std::string> launch_deeplink();
bool has_launch_deeplink();
// Any thread: stores the request and has the main thread apply it (once a main poster exists;
// until then it waits and launch takes it).
void request_route(std::string_view route);
void install_route_notifier();
std::optional<std::string> take_requested_route();
// Nothing when the route is the current one; otherwise navigates, warning when nothing matched.
void apply_route_request(std::string_view route);
void handle_route_request(std::string_view route);

// ---- observer
void set_nav_observer(std::function<void(const std::string& route)> observer);
// Reports the current route when it differs from the last one reported.
void maybe_notify_route_change();
// A surface changed what it shows: the change is reported at the end of the turn.
void note_navigation();

// The pump's and remount's hooks; register_nav calls it.
void install_nav_hooks();

namespace messages {
inline constexpr std::string_view kTarget = "qiv_core::nav";
inline constexpr std::string_view kSystemBackReleased = "qiv: system back with no enabled handler; releasing it";
// "launch deep link <route> did not match a route", the route in quoted debug form
inline constexpr std::string_view kDeepLinkPrefix = "launch deep link ";
inline constexpr std::string_view kDeepLinkSuffix = " did not match a route";
inline constexpr std::string_view kRequestPrefix = "route request ";
inline constexpr std::string_view kRequestSuffix = " did not match a route";
}  // namespace messages

// A route in quoted debug form ("…" with quotes, backslashes and control characters escaped),
// so that a link cannot forge log lines.
std::string quoted_route(std::string_view route);

}  // namespace qiv_core::nav
