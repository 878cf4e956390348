// Element lookups, the settled checks and the helpers the steps share.
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "qiv_core/ambient/ambient.hpp"
#include "qiv_core/automation_hooks.hpp"
#include "qiv_core/focus.hpp"
#include "qiv_core/tree/hooks.hpp"
#include "qiv_reactive/runtime.hpp"
#include "qiv_spec/capture.hpp"
#include "steps.hpp"

namespace qiv_script {

using qiv_core::RNode;
using steps::in_quotes;

namespace {

// The native view below a node (itself when it has one).
RNode view_node(const qiv_core::TreeOps& t, RNode node) {
  // Falls back to the node itself, so an Element has a usable view even where no native one
  // exists.
  if (t.has_view(node)) return node;
  return qiv_core::focus::native_view_under(t, node).value_or(node);
}

// Presented is not enough: a view with zero width or height counts as not shown.
bool shown(qiv_core::TreeOps& t, RNode node) {
  RNode view = view_node(t, node);
  if (!t.is_presented(view)) return false;
  auto displayed = t.read_displayed(view);
  return displayed && displayed->frame.size.width > 0 && displayed->frame.size.height > 0;
}

}  // namespace

// With several nodes of the same id the one that is shown is chosen; if none is shown, the first.
// Two or more shown ones are an error. The failures are retryable, because the tree may change
// before the next attempt.
Looked<Element> find(std::string_view id) {
  return steps::tree([&](qiv_core::TreeOps& t) -> Looked<Element> {
    auto nodes = t.nodes_with_id(id);
    if (nodes.empty()) return std::unexpected(Reply::fail("no element " + in_quotes(id), true));
    RNode chosen = nodes.front();
    if (nodes.size() > 1) {
      std::size_t count = 0;
      for (RNode n : nodes)
        if (shown(t, n)) {
          // Keeps the first shown node while counting on, so that the message can give the number.
          if (count++ == 0) chosen = n;
        }
      if (count > 1)
        return std::unexpected(Reply::fail(
            in_quotes(id) + " names " + std::to_string(count) + " shown elements — give each a key", true));
      if (count == 0) chosen = nodes.front();
    }
    return Element{chosen, view_node(t, chosen), std::string(id)};
  });
}

Looked<Element> visible(std::string_view id) {
  auto e = find(id);
  if (!e) return e;
  bool ok = steps::tree([&](qiv_core::TreeOps& t) { return shown(t, e->node); });
  if (!ok) return std::unexpected(Reply::fail(in_quotes(id) + " has no visible frame", true));
  return e;
}

// Merges what the node and its native view report. The node's own values come first and the view
// fills the gaps. Enabled needs both, so an enabled wrapper around a disabled control reads as
// disabled, while focused, selected and secure hold if either says so.
Looked<qiv_core::NodeProbe> probe(std::string_view id) {
  auto e = find(id);
  if (!e) return std::unexpected(e.error());
  auto merged = steps::tree([&](qiv_core::TreeOps& t) -> std::optional<qiv_core::NodeProbe> {
    // The node can be gone since find looked it up; that ends in the retryable failure below.
    auto own = t.node_probe(e->node);
    if (!own) return std::nullopt;
    if (e->view == e->node) return own;
    auto view = t.node_probe(e->view);
    if (!view) return own;
    qiv_core::NodeProbe p = *own;
    if (!p.text) p.text = view->text;
    if (p.options.empty()) p.options = view->options;
    if (!p.selected_index) p.selected_index = view->selected_index;
    if (!p.value) p.value = view->value;
    if (!p.on) p.on = view->on;
    p.enabled = own->enabled && view->enabled;
    p.focused = own->focused || view->focused;
    p.selected = own->selected || view->selected;
    p.secure = own->secure || view->secure;
    return p;
  });
  if (!merged) return std::unexpected(Reply::fail(std::string(messages::kVanished), true));
  return *merged;
}

// A given point is used as it is. Otherwise it is the centre relative to the view's own corner: a
// view of 120 by 40 gives (60, 20). Without a displayed frame it is (0, 0).
qiv_geometry::Point point_in(const Element& e, std::optional<qiv_script_protocol::Pair> at) {
  if (at) return {(*at)[0], (*at)[1]};
  auto displayed = steps::tree([&](qiv_core::TreeOps& t) { return t.read_displayed(e.view); });
  if (displayed) return {displayed->frame.size.width / 2, displayed->frame.size.height / 2};
  return {0, 0};
}

// Does not ask for the element to be shown. The returned element was looked up before the event,
// whose handling may have removed it from the tree.
Looked<Element> emit(std::string_view id, qiv_spec::Event event) {
  auto e = find(id);
  if (!e) return e;
  steps::send(*e, std::move(event));
  return e;
}

// None means settled. The flush comes first so that transitions started by pending changes are
// seen; without a hook everything counts as settled.
std::optional<Reply> unsettled() {
  qiv_reactive::flush_sync();
  auto& settled = qiv_core::automation_hooks().transitions_settled;
  if (settled && !settled()) return Reply::fail(std::string(messages::kSettling), true);
  return std::nullopt;
}

std::optional<Reply> hosts_unsettled() {
  if (qiv_spec::capture::holds_settled()) return std::nullopt;
  Reply r = Reply::fail(std::string(messages::kHostFrame), true);
  // Makes Engine::run try again after 16 ms instead of 100.
  r.fast_retry = true;
  return r;
}

// The shortest text that reads back as the same double: 5.0 gives "5", 0.1 gives "0.1". That is at
// most 24 characters, so the buffer is large enough.
std::string number_text(double value) {
  if (!std::isfinite(value)) return std::isnan(value) ? "NaN" : (value < 0 ? "-inf" : "inf");
  char buffer[32];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

std::string fixed_text(double value, int decimals) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  // Fixed notation of a huge value does not fit: 1e100 needs 101 digits, so it is written as
  // "1e+100" instead.
  if (result.ec != std::errc()) return number_text(value);
  return std::string(buffer, result.ptr);
}

namespace steps {

// A success that names the checks which could not be read; Engine::run copies them into the
// outcome of the running case.
Reply ok_unread(std::initializer_list<std::string_view> checks) {
  nlohmann::ordered_json data;
  data["unread"] = nlohmann::ordered_json::array();
  for (auto c : checks) data["unread"].push_back(std::string(c));
  return ok_data(qiv_script_protocol::to_json_text(data));
}

std::string in_quotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Reactive updates go first, then the work that was deferred, including what those updates put
// off.
void flush() {
  qiv_reactive::flush_sync();
  qiv_core::run_deferred();
}

// The flush makes the effects of the event visible to whatever the step reads next.
void send_to(RNode node, qiv_spec::Event event) {
  qiv_core::enqueue_event(qiv_core::to_node_id(node), std::move(event));
  flush();
}

void send(const Element& e, qiv_spec::Event event) { send_to(e.view, std::move(event)); }

std::string kind_of(RNode node) {
  return tree([&](TreeOps& t) { return t.node_kind(node).value_or(std::string()); });
}

// Either one being secure is enough, since the flag may sit on the wrapper or on the native
// control.
bool is_secure(const Element& e) {
  return tree([&](TreeOps& t) {
    auto a = t.node_probe(e.node);
    auto b = t.node_probe(e.view);
    return (a && a->secure) || (b && b->secure);
  });
}

// Text from the probe wins even when it is empty; the native title and value are used only when
// they are not.
std::optional<std::string> shown_text(const Element& e, const qiv_core::NodeProbe& probe) {
  if (probe.text) return probe.text;
  auto native = tree([&](TreeOps& t) { return t.read_native(e.view); });
  if (!native) return std::nullopt;
  if (!native->title.empty()) return native->title;
  if (!native->value.empty()) return native->value;
  return std::nullopt;
}

// The hook may be unset or name no window; the tree's root node is used then.
std::optional<RNode> root_of_interest() {
  if (auto& focused = qiv_core::tree_hooks().focused_window; focused)
    if (auto root = focused()) return root;
  return tree([](TreeOps& t) { return t.root_node(); });
}

// None when the node has no frame or lies under none of the window roots.
std::optional<qiv_geometry::Rect> window_frame(const Element& e) {
  return tree([&](TreeOps& t) -> std::optional<qiv_geometry::Rect> {
    auto frame = t.node_frame(e.node);
    if (!frame) return std::nullopt;
    for (const auto& w : t.window_roots()) {
      if (auto origin = t.offset_in(e.node, w.root)) {
        // offset_in adds realized frames only; a virtual node's own frame is already absolute
        // inside its realized ancestor.
        qiv_geometry::Point at = *origin;
        // A virtual node at (10, 5) in an ancestor at (100, 50) ends up at (110, 55).
        if (!t.has_view(e.node)) at = at + frame->origin;
        return qiv_geometry::Rect{at, frame->size};
      }
    }
    return std::nullopt;
  });
}

ModifierScope::ModifierScope(qiv_spec::Modifiers modifiers) { qiv_core::set_modifier_override(modifiers); }
// Clears the override rather than restoring an earlier one, so these scopes must not be nested.
ModifierScope::~ModifierScope() { qiv_core::set_modifier_override(std::nullopt); }

}  // namespace steps
}  // namespace qiv_script
