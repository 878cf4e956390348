// Application steps: catalog, idle, memory, windows, size classes, links, navigation, undo,
// presentations, lists and outlines.
#include <filesystem>
#include <unordered_set>

#include "qiv_core/ambient/ambient.hpp"
#include "qiv_core/automation_hooks.hpp"
#include "qiv_core/documents/urls.hpp"
#include "qiv_core/list/key_token.hpp"
#include "qiv_core/list/list.hpp"
#include "qiv_core/list/tree_driver.hpp"
#include "qiv_core/windows/windows.hpp"
#include "qiv_localization/catalog.hpp"
#include "qiv_script/id_catalog.hpp"
#include "qiv_script/memory.hpp"
#include "steps.hpp"

namespace qiv_script::steps {
namespace {

namespace ev = qiv_spec::ev;
using qiv_core::automation_hooks;

// Gives the same words that parse_width_class accepts, so a name from a failure text can be used
// in a step. The return after the switch covers a value outside the enum.
std::string_view width_name(qiv_spec::WidthClass w) {
  switch (w) {
    case qiv_spec::WidthClass::Compact: return "compact";
    case qiv_spec::WidthClass::Medium: return "medium";
    case qiv_spec::WidthClass::Expanded: return "expanded";
    case qiv_spec::WidthClass::Large: return "large";
    case qiv_spec::WidthClass::ExtraLarge: return "extra-large";
  }
  return "compact";
}

}  // namespace

// A catalog that cannot be loaded gives a retryable failure carrying the loader's error.
Reply run(const S::IdCatalog&, Ctx&) {
  const auto& catalog = id_catalog();
  if (!catalog) return retry(catalog.error());
  return ok_data(catalog->to_json());
}

Reply run(const S::IdMounted&, Ctx&) {
  auto families = tree([](TreeOps& t) { return t.mounted_id_families(); });
  return ok_data(qiv_script_protocol::to_json_text(nlohmann::json(families)));
}

// unsettled() returns a finished reply while something is still pending, and that reply is passed
// on as it is. An empty result means idle.
Reply run(const S::WaitIdle&, Ctx&) {
  if (auto busy = unsettled()) return *busy;
  return ok();
}

Reply run(const S::MemoryUsage& s, Ctx&) { return memory::sample(s.fail_if_above); }

Reply run(const S::MemoryWatch&, Ctx&) { return final_fail(std::string(messages::kWatchNeedsConnection)); }

// Without a window key the initial window is closed. The flush applies the effects of the close
// before the reply goes out.
Reply run(const S::CloseWindow& s, Ctx&) {
  auto window = s.window ? qiv_core::windows::window_by_key(*s.window) : qiv_core::windows::initial_window();
  if (!window) return retry("no window " + in_quotes(s.window.value_or("")));
  window->close();
  flush();
  return ok();
}

// This step and the next reply at once and do no work here.
Reply run(const S::Pause&, Ctx&) { return ok(); }
Reply run(const S::ExpectExit&, Ctx&) { return ok(); }

// Sets an override that stays in force until "auto" or a resize step restores the reported class.
// Both names are parsed before anything changes, so a bad name leaves the current class alone.
// Such failures are final, as repeating the step cannot help.
Reply run(const S::SizeClass& s, Ctx&) {
  if (s.width == "auto") {
    qiv_core::restore_reported_size_class();
    flush();
    return ok();
  }
  auto width = parse_width_class(s.width);
  if (!width)
    return final_fail("size_class: unknown width " + in_quotes(s.width) + " (auto|compact|medium|expanded|large|extra-large)");
  // A missing height means Expanded. The result can therefore be empty only when a height was
  // given and not recognised, which is why the error text may dereference s.height.
  auto height = s.height ? parse_height_class(*s.height) : std::optional(qiv_spec::HeightClass::Expanded);
  if (!height) return final_fail("size_class: unknown height " + in_quotes(*s.height) + " (compact|medium|expanded)");
  qiv_core::override_size_class(*width, *height);
  flush();
  return ok();
}

// Does not change the window's size itself; it checks that the window now reports the width class
// the requested width falls in. Height is only quoted in the message and not compared.
Reply run(const S::Resize& s, Ctx&) {
  if (auto busy = unsettled()) return *busy;
  // An override left by a size_class step has to go first, so that the window's own class applies
  // again. If width or height is missing, this is all the step does.
  qiv_core::restore_reported_size_class();
  flush();
  if (!s.width || !s.height) return ok();
  const auto wanted = qiv_core::width_class_for(*s.width);
  auto reported = qiv_core::ambient_of(qiv_core::primary_root()).reported.get_untracked();
  // Until the window has reported the wanted class the reply is retryable, which leaves time for a
  // resize still under way.
  if (reported && reported->width == wanted) return ok();
  return retry("resize to " + number_text(*s.width) + "x" + number_text(*s.height) + " wants width " +
               std::string(width_name(wanted)) + ", window reports " +
               (reported ? std::string(width_name(reported->width)) : std::string("nothing")) +
               " (a width within a few points of a breakpoint can fall the other side of it once safe-area insets "
               "come out — aim for mid-bucket)");
}

// Turns the URL into a route and uses the same hook as the navigate step. A missing hook and a
// refused route give the same retryable failure, which quotes the URL rather than the derived
// route.
Reply run(const S::DeepLink& s, Ctx&) {
  auto& navigate = automation_hooks().navigate;
  std::string route = qiv_core::route_of_url(s.url);
  if (!navigate || !navigate(route)) return retry("no route for " + in_quotes(s.url));
  flush();
  return ok();
}

// Takes the URL through the request queue, drains it at once and then flushes. It succeeds
// whatever becomes of the URL; assert_opened_url or assert_route can check the outcome.
Reply run(const S::OpenUrl& s, Ctx&) {
  qiv_core::urls::request_open_url(s.url);
  qiv_core::urls::drain();
  flush();
  return ok();
}

Reply run(const S::Navigate& s, Ctx&) {
  auto& navigate = automation_hooks().navigate;
  if (!navigate || !navigate(s.route)) return retry("no route " + in_quotes(s.route));
  flush();
  return ok();
}

// The native variant first waits for the app to settle, while the other pops at once. A missing
// hook counts as nothing popped, and the flush runs in either case.
Reply run(const S::NavBack& s, Ctx&) {
  bool popped;
  if (s.native) {
    if (auto busy = unsettled()) return *busy;
    auto& back = automation_hooks().native_back;
    popped = back && back();
  } else {
    auto& back = automation_hooks().nav_back;
    popped = back && back();
  }
  flush();
  return popped ? ok() : retry(std::string(messages::kNothingToPop));
}

// With no hook or no current route the step fails even when the expected route is empty, because
// an absent route is not treated as an empty one.
Reply run(const S::AssertRoute& s, Ctx&) {
  auto& current = automation_hooks().current_route;
  std::optional<std::string> now = current ? current() : std::nullopt;
  if (now && *now == s.route) return ok();
  return retry("expected route " + in_quotes(s.route) + ", current " + in_quotes(now.value_or("")));
}

// Undo and redo share one hook, whose argument is false for undo and true for redo. The batch
// groups the reactive changes of the operation, and the flush then applies them before the reply.
Reply run(const S::Undo&, Ctx&) {
  auto& undo = automation_hooks().invoke_undo;
  bool done = undo && qiv_reactive::batch([&] { return undo(false); });
  flush();
  return done ? ok() : retry(std::string(messages::kNoUndo));
}

Reply run(const S::Redo&, Ctx&) {
  auto& undo = automation_hooks().invoke_undo;
  bool done = undo && qiv_reactive::batch([&] { return undo(true); });
  flush();
  return done ? ok() : retry(std::string(messages::kNoUndo));
}

// Both failures are final: a missing presentation layer or a refused mode is not expected to
// change by trying again.
Reply run(const S::DialogMode& s, Ctx&) {
  auto& set_mode = automation_hooks().set_presentation_mode;
  if (!set_mode) return final_fail("dialog_mode: no presentation layer is installed");
  auto r = set_mode(qiv_script_protocol::dialog_mode_name(s.mode));
  return r ? ok() : final_fail(r.error());
}

// A missing hook counts as nothing presented, so this passes where assert_presented fails.
Reply run(const S::AssertNotPresented&, Ctx&) {
  auto& pending = automation_hooks().pending_presentation;
  if (auto p = pending ? pending() : std::nullopt) return retry("unanswered presentation: " + in_quotes(p->title));
  return ok();
}

Reply run(const S::AssertPresented& s, Ctx&) {
  auto& pending = automation_hooks().pending_presentation;
  auto p = pending ? pending() : std::nullopt;
  if (!p) return retry(std::string(messages::kNoModal));
  // Isolate characters are stripped from both titles, so marks around inserted arguments do not
  // cause a mismatch. Without an expected title, a pending presentation of whatever title passes.
  if (s.title && qiv_localization::strip_isolates(p->title) != qiv_localization::strip_isolates(*s.title))
    return retry("modal title " + in_quotes(p->title) + " != expected " + in_quotes(*s.title));
  return ok();
}

// Needs both hooks and a presentation that is pending now. A missing hook, nothing pending and a
// refused answer share one retryable message, so a step sent slightly early can succeed later.
Reply run(const S::Respond& s, Ctx&) {
  auto& hooks = automation_hooks();
  if (!hooks.pending_presentation || !hooks.pending_presentation() || !hooks.respond_presentation)
    return retry(std::string(messages::kNoModalToRespond));
  qiv_core::PresentationAnswer answer{s.button, s.text, s.path, s.dismiss};
  // A relative path is placed under the app's temporary directory, or the system's when no hook
  // supplies one. With the base /tmp, "out.txt" becomes /tmp/out.txt. An absolute path is passed
  // on unchanged.
  if (answer.path && !std::filesystem::path(*answer.path).is_absolute()) {
    std::string base = hooks.app_temp_dir ? hooks.app_temp_dir() : std::filesystem::temp_directory_path().string();
    answer.path = (std::filesystem::path(base) / *answer.path).string();
  }
  bool answered = qiv_reactive::batch([&] { return hooks.respond_presentation(answer); });
  flush();
  return answered ? ok() : retry(std::string(messages::kNoModalToRespond));
}

// ---- lists and outlines (the list or outline is the element's native view)

namespace {

// An outline row named by its key's text: the token of that key, when the outline has it.
std::optional<std::uint64_t> outline_row(const qiv_core::list::TreeDriver& d, std::string_view row) {
  // Rows are known to the driver only by token, so the text is turned into its token and the tree
  // is searched for it. A returned token therefore belongs to a row the outline really has.
  const std::uint64_t token = qiv_core::list::key_token(std::string(row));
  // The work list starts with nullopt, which stands for the top level. Using a list instead of
  // recursion keeps deep outlines off the call stack.
  std::vector<std::optional<std::uint64_t>> todo{std::nullopt};
  std::unordered_set<std::uint64_t> seen;
  while (!todo.empty()) {
    auto parent = todo.back();
    todo.pop_back();
    const std::size_t n = d.children_count ? d.children_count(parent) : 0;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint64_t t = d.child_at(parent, i);
      if (t == token) return t;
      // Each token is queued once, so the search ends even if a row turns up under several parents
      // or below itself.
      if (seen.insert(t).second) todo.push_back(t);
    }
  }
  return std::nullopt;
}

}  // namespace

