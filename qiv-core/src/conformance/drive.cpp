// Drive calls: one protocol step each, described as an action.
#include "qiv_core/conformance.hpp"

namespace qiv_core::conformance {
namespace {

// Points travel as two numbers in x, y order, so Point{3, 4} becomes {3, 4}. The calls below that
// send a point convert it here, which keeps the order the same for taps, pans, drags and touches.
std::array<double, 2> pair(qiv_geometry::Point p) { return {p.x, p.y}; }

}  // namespace

using Task = Drive::Task;

// Returns normally when the condition holds and throws Fail otherwise, so code after a check can
// rely on the condition. The message is a by-value argument, so the caller builds it even when the
// check passes.
void Drive::check(bool condition, std::string message) {
  if (!condition) throw Fail{std::move(message)};
}

// Builds the action and returns the Task from run unchanged, as the other one-line calls do. There
// is no "at" key here, which is how this differs from tap_at.
Task Drive::tap(std::string id) { return run(Action("tap").with("id", std::move(id))); }
Task Drive::tap_at(std::string id, Point at) { return run(Action("tap").with("id", std::move(id)).with("at", pair(at))); }
Task Drive::double_tap(std::string id) { return run(Action("double_tap").with("id", std::move(id))); }
Task Drive::long_press(std::string id) { return run(Action("long_press").with("id", std::move(id))); }
// The release flag is sent for true and false alike, so the action states it explicitly instead of
// leaning on a default.
Task Drive::press(std::string id, bool release) {
  return run(Action("press").with("id", std::move(id)).with("release", release));
}
Task Drive::hover(std::string id) { return run(Action("hover").with("id", std::move(id))); }
// Shares the "hover" action with hover(); the extra "leave" key is what tells the two apart.
Task Drive::hover_leave(std::string id) { return run(Action("hover").with("id", std::move(id)).with("leave", true)); }
Task Drive::pan(std::string id, Point by) { return run(Action("pan").with("id", std::move(id)).with("by", pair(by))); }
Task Drive::pinch(std::string id, double scale) {
  return run(Action("pinch").with("id", std::move(id)).with("scale", scale));
}
Task Drive::rotate(std::string id, double rotation) {
  return run(Action("rotate").with("id", std::move(id)).with("rotation", rotation));
}
// The points keep their order in the list. An empty vector still sends a "points" key, holding an
// empty list, along with the phase.
Task Drive::touches(std::string id, std::vector<Point> points, std::string phase) {
  std::vector<std::array<double, 2>> pairs;
  for (auto p : points) pairs.push_back(pair(p));
  return run(Action("touches").with("id", std::move(id)).with("points", std::move(pairs)).with("phase", std::move(phase)));
}
Task Drive::pointer(std::string kind) { return run(Action("pointer").with("kind", std::move(kind))); }
Task Drive::drag(std::string id, Point from, Point to) {
  return run(Action("drag").with("id", std::move(id)).with("from", pair(from)).with("to", pair(to)));
}
// A fling is a "drag" action with a velocity added; id, from and to are the same keys that drag()
// sends. A change to the drag format has to be made in both methods.
Task Drive::fling(std::string id, Point from, Point to, Point velocity) {
  return run(Action("drag").with("id", std::move(id)).with("from", pair(from)).with("to", pair(to)).with("velocity",
                                                                                                        pair(velocity)));
}
// Without an id the action has no "id" key at all, rather than an empty one, so the two cases stay
// distinct in the protocol.
Task Drive::key(std::string key, std::optional<std::string> id) {
  Action a = Action("key").with("key", std::move(key));
  if (id) a.add("id", std::move(*id));
  return run(std::move(a));
}
// Uses the same "key" action as key(), with "phase" added, and treats a missing id in the same
// way.
Task Drive::key_phase(std::string key, std::string phase, std::optional<std::string> id) {
  Action a = Action("key").with("key", std::move(key)).with("phase", std::move(phase));
  if (id) a.add("id", std::move(*id));
  return run(std::move(a));
}
Task Drive::input(std::string id, std::string text) {
  return run(Action("input").with("id", std::move(id)).with("text", std::move(text)));
}
Task Drive::submit(std::string id) { return run(Action("submit").with("id", std::move(id))); }
// The test is on the optional, not on the bool inside it. toggle(id, false) therefore sends value
// = false, while toggle(id, nullopt) sends no value key.
Task Drive::toggle(std::string id, std::optional<bool> on) {
  Action a = Action("toggle").with("id", std::move(id));
  if (on) a.add("value", *on);
  return run(std::move(a));
}
Task Drive::set_value(std::string id, double value) {
  return run(Action("set_value").with("id", std::move(id)).with("value", value));
}
Task Drive::select(std::string id, std::int64_t index) {
  return run(Action("select").with("id", std::move(id)).with("index", index));
}
Task Drive::activate(std::string id, std::int64_t index) {
  return run(Action("activate").with("id", std::move(id)).with("index", index));
}
Task Drive::focus(std::string id, bool focused) {
  return run(Action("focus").with("id", std::move(id)).with("focused", focused));
}
// Both positions are plain integers of the same type, so swapped arguments compile without
// complaint; from comes first.
Task Drive::reorder(std::string id, std::int64_t from, std::int64_t to) {
  return run(Action("reorder").with("id", std::move(id)).with("from", from).with("to", to));
}
Task Drive::delete_row(std::string id, std::int64_t row) {
  return run(Action("delete_row").with("id", std::move(id)).with("row", row));
}
// The row comes before the action index. Both are std::int64_t, so the compiler can't catch a
// swap.
Task Drive::swipe_row(std::string id, std::int64_t row, std::int64_t action, std::string edge) {
  return run(Action("swipe_row").with("id", std::move(id)).with("row", row).with("action", action).with("edge", std::move(edge)));
}
Task Drive::expand(std::string id, std::string row, bool expanded) {
  return run(Action("expand").with("id", std::move(id)).with("row", std::move(row)).with("expanded", expanded));
}
// A missing parent leaves the key out. An empty string is still a present parent and is sent as
// such, so callers must pass nullopt when they mean no parent.
Task Drive::tree_move(std::string id, std::string row, std::optional<std::string> parent, std::int64_t index) {
  Action a = Action("tree_move").with("id", std::move(id)).with("row", std::move(row)).with("index", index);
  if (parent) a.add("parent", std::move(*parent));
  return run(std::move(a));
}
Task Drive::scroll_to(std::string id, std::string edge) {
  return run(Action("scroll_to").with("id", std::move(id)).with("edge", std::move(edge)));
}
// Sends "scroll_to" without an edge, where scroll_to() names one. The absence of the "edge" key is
// the whole difference between the two.
Task Drive::reveal(std::string id) { return run(Action("scroll_to").with("id", std::move(id))); }
Task Drive::context_menu(std::string id, std::string item) {
  return run(Action("context_menu").with("id", std::move(id)).with("item", std::move(item)));
}
Task Drive::menu(std::string item) { return run(Action("menu").with("item", std::move(item))); }
Task Drive::toolbar_press(std::string item) { return run(Action("toolbar").with("item", std::move(item))); }
// Same "toolbar" action as toolbar_press; the "on" key marks a toggle, and it is sent for false
// too.
Task Drive::toolbar_toggle(std::string item, bool on) {
  return run(Action("toolbar").with("item", std::move(item)).with("on", on));
}
// Four calls share the "drop" action and differ by their keys. Entering sends files with phase
// "enter", leaving sends phase "leave" and no files, and the two real drops send files or text
// with no phase. The phase is wrapped in std::string because a bare literal would be passed as a
// char array or pointer, and C++ can turn a pointer into a bool.
Task Drive::drag_enter(std::string id, std::vector<std::string> files) {
  return run(Action("drop").with("id", std::move(id)).with("files", std::move(files)).with("phase", std::string("enter")));
}
Task Drive::drag_leave(std::string id) {
  return run(Action("drop").with("id", std::move(id)).with("phase", std::string("leave")));
}
Task Drive::drop_files(std::string id, std::vector<std::string> files) {
  return run(Action("drop").with("id", std::move(id)).with("files", std::move(files)));
}
Task Drive::drop_text(std::string id, std::string text) {
  return run(Action("drop").with("id", std::move(id)).with("text", std::move(text)));
}
Task Drive::navigate(std::string route) { return run(Action("navigate").with("route", std::move(route))); }
Task Drive::nav_back() { return run(Action("nav_back")); }
Task Drive::dialogs_scripted() { return run(Action("dialog_mode").with("mode", std::string("scripted"))); }
// An answer carries either a button index, as here, or text, as in respond_text. Both use the
// "respond" action and neither sends the other's key.
Task Drive::respond(std::int64_t button) { return run(Action("respond").with("button", button)); }
Task Drive::respond_text(std::string text) { return run(Action("respond").with("text", std::move(text))); }
// With no title the key is left out, so the action doesn't name a title to compare with.
Task Drive::assert_presented(std::optional<std::string> title) {
  Action a("assert_presented");
  if (title) a.add("title", std::move(*title));
  return run(std::move(a));
}
Task Drive::assert_visible(std::string id) { return run(Action("assert_visible").with("id", std::move(id))); }
Task Drive::assert_missing(std::string id) { return run(Action("assert_missing").with("id", std::move(id))); }
Task Drive::assert_hidden(std::string id) { return run(Action("assert_hidden").with("id", std::move(id))); }
Task Drive::assert_text(std::string id, std::string text) {
  return run(Action("assert_text").with("id", std::move(id)).with("text", std::move(text)));
}
Task Drive::assert_value(std::string id, ActionValue value) {
  return run(Action("assert_value").with("id", std::move(id)).with("value", std::move(value)));
}
// Goes through assert_value, with the bool converted to an ActionValue. The action sent is thus
// "assert_value", and a change to that method changes this one too.
Task Drive::assert_on(std::string id, bool on) { return assert_value(std::move(id), on); }
// Shares "assert_native" with assert_native_text. This one sends "enabled" and the other sends
// "text", so the key present says which property is meant.
Task Drive::assert_enabled(std::string id, bool enabled) {
  return run(Action("assert_native").with("id", std::move(id)).with("enabled", enabled));
}
Task Drive::assert_frame(std::string id, double x, double y, double width, double height) {
  return run(Action("assert_frame").with("id", std::move(id)).with("x", x).with("y", y).with("width", width).with("height", height));
}
// An "assert_frame" without x and y, for cases where the size matters but the position does not.
Task Drive::assert_size(std::string id, double width, double height) {
  return run(Action("assert_frame").with("id", std::move(id)).with("width", width).with("height", height));
}
Task Drive::assert_displayed_opacity(std::string id, double opacity) {
  return run(Action("assert_displayed").with("id", std::move(id)).with("opacity", opacity));
}
Task Drive::assert_native_text(std::string id, std::string text) {
  return run(Action("assert_native").with("id", std::move(id)).with("text", std::move(text)));
}
Task Drive::assert_focused(std::string id, bool focused) {
  return run(Action("assert_focused").with("id", std::move(id)).with("focused", focused));
}
Task Drive::assert_route(std::string route) { return run(Action("assert_route").with("route", std::move(route))); }
Task Drive::assert_announced(std::string text) { return run(Action("assert_announced").with("text", std::move(text))); }
Task Drive::assert_opened_url(std::string url) { return run(Action("assert_opened_url").with("url", std::move(url))); }
// Leaves "id" out when no element is given, so the action is not tied to one element.
Task Drive::a11y_audit(std::optional<std::string> id) {
  Action a("a11y_audit");
  if (id) a.add("id", std::move(*id));
  return run(std::move(a));
}
Task Drive::sample_pixel(std::string id, double x, double y, std::string color) {
  return run(Action("sample_pixel").with("id", std::move(id)).with("x", x).with("y", y).with("color", std::move(color)));
}
Task Drive::wait_idle() { return run(Action("wait_idle")); }
// The time is a double in seconds, so fractions work: pause(0.5) sends secs = 0.5.
Task Drive::pause(double secs) { return run(Action("pause").with("secs", secs)); }
// The "in_process" flag is fixed to true here, so callers of this method can't choose another way
// of taking the picture.
Task Drive::shot(std::string name) {
  return run(Action("screenshot").with("name", std::move(name)).with("in_process", true));
}

}  // namespace qiv_core::conformance
