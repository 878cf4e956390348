/*
 * Maps step types to tuples of Field entries that can be built at compile time. A table<S>()
 * specialization lists the entries for one step type, and each<S>() unpacks that tuple and hands
 * the entries to a callback, which can reach the value in a step through the member pointer. In
 * script.cpp, extras_of uses this walk to tell a step's own keys from extra ones. In step.cpp,
 * Step::element_references uses it to find element IDs. Both work on the key text, so renaming a
 * key here changes their results as well as the spelling.
 */
#pragma once
// The one table of every step's fields: key, member and, where the type alone does not say it,
// how the value reads. Encoding, decoding, YAML and element references all walk it.

#include <string_view>
#include <tuple>

#include "qiv_script_protocol/step.hpp"

namespace qiv_script_protocol::fields {

// Marks the fields whose C++ type is not enough to choose how the value is read. MemorySize is
// used for fail_if_above alone, and Object for the args of Input, Toolbar and AssertText. Plain is
// the default, so other entries leave it out.
enum class Read : std::uint8_t { Plain, MemorySize, Object };

// S is the step type and T the type of the member, so the fields of one step usually have
// different Field types. That is why a table is a tuple and not an array, and why callbacks passed
// to each() must be generic.
template <class S, class T>
struct Field {
  // A view, not a copy: the text must outlive the entry. The tables pass string literals, which
  // last for the whole program.
  std::string_view key;
  // Holds which member to use, not a value. Given a step s, a callback reads it with
  // s.*(field.member), as element_references does.
  T S::*member;
  Read read = Read::Plain;
};

// Deduces S and T from the member pointer, so a table line names only the key and the member.
// Without it the member's type would have to be repeated in the tables and kept in step with
// step.hpp.
template <class S, class T>
constexpr Field<S, T> f(std::string_view key, T S::*member, Read read = Read::Plain) {
  return {key, member, read};
}

// The fallback for step types without a specialization: an empty tuple, so each() makes no calls.
// A step type added without its own table therefore still compiles, but it counts as having no
// fields, and extras_of would leave its keys among the extras.
template <class S>
constexpr auto table() {
  return std::tuple<>{};
}

using S = Step;
// Specializations must come before the first use of table<> for their type, which holds as long as
// they stay above each(). Being constexpr makes them implicitly inline, so several source files
// can include this header without duplicate definitions. Their return type must stay auto to match
// the primary template.
template <>
constexpr auto table<S::WaitFor>() {
  return std::tuple{f("id", &S::WaitFor::id), f("timeout_secs", &S::WaitFor::timeout_secs)};
}
// The mark is needed here because the member's type does not show that the value is a memory size.
template <>
constexpr auto table<S::MemoryUsage>() {
  return std::tuple{f("fail_if_above", &S::MemoryUsage::fail_if_above, Read::MemorySize)};
}
template <>
constexpr auto table<S::MemoryWatch>() {
  return std::tuple{f("interval_ms", &S::MemoryWatch::interval_ms)};
}
template <>
constexpr auto table<S::ScrollTo>() {
  return std::tuple{f("id", &S::ScrollTo::id), f("edge", &S::ScrollTo::edge), f("x", &S::ScrollTo::x), f("y", &S::ScrollTo::y)};
}
// skip_on, only_on and animation are missing from this and the other tables on purpose of the
// design in script.cpp: check_step validates them in the mapping, and they then stay in the step's
// extras. A table that listed one would take it out of the extras.
template <>
constexpr auto table<S::Tap>() {
  return std::tuple{f("id", &S::Tap::id), f("if_present", &S::Tap::if_present), f("repeat", &S::Tap::repeat), f("at", &S::Tap::at), f("modifiers", &S::Tap::modifiers)};
}
template <>
constexpr auto table<S::Key>() {
  return std::tuple{f("key", &S::Key::key), f("id", &S::Key::id), f("modifiers", &S::Key::modifiers), f("phase", &S::Key::phase)};
}
template <>
constexpr auto table<S::Press>() {
  return std::tuple{f("id", &S::Press::id), f("at", &S::Press::at), f("release", &S::Press::release)};
}
template <>
constexpr auto table<S::LongPress>() {
  return std::tuple{f("id", &S::LongPress::id), f("at", &S::LongPress::at)};
}
template <>
constexpr auto table<S::DoubleTap>() {
  return std::tuple{f("id", &S::DoubleTap::id), f("at", &S::DoubleTap::at)};
}
template <>
constexpr auto table<S::Touches>() {
  return std::tuple{f("id", &S::Touches::id), f("points", &S::Touches::points), f("phase", &S::Touches::phase)};
}
template <>
constexpr auto table<S::Pointer>() {
  return std::tuple{f("kind", &S::Pointer::kind)};
}
template <>
constexpr auto table<S::Drop>() {
  return std::tuple{f("id", &S::Drop::id), f("files", &S::Drop::files), f("text", &S::Drop::text), f("at", &S::Drop::at), f("phase", &S::Drop::phase)};
}
template <>
constexpr auto table<S::Drag>() {
  return std::tuple{f("id", &S::Drag::id), f("from", &S::Drag::from), f("to", &S::Drag::to), f("steps", &S::Drag::steps), f("modifiers", &S::Drag::modifiers), f("velocity", &S::Drag::velocity)};
}
template <>
constexpr auto table<S::Hover>() {
  return std::tuple{f("id", &S::Hover::id), f("at", &S::Hover::at), f("leave", &S::Hover::leave)};
}
template <>
constexpr auto table<S::Pan>() {
  return std::tuple{f("id", &S::Pan::id), f("by", &S::Pan::by), f("steps", &S::Pan::steps)};
}
template <>
constexpr auto table<S::Pinch>() {
  return std::tuple{f("id", &S::Pinch::id), f("scale", &S::Pinch::scale), f("steps", &S::Pinch::steps)};
}
template <>
constexpr auto table<S::Rotate>() {
  return std::tuple{f("id", &S::Rotate::id), f("rotation", &S::Rotate::rotation), f("steps", &S::Rotate::steps)};
}
template <>
constexpr auto table<S::Submit>() {
  return std::tuple{f("id", &S::Submit::id)};
}
// Here "key" and "text" are ordinary keys. Only "id", "relative_to" and "item_id" are looked up by
// name as element references.
template <>
constexpr auto table<S::Input>() {
  return std::tuple{f("id", &S::Input::id), f("text", &S::Input::text), f("key", &S::Input::key), f("args", &S::Input::args, Read::Object)};
}
template <>
constexpr auto table<S::SetValue>() {
  return std::tuple{f("id", &S::SetValue::id), f("value", &S::SetValue::value)};
}
template <>
constexpr auto table<S::Toggle>() {
  return std::tuple{f("id", &S::Toggle::id), f("value", &S::Toggle::value)};
}
template <>
constexpr auto table<S::Activate>() {
  return std::tuple{f("id", &S::Activate::id), f("index", &S::Activate::index)};
}
template <>
constexpr auto table<S::Select>() {
  return std::tuple{f("id", &S::Select::id), f("index", &S::Select::index), f("if_present", &S::Select::if_present)};
}
template <>
constexpr auto table<S::Reorder>() {
  return std::tuple{f("id", &S::Reorder::id), f("from", &S::Reorder::from), f("to", &S::Reorder::to)};
}
template <>
constexpr auto table<S::Expand>() {
  return std::tuple{f("id", &S::Expand::id), f("row", &S::Expand::row), f("expanded", &S::Expand::expanded)};
}
template <>
constexpr auto table<S::TreeMove>() {
  return std::tuple{f("id", &S::TreeMove::id), f("row", &S::TreeMove::row), f("parent", &S::TreeMove::parent), f("index", &S::TreeMove::index)};
}
template <>
constexpr auto table<S::DeleteRow>() {
  return std::tuple{f("id", &S::DeleteRow::id), f("row", &S::DeleteRow::row)};
}
template <>
constexpr auto table<S::SwipeRow>() {
  return std::tuple{f("id", &S::SwipeRow::id), f("row", &S::SwipeRow::row), f("edge", &S::SwipeRow::edge), f("action", &S::SwipeRow::action), f("label", &S::SwipeRow::label), f("key", &S::SwipeRow::key)};
}
template <>
constexpr auto table<S::WebEval>() {
  return std::tuple{f("id", &S::WebEval::id), f("script", &S::WebEval::script), f("contains", &S::WebEval::contains), f("text", &S::WebEval::text), f("timeout_secs", &S::WebEval::timeout_secs)};
}
// Two keys can yield element references here, "id" and "item_id". The "item" entry is not treated
// as one.
template <>
constexpr auto table<S::ContextMenu>() {
  return std::tuple{f("id", &S::ContextMenu::id), f("if_present", &S::ContextMenu::if_present), f("item_id", &S::ContextMenu::item_id), f("item", &S::ContextMenu::item), f("key", &S::ContextMenu::key), f("path", &S::ContextMenu::path)};
}
template <>
constexpr auto table<S::Menu>() {
  return std::tuple{f("id", &S::Menu::id), f("item", &S::Menu::item), f("key", &S::Menu::key), f("path", &S::Menu::path)};
}
// There is no "id" key. Step::element_references adds the item member itself, so the table walk
// alone would report nothing for this step.
template <>
constexpr auto table<S::Toolbar>() {
  return std::tuple{f("item", &S::Toolbar::item), f("text", &S::Toolbar::text), f("key", &S::Toolbar::key), f("args", &S::Toolbar::args, Read::Object), f("on", &S::Toolbar::on), f("index", &S::Toolbar::index), f("submit", &S::Toolbar::submit)};
}
template <>
constexpr auto table<S::AssertVisible>() {
  return std::tuple{f("id", &S::AssertVisible::id)};
}
template <>
constexpr auto table<S::AssertMissing>() {
  return std::tuple{f("id", &S::AssertMissing::id)};
}
template <>
constexpr auto table<S::AssertHidden>() {
  return std::tuple{f("id", &S::AssertHidden::id)};
}
template <>
constexpr auto table<S::AssertText>() {
  return std::tuple{f("id", &S::AssertText::id), f("text", &S::AssertText::text), f("key", &S::AssertText::key), f("args", &S::AssertText::args, Read::Object), f("timeout_secs", &S::AssertText::timeout_secs)};
}
// Script::to_yaml refers to the key "value" by name for this step, to keep an asserted null.
// Renaming the key means changing that test too.
template <>
constexpr auto table<S::AssertValue>() {
  return std::tuple{f("id", &S::AssertValue::id), f("value", &S::AssertValue::value)};
}
// Both "id" and "relative_to" are element references, reported in that order whatever their places
// in this table.
template <>
constexpr auto table<S::AssertFrame>() {
  return std::tuple{f("id", &S::AssertFrame::id), f("width", &S::AssertFrame::width), f("height", &S::AssertFrame::height), f("x", &S::AssertFrame::x), f("y", &S::AssertFrame::y), f("relative_to", &S::AssertFrame::relative_to), f("tolerance", &S::AssertFrame::tolerance)};
}
template <>
constexpr auto table<S::AssertDisplayed>() {
  return std::tuple{f("id", &S::AssertDisplayed::id), f("opacity", &S::AssertDisplayed::opacity), f("tx", &S::AssertDisplayed::tx), f("ty", &S::AssertDisplayed::ty), f("width", &S::AssertDisplayed::width), f("height", &S::AssertDisplayed::height), f("background", &S::AssertDisplayed::background), f("tolerance", &S::AssertDisplayed::tolerance)};
}
template <>
constexpr auto table<S::SamplePixel>() {
  return std::tuple{f("id", &S::SamplePixel::id), f("x", &S::SamplePixel::x), f("y", &S::SamplePixel::y), f("color", &S::SamplePixel::color), f("tolerance", &S::SamplePixel::tolerance)};
}
template <>
constexpr auto table<S::AssertOpenedUrl>() {
  return std::tuple{f("url", &S::AssertOpenedUrl::url)};
}
template <>
constexpr auto table<S::AssertAnnounced>() {
  return std::tuple{f("text", &S::AssertAnnounced::text)};
}
template <>
constexpr auto table<S::AssertNative>() {
  return std::tuple{f("id", &S::AssertNative::id), f("text", &S::AssertNative::text), f("number", &S::AssertNative::number), f("checked", &S::AssertNative::checked), f("enabled", &S::AssertNative::enabled), f("visible", &S::AssertNative::visible)};
}
template <>
constexpr auto table<S::AssertNoPlaceholders>() {
  return std::tuple{f("allow", &S::AssertNoPlaceholders::allow)};
}
template <>
constexpr auto table<S::CloseWindow>() {
  return std::tuple{f("window", &S::CloseWindow::window)};
}
// The script shorthand that gives a plain string to screenshot is stored by normalise under
// "name", so that key must stay the same in both places.
template <>
constexpr auto table<S::Screenshot>() {
  return std::tuple{f("name", &S::Screenshot::name), f("timeout_secs", &S::Screenshot::timeout_secs), f("window", &S::Screenshot::window), f("in_process", &S::Screenshot::in_process)};
}
// The shorthand {pause: 2} is turned into secs: 2 by normalise, which spells this key out.
template <>
constexpr auto table<S::Pause>() {
  return std::tuple{f("secs", &S::Pause::secs)};
}
template <>
constexpr auto table<S::DeepLink>() {
  return std::tuple{f("url", &S::DeepLink::url)};
}
template <>
constexpr auto table<S::OpenUrl>() {
  return std::tuple{f("url", &S::OpenUrl::url)};
}
template <>
constexpr auto table<S::Navigate>() {
  return std::tuple{f("route", &S::Navigate::route)};
}
template <>
constexpr auto table<S::NavBack>() {
  return std::tuple{f("native", &S::NavBack::native)};
}
template <>
constexpr auto table<S::AssertRoute>() {
  return std::tuple{f("route", &S::AssertRoute::route)};
}
template <>
constexpr auto table<S::DialogMode>() {
  return std::tuple{f("mode", &S::DialogMode::mode)};
}
template <>
constexpr auto table<S::AssertPresented>() {
  return std::tuple{f("title", &S::AssertPresented::title)};
}
template <>
constexpr auto table<S::Respond>() {
  return std::tuple{f("button", &S::Respond::button), f("text", &S::Respond::text), f("path", &S::Respond::path), f("dismiss", &S::Respond::dismiss)};
}
template <>
constexpr auto table<S::A11yAudit>() {
  return std::tuple{f("id", &S::A11yAudit::id)};
}
template <>
constexpr auto table<S::RunTests>() {
  return std::tuple{f("filter", &S::RunTests::filter), f("shots", &S::RunTests::shots), f("timeout_secs", &S::RunTests::timeout_secs), f("case_timeout_secs", &S::RunTests::case_timeout_secs)};
}
template <>
constexpr auto table<S::Focus>() {
  return std::tuple{f("id", &S::Focus::id), f("focused", &S::Focus::focused)};
}
template <>
constexpr auto table<S::AssertFocused>() {
  return std::tuple{f("id", &S::AssertFocused::id), f("focused", &S::AssertFocused::focused)};
}
// check_step tests within as a duration, but only when it is present.
template <>
constexpr auto table<S::ExpectExit>() {
  return std::tuple{f("within", &S::ExpectExit::within)};
}
template <>
constexpr auto table<S::SizeClass>() {
  return std::tuple{f("width", &S::SizeClass::width), f("height", &S::SizeClass::height)};
}
// The shorthand {resize: auto} becomes restore: true in normalise, so it depends on this key.
template <>
constexpr auto table<S::Resize>() {
  return std::tuple{f("width", &S::Resize::width), f("height", &S::Resize::height), f("restore", &S::Resize::restore)};
}

// Calls fn(field) for each field of S, in table order.
template <class S, class Fn>
constexpr void each(Fn&& fn) {
  // The fold over the comma operator runs the calls strictly left to right, and for an empty tuple
  // it does nothing. The tuple is a temporary that dies at the end of this statement, so fn must
  // not keep a reference to a field. fn is called as an lvalue and not forwarded, because it may
  // be called several times.
  std::apply([&](const auto&... field) { (fn(field), ...); }, table<S>());
}

}  // namespace qiv_script_protocol::fields