// A refused move is final and carries the list's own reason. The flush comes before the result is
// examined, so it also runs after a refusal. delete_row follows the same pattern.
Reply run(const S::Reorder& s, Ctx&) {
  auto e = find(s.id);
  if (!e) return e.error();
  auto r = qiv_reactive::batch([&] { return qiv_core::list::list_try_reorder(e->view, s.from, s.to); });
  flush();
  if (r) return ok();
  return final_fail("reorder " + in_quotes(s.id) + " " + std::to_string(s.from) + "->" + std::to_string(s.to) + ": " +
                    r.error());
}

Reply run(const S::DeleteRow& s, Ctx&) {
  auto e = find(s.id);
  if (!e) return e.error();
  auto r = qiv_reactive::batch([&] { return qiv_core::list::list_try_delete(e->view, s.row); });
  flush();
  if (r) return ok();
  return final_fail("delete_row " + in_quotes(s.id) + " " + std::to_string(s.row) + ": " + r.error());
}

// The edge is checked before the element is looked up, so a misspelt edge fails for good instead
// of being hidden behind a retryable missing element. No edge means trailing.
Reply run(const S::SwipeRow& s, Ctx&) {
  qiv_spec::SwipeEdge edge = qiv_spec::SwipeEdge::Trailing;
  if (s.edge) {
    if (*s.edge == "leading") edge = qiv_spec::SwipeEdge::Leading;
    else if (*s.edge != "trailing")
      return final_fail("swipe_row " + in_quotes(s.id) + ": edge " + in_quotes(*s.edge) + " (leading|trailing)");
  }
  auto e = find(s.id);
  if (!e) return e.error();
  // An explicit label wins over a key; a key is translated without arguments. With neither, the
  // list is given no label and has s.action to go by.
  std::optional<std::string> label = s.label ? s.label : s.key ? std::optional(format_key(*s.key, std::nullopt)) : std::nullopt;
  auto r = qiv_reactive::batch([&] { return qiv_core::list::list_try_swipe(e->view, s.row, edge, s.action, label); });
  flush();
  if (r) return ok();
  return final_fail("swipe_row " + in_quotes(s.id) + " " + std::to_string(s.row) + ": " + r.error());
}

