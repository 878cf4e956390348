// Context menus, the application menu, toolbars and web evaluation.
#include <map>

#include "qiv_core/automation_hooks.hpp"
#include "qiv_core/tree/piece_ops.hpp"
#include "qiv_core/windows/windows.hpp"
#include "qiv_localization/catalog.hpp"
#include "steps.hpp"

namespace qiv_script::steps {
namespace {

namespace ev = qiv_spec::ev;
using qiv_core::automation_hooks;

// The action goes to the app node, not to the element whose menu or toolbar held it. The flush
// follows so that the event is handled before the step replies.
void dispatch_action(std::uint64_t action) {
  qiv_core::enqueue_event(qiv_spec::NodeId::app(), ev::Action{action});
  flush();
}

// Lists the ancestors of each match and leaves out the item itself, since those are what a path
// must name. Two matches under File > Export and Edit give ["File", "Export"]; ["Edit"], and a
// top-level item gives [].
std::string paths_text(const std::vector<MenuMatch>& matches) {
  std::string out;
  for (std::size_t i = 0; i < matches.size(); ++i) {
    if (i) out += "; ";
    std::string chain;
    // Written as k + 1 < size because size - 1 would wrap around for an empty path.
    for (std::size_t k = 0; k + 1 < matches[i].path.size(); ++k) {
      if (k) chain += ", ";
      chain += in_quotes(matches[i].path[k]);
    }
    out += "[" + chain + "]";
  }
  return out;
}

// Evaluations in flight, by (element id, script): none until the web view answers.
using WebResult = std::expected<std::string, std::string>;
// The table outlives a single run, which lets a retried step find the evaluation it began. It
// belongs to the thread, so an answer has to arrive on the thread that started the evaluation to
// reach its entry.
std::map<std::pair<std::string, std::string>, std::optional<WebResult>>& pending_evaluations() {
  thread_local std::map<std::pair<std::string, std::string>, std::optional<WebResult>> pending;
  return pending;
}

}  // namespace

// Finds the element's menu, builds its items, and runs the action of the single match. A missing
// menu or item retries because it may appear later; an ambiguous, native or disabled item ends the
// step.
Reply run(const S::ContextMenu& s, Ctx&) {
  // One of the three must be set: the label below dereferences the key when both item_id and item
  // are absent.
  if (!s.item_id && !s.item && !s.key) return final_fail(std::string(messages::kContextMenuNeeds));
  if (auto busy = unsettled()) return *busy;
  auto e = find(s.id);
  if (!e) return e.error();
  const std::string prefix = "context_menu " + in_quotes(s.id) + ": ";
  // The view's menu has precedence, with the element's node as fallback when the view has none.
  auto menu = tree([&](TreeOps& t) {
    auto m = t.context_menu_of(e->view);
    return m ? m : t.context_menu_of(e->node);
  });
  // Two cases are covered: no menu was found, or the one found holds nothing that can be called.
  // Both must be ruled out before the call below.
  if (!menu || !*menu) return retry(prefix + "the element has no menu");
  // The items are built anew on each attempt, for the point that point_in gives when no position
  // is asked for.
  auto model = (*menu)(point_in(*e, std::nullopt));
  if (model.empty()) return retry(prefix + "the element has no menu");
  // This label serves the messages. The search gets the separate fields, so an id and a title with
  // the same text are not confused.
  const std::string label = s.item_id ? *s.item_id : s.item ? *s.item : qiv_localization::t(*s.key);
  auto matches = find_menu_actions(model, s.path, s.item, s.item_id, s.key);
  if (matches.empty()) return retry(prefix + "no item " + label);
  if (matches.size() > 1) return final_fail(prefix + label + " is ambiguous; add a path");
  // Action 0 marks an item with no qiv action to dispatch, so it is refused before the enabled
  // check.
  if (matches[0].action == 0) return final_fail(prefix + label + " runs a native command (no qiv action)");
  if (!matches[0].enabled) return final_fail(prefix + label + " is disabled");
  dispatch_action(matches[0].action);
  return ok();
}

Reply run(const S::Menu& s, Ctx&) {
  if (!s.id && !s.item && !s.key) return final_fail(std::string(messages::kMenuNeeds));
  auto& model_of = automation_hooks().app_menu_model;
  // Without a menu hook the model is empty, and the step still goes on to the engine commands
  // below.
  std::vector<qiv_spec::MenuItem> model = model_of ? model_of() : std::vector<qiv_spec::MenuItem>{};
  const std::string label = s.id ? *s.id : s.item ? *s.item : qiv_localization::t(*s.key);
  auto matches = find_menu_actions(model, s.path, s.item, s.id, s.key);
  if (matches.empty()) {
    // The engine's own commands answer their keys even without a menu that lists them.
    if (s.key && !s.id) {
      namespace w = qiv_core::windows;
      // The fallback needs a key and no id. It stays empty for other keys, and for a command
      // without an action id, and the step then retries as for a missing item.
      std::optional<std::uint64_t> own;
      if (*s.key == "qiv_about") own = w::about_action_id();
      else if (*s.key == "qiv_preferences") own = w::preferences_action_id();
      else if (*s.key == "qiv_new_window") own = w::new_window_action_id();
      else if (*s.key == "qiv_check_for_updates") own = w::check_for_updates_action_id();
      // Reached just when the model had no match, so a menu item with the same key takes
      // precedence over the engine's command.
      if (own) {
        dispatch_action(*own);
        return ok();
      }
    }
    return retry("menu: no item " + label);
  }
  if (matches.size() > 1) return final_fail("menu: " + label + " is ambiguous — disambiguate with path: " + paths_text(matches));
  if (matches[0].action == 0)
    return final_fail("menu: " + label + " runs a native selector (no qiv action) — not invokable from qivscript");
  if (!matches[0].enabled) return final_fail("menu: " + label + " is disabled");
  dispatch_action(matches[0].action);
  return ok();
}

// Search text can go to an inline host; everything else goes to an item of the toolbar, whose kind
// decides which of on, index and text is required.
Reply run(const S::Toolbar& s, Ctx&) {
  auto& hooks = automation_hooks();
  // No text is kept apart from empty text: an empty string is sent and clears a search, while
  // nullopt means the step named none.
  auto text = [&]() -> std::optional<std::string> {
    if (s.text) return s.text;
    if (s.key) return format_key(*s.key, s.args);
    return std::nullopt;
  };
  // With an inline search host present the step is fully handled here. Without one, the name is
  // looked up like any other toolbar item.
  if (s.item == "qiv::search") {
    if (auto host = hooks.inline_search_host ? hooks.inline_search_host() : std::nullopt) {
      auto t = text();
      if (!t || s.on || s.index) return final_fail(std::string(messages::kSearchTakesText));
      // The change goes out before the submit, so the handler of the submit already finds the new
      // text in place.
      send_to(*host, ev::SearchChanged{*t});
      if (s.submit) send_to(*host, ev::SearchSubmitted{*t});
      return ok();
    }
  }
  auto root = root_of_interest();
  // The list has to stay alive to the end of the function, because item points into it.
  std::optional<std::vector<qiv_spec::ToolbarItem>> items;
  if (root && hooks.toolbar_model) items = hooks.toolbar_model(*root);
  const qiv_spec::ToolbarItem* item = nullptr;
  // The loop does not stop at a match, so of several items with one id the last is used.
  if (items)
    for (const auto& i : *items)
      if (i.id == s.item) item = &i;
  if (!item) return retry("toolbar: no item " + s.item);
  if (!item->enabled) return final_fail("toolbar: " + s.item + " is disabled");
  // It dereferences root unchecked: a found item means that root was set, since the list is filled
  // just in that case.
  auto input = [&](qiv_spec::ToolbarValue value) { send_to(*root, ev::ToolbarInput{s.item, std::move(value)}); };
  if (std::holds_alternative<qiv_spec::ToolbarToggle>(item->kind)) {
    if (!s.on) return final_fail("toolbar: " + s.item + " is a toggle — say `on: true` or `on: false`");
    input(qiv_spec::ToolbarValue::toggle(*s.on));
  } else if (const auto* seg = std::get_if<qiv_spec::ToolbarSegmented>(&item->kind)) {
    if (!s.index) return final_fail("toolbar: " + s.item + " is segmented — say `index: <n>`");
    // Indexes count from 0, so three segments accept 0 to 2. The size is known here, which makes
    // the failure final.
    if (*s.index >= seg->segments.size())
      return final_fail("toolbar: " + s.item + " has " + std::to_string(seg->segments.size()) + " segments, asked for " +
                        std::to_string(*s.index));
    input(qiv_spec::ToolbarValue::segment(*s.index));
  } else if (std::holds_alternative<qiv_spec::ToolbarSearch>(item->kind)) {
    auto t = text();
    // Checked before anything is sent, so a failing submit leaves the search text as it was, and
    // the dereference below has a value.
    if (s.submit && !t) return final_fail("toolbar: submitting " + s.item + " needs `text:` (or `key:`)");
    if (t) input(qiv_spec::ToolbarValue::text_changed(*t));
    if (s.submit) input(qiv_spec::ToolbarValue::text_submitted(*t));
  } else if (item->action != 0) {
    dispatch_action(item->action);
  } else {
    return final_fail("toolbar: " + s.item + " has no command");
  }
  return ok();
}

// The answer may come later, so the step works over several attempts: the first starts the
// evaluation, later ones find it by id and script and wait, and the one that finds an answer
// consumes and checks it.
Reply run(const S::WebEval& s, Ctx&) {
  const std::string prefix = "web_eval " + in_quotes(s.id) + ": ";
  auto& pending = pending_evaluations();
  auto key = std::make_pair(s.id, s.script);
  auto it = pending.find(key);
  if (it == pending.end()) {
    auto e = find(s.id);
    if (!e) return e.error();
    // The entry must exist before the evaluation starts. A web view may answer during the call,
    // and the callback fills existing entries but creates none.
    pending[key] = std::nullopt;
    // Builds a fresh callback for each of the two attempts below, as the first may have been
    // consumed by the call.
    auto store = [key] {
      return [key](WebResult result) {
        // Looks the entry up again instead of holding a reference to it. An answer whose entry is
        // already gone is dropped.
        auto& table = pending_evaluations();
        if (auto found = table.find(key); found != table.end()) found->second = std::move(result);
      };
    };
    bool handled = qiv_core::piece_operation(e->view, "qiv.webview.eval", s.script, store());
    // When the view does not handle the operation, the element's own node is tried, unless both
    // are the same node.
    if (!handled && e->view != e->node) handled = qiv_core::piece_operation(e->node, "qiv.webview.eval", s.script, store());
    if (!handled) {
      // Without this, the next attempt would find the entry and wait for an answer that nobody
      // will give.
      pending.erase(key);
      return final_fail(prefix + "not a web view (or no webview piece registered an evaluator)");
    }
    // The lookup is repeated because the callback may have run meanwhile. An immediate answer
    // carries on below within the same attempt.
    it = pending.find(key);
    if (it == pending.end() || !it->second) return retry(prefix + "awaiting the engine");
  }
  if (!it->second) return retry(prefix + "awaiting the engine");
  // The answer is taken out and its entry erased before it is judged. A retry after an error or a
  // missing text therefore evaluates the script again, instead of judging the old answer twice.
  WebResult result = std::move(*it->second);
  pending.erase(it);
  if (!result) return retry(prefix + result.error());
  std::string value = *result;
  // Parses without exceptions. An answer that is a JSON string loses its quotes and escapes, so
  // "ok" in quotes compares as plain ok; a number such as 42 or text that is not JSON stays as it
  // came.
  auto decoded = nlohmann::json::parse(value, nullptr, false);
  if (!decoded.is_discarded() && decoded.is_string()) value = decoded.get<std::string>();
  // A missing part retries, since the page may still be changing, while a failed exact comparison
  // below is final.
  if (s.contains && value.find(*s.contains) == std::string::npos)
    return retry("result " + in_quotes(value) + " does not contain " + in_quotes(*s.contains));
  if (s.text && value != *s.text) return final_fail("result " + in_quotes(value) + ", expected " + in_quotes(*s.text));
  nlohmann::ordered_json data;
  data["result"] = value;
  return ok_data(qiv_script_protocol::to_json_text(data));
}

}  // namespace qiv_script::steps
