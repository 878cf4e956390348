// Node ids, kinds, roles, accessibility props, capabilities, pointers and lifecycle names.
#include <algorithm>
#include <array>
#include <ostream>
#include <string>

#include "qiv_spec/a11y.hpp"
#include "qiv_spec/cap.hpp"
#include "qiv_spec/kinds.hpp"
#include "qiv_spec/lifecycle.hpp"
#include "qiv_spec/node_id.hpp"
#include "qiv_spec/pointer.hpp"
#include "qiv_spec/role.hpp"

namespace qiv_spec {

std::string to_debug_string(NodeId id) { return "NodeId(" + std::to_string(id.raw()) + ")"; }
std::ostream& operator<<(std::ostream& out, NodeId id) { return out << to_debug_string(id); }

namespace {

// One built-in kind: its key, its default role and whether it has a text baseline flag set.
struct KindRow {
  std::string_view key;
  Role::Kind role;
  bool baseline;
};

// Row position is the ordinal that from_key returns and key() takes back, so reordering rows
// renumbers the kinds. The row count must equal kCount: an extra row does not compile, while a
// missing one leaves a last row with an empty key.
constexpr std::array<KindRow, Builtin::kCount> kKinds = {{
    {kinds::container, Role::Kind::None, false},
    {kinds::label, Role::Kind::None, true},
    {kinds::button, Role::Kind::Button, true},
    {kinds::toggle, Role::Kind::Toggle, false},
    {kinds::slider, Role::Kind::Slider, false},
    {kinds::text_field, Role::Kind::TextInput, true},
    {kinds::text_area, Role::Kind::None, true},
    {kinds::picker, Role::Kind::None, true},
    {kinds::divider, Role::Kind::None, false},
    {kinds::scroll, Role::Kind::None, false},
    {kinds::image, Role::Kind::Image, false},
    {kinds::progress, Role::Kind::Meter, false},
    {kinds::canvas, Role::Kind::None, false},
    {kinds::nav, Role::Kind::None, false},
    {kinds::nav_page, Role::Kind::None, false},
    {kinds::nav_menu, Role::Kind::None, false},
    {kinds::list, Role::Kind::None, false},
    {kinds::list_cell, Role::Kind::None, false},
    {kinds::tree, Role::Kind::Tree, true},
    {kinds::cover, Role::Kind::None, false},
    {kinds::inspector, Role::Kind::None, false},
    {kinds::inspector_pane, Role::Kind::None, false},
    {kinds::split, Role::Kind::None, false},
    {kinds::split_pane, Role::Kind::None, false},
    {kinds::list_item, Role::Kind::None, true},
}};

// Indexed by the numeric value of Role::Kind, so the names must stay in enumerator order.
constexpr std::array<std::string_view, 13> kRoleNames = {"None",  "Button",  "Toggle", "Slider",   "TextInput",
                                                         "Heading", "Image", "Meter",  "Group",    "Tree",
                                                         "TreeItem", "Tab",  "TabList"};

// Indexed by the numeric value of Lifecycle, in the same way as the role names.
constexpr std::array<std::string_view, kLifecycleCount> kLifecycleNames = {
    "WillLaunch",         "DidLaunch",           "DidBecomeActive",         "WillResignActive", "WillEnterForeground",
    "DidEnterBackground", "DidReceiveMemoryWarning", "WillTerminate", "DidExit"};

}  // namespace

// Linear search with an exact match. The result is a row index into kKinds, or kNotBuiltin, which
// callers must test for before indexing.
std::uint8_t Builtin::from_key(std::string_view kind) {
  for (std::size_t i = 0; i < kKinds.size(); ++i)
    if (kKinds[i].key == kind) return static_cast<std::uint8_t>(i);
  return kNotBuiltin;
}

// An ordinal beyond the table gives an empty view instead of reading out of bounds.
std::string_view Builtin::key(std::uint8_t ordinal) { return ordinal < kKinds.size() ? kKinds[ordinal].key : ""; }

// A kind outside the table counts as having a baseline. The kNotBuiltin test has to come first,
// since it guards the table access.
bool kind_has_baseline(std::string_view kind) {
  auto o = Builtin::from_key(kind);
  return o == Builtin::kNotBuiltin || kKinds[o].baseline;
}

// A kind outside the table gets the default-constructed role.
Role Role::for_kind(std::string_view kind) {
  auto o = Builtin::from_key(kind);
  return o == Builtin::kNotBuiltin ? Role() : Role(kKinds[o].role);
}

// There is no range check: `kind` must be one of the 13 values that have a name.
std::string_view role_name(Role::Kind kind) { return kRoleNames[static_cast<std::size_t>(kind)]; }

// A heading also prints its level, as in Heading(2). The int() cast makes it print as a number
// even when the level is held in a character-sized type.
std::ostream& operator<<(std::ostream& out, Role role) {
  out << role_name(role.kind());
  if (role.kind() == Role::Kind::Heading) out << '(' << int(role.level()) << ')';
  return out;
}

// A role that was set wins over the default of the kind. None reads as "not set", so it cannot be
// used to suppress the default: a button with role None still resolves to Button.
Role A11yProps::resolved_role(std::string_view kind) const { return role.is_none() ? Role::for_kind(kind) : role; }

// Lays `other` over this object, field by field. What is unset in `other` keeps its present value,
// so a merge can replace a field but cannot clear it, and the later of two merges wins.
void A11yProps::merge(const A11yProps& other) {
  if (other.label) label = other.label;
  if (other.hint) hint = other.hint;
  if (other.value) value = other.value;
  if (other.identifier) identifier = other.identifier;
  if (!other.role.is_none()) role = other.role;
  if (other.hidden) hidden = other.hidden;
  if (other.ignored) ignored = other.ignored;
  if (other.selected) selected = other.selected;
  if (other.expanded) expanded = other.expanded;
}

std::optional<Cap> cap_from_name(std::string_view name) {
  auto it = std::find(kCapNames.begin(), kCapNames.end(), name);
  if (it == kCapNames.end()) return std::nullopt;
  // The position in kCapNames is the Cap value, so that list must follow the enumerator order.
  return static_cast<Cap>(it - kCapNames.begin());
}

std::ostream& operator<<(std::ostream& out, Cap cap) { return out << cap_name(cap); }

std::optional<PointerKind> pointer_kind_from_name(std::string_view name) {
  if (name == "touch") return PointerKind::Touch;
  if (name == "mouse") return PointerKind::Mouse;
  if (name == "stylus") return PointerKind::Stylus;
  return std::nullopt;
}

std::string_view pointer_kind_name(PointerKind kind) {
  switch (kind) {
    case PointerKind::Touch: return "touch";
    case PointerKind::Mouse: return "mouse";
    case PointerKind::Stylus: return "stylus";
  }
  // Reached just for a value outside the three enumerators.
  return "";
}

// The names are in enumerator order and the index is unchecked.
std::string_view gesture_kind_name(GestureKind kind) {
  static constexpr std::array<std::string_view, 10> names = {"Tap",     "LongPress", "DoubleTap", "Press", "Touches",
                                                             "Drag",    "Hover",     "Pinch",     "Rotate", "Pan"};
  return names[static_cast<std::size_t>(kind)];
}

std::string_view touch_phase_name(TouchPhase phase) {
  static constexpr std::array<std::string_view, 4> names = {"began", "moved", "ended", "cancelled"};
  return names[static_cast<std::size_t>(phase)];
}

// Searches by way of touch_phase_name, so both directions share one table. The bound 4 must match
// the size of that table.
std::optional<TouchPhase> touch_phase_from_name(std::string_view name) {
  for (std::uint8_t i = 0; i < 4; ++i)
    if (touch_phase_name(static_cast<TouchPhase>(i)) == name) return static_cast<TouchPhase>(i);
  return std::nullopt;
}

Touch Touch::with_pressure(double p) const {
  Touch t = *this;
  // Clamps to the range 0 to 1: 1.7 becomes 1 and -0.2 becomes 0. NaN fails both comparisons and
  // also becomes 0. The original touch is left unchanged.
  t.pressure = p >= 1 ? 1 : (p > 0 ? p : 0);
  return t;
}

std::string_view lifecycle_name(Lifecycle phase) { return kLifecycleNames[static_cast<std::size_t>(phase)]; }
std::ostream& operator<<(std::ostream& out, Lifecycle phase) { return out << lifecycle_name(phase); }

}  // namespace qiv_spec