// A missing tree or row is retryable, since the outline may still be filling. send() flushes by
// itself, so no flush follows.
Reply run(const S::Expand& s, Ctx&) {
  auto e = find(s.id);
  if (!e) return e.error();
  auto driver = qiv_core::list::tree_driver(e->view);
  if (!driver) return retry("expand " + in_quotes(s.id) + ": no tree at this node");
  auto token = outline_row(*driver, s.row);
  if (!token) return retry("expand " + in_quotes(s.id) + ": no row " + in_quotes(s.row));
  send(*e, ev::TreeDisclosure{*token, s.expanded});
  return ok();
}

Reply run(const S::TreeMove& s, Ctx&) {
  auto e = find(s.id);
  if (!e) return e.error();
  auto driver = qiv_core::list::tree_driver(e->view);
  if (!driver) return retry("tree_move " + in_quotes(s.id) + ": no tree at this node");
  auto row = outline_row(*driver, s.row);
  if (!row) return retry("tree_move " + in_quotes(s.id) + ": no row " + in_quotes(s.row));
  // An index left out means 0, the first position.
  qiv_spec::TreeMoves moves{{*row}, std::nullopt, s.index.value_or(0)};
  if (s.parent) {
    moves.parent = outline_row(*driver, *s.parent);
    // This check must stay: a failed lookup gives the same nullopt as a step that names no parent,
    // and the move would go on without the requested parent.
    if (!moves.parent) return retry("tree_move " + in_quotes(s.id) + ": no parent row " + in_quotes(*s.parent));
  }
  // The result is the reason for a refusal, so empty means success. This is the reverse of the
  // list calls above, where a true result is success.
  auto refused = qiv_reactive::batch([&] { return qiv_core::list::tree_try_move(e->view, moves); });
  flush();
  if (!refused) return ok();
  return final_fail("tree_move " + in_quotes(s.id) + " " + in_quotes(s.row) + ": " + *refused);
}

}  // namespace qiv_script::steps
