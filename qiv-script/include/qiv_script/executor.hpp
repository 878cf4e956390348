#pragma once
// The executor: turns one step into the engine calls and events real input would produce, or
// into checks of the node tree, on the main thread. Element lookups and argument parsers are
// public for the player, the in-process test engine and tests.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qiv_core/rnode.hpp"
#include "qiv_core/tree/node_probe.hpp"
#include "qiv_geometry/color.hpp"
#include "qiv_geometry/point.hpp"
#include "qiv_script_protocol/reply.hpp"
#include "qiv_script_protocol/step.hpp"
#include "qiv_spec/event.hpp"
#include "qiv_spec/key.hpp"
#include "qiv_spec/menu.hpp"
#include "qiv_spec/window.hpp"

namespace qiv_script {

using qiv_script_protocol::Reply;
using qiv_script_protocol::Step;

// Runs a step on the main thread for the request with this sequence number.
Reply exec(const Step& step, std::uint64_t sequence);

// An element found by id: the node with the id and the node below it that carries the native
// view (itself when it has one).
struct Element {
  qiv_core::RNode node;
  qiv_core::RNode view;
  std::string id;
};
template <class T>
using Looked = std::expected<T, Reply>;

// "no element \"id\"" (retryable); several in the window of interest: the one shown, "{id}
// names {n} shown elements — give each a key" when several are shown, else the first.
Looked<Element> find(std::string_view id);
// find, then a native view of positive width and height ("\"id\" has no visible frame").
Looked<Element> visible(std::string_view id);
// The element's probe: its own, completed by its native view's (text, value, flags).
Looked<qiv_core::NodeProbe> probe(std::string_view id);
// The point, else the centre of the element's native view, else (0, 0); own coordinates.
qiv_geometry::Point point_in(const Element& element, std::optional<qiv_script_protocol::Pair> at);
// find, enqueue the event on the element's native view node, flush.
Looked<Element> emit(std::string_view id, qiv_spec::Event event);
// Flushes and asks the motion layer; "ui transitions still settling" (retryable).
std::optional<Reply> unsettled();
// "waiting for a host's pending frame" (retryable, fast retry) while a capture hold is held.
std::optional<Reply> hosts_unsettled();

// ---- argument parsers
// "shift"; "cmd", "ctrl", "meta", "primary"; "alt", "option" (any ASCII case; others ignored);
// with `control_bit`, "control" also sets the control bit (the key step only).
qiv_spec::Modifiers parse_modifiers(const std::vector<std::string>& names, bool control_bit = false);
// "#rrggbb", either case.
std::optional<qiv_geometry::Color> parse_hex_color(std::string_view text);
std::optional<qiv_spec::WidthClass> parse_width_class(std::string_view text);
std::optional<qiv_spec::HeightClass> parse_height_class(std::string_view text);
// The UI catalog's message for a key, "args" (a JSON object text) bound by name.
std::string format_key(std::string_view key, const std::optional<qiv_script_protocol::JsonText>& args);

struct MenuMatch {
  std::uint64_t action = 0;  // 0: a native command
  bool enabled = true;
  std::vector<std::string> path;  // the submenu titles, outermost first, and the item's title
};
// Depth-first over the model: by identifier (`id`), else by title (`label`) or by the catalog
// key of the item's menu-bar role (`key`); `path` must match the end of the title chain.
std::vector<MenuMatch> find_menu_actions(const std::vector<qiv_spec::MenuItem>& model,
                                         const std::optional<std::vector<std::string>>& path,
                                         const std::optional<std::string>& label,
                                         const std::optional<std::string>& id, const std::optional<std::string>& key);

// Numbers as the wire and the messages write them: shortest round trip, whatever the locale.
std::string number_text(double value);
// With a fixed count of decimals ("{:.1}"), whatever the locale.
std::string fixed_text(double value, int decimals);

}  // namespace qiv_script
