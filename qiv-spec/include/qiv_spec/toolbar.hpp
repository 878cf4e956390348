#pragma once
// Toolbar records: items, the values they report, and the edits that keep a window's list in
// step between engine and backend.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qiv_spec/icon.hpp"
#include "qiv_spec/menu.hpp"

namespace qiv_spec {

// Where an item goes. Items are ordered by `toolbar_placement_rank`; any other byte sorts last.
enum class ToolbarPlacement : std::uint8_t {
  Automatic = 0, Leading = 1, Trailing = 2, Center = 3, Primary = 4, Secondary = 5,
};

// Leading first, then Trailing, Automatic, Center; Primary and Secondary share the last rank
// (keeping their order), and unknown bytes come after them.
constexpr int toolbar_placement_rank(ToolbarPlacement p) {
  switch (static_cast<std::uint8_t>(p)) {
    case 1: return 0;
    case 2: return 1;
    case 0: return 2;
    case 3: return 3;
    case 4:
    case 5: return 4;
    default: return 5;
  }
}

struct ToolbarSegment {
  std::string label;
  std::optional<Icon> icon;
  bool operator==(const ToolbarSegment&) const = default;
};

// Item kinds, in tag order 0..6.
struct ToolbarButton {
  bool operator==(const ToolbarButton&) const = default;
};
struct ToolbarToggle {
  bool on = false;
  bool operator==(const ToolbarToggle&) const = default;
};
struct ToolbarMenu {
  std::vector<MenuItem> items;
  bool operator==(const ToolbarMenu&) const = default;
};
struct ToolbarSearch {
  std::string text;
  std::string placeholder;
  std::vector<std::string> suggestions;
  bool operator==(const ToolbarSearch&) const = default;
};
struct ToolbarSegmented {
  std::vector<ToolbarSegment> segments;
  std::uint64_t selected = 0;
  bool operator==(const ToolbarSegmented&) const = default;
};
struct ToolbarLabel {
  bool operator==(const ToolbarLabel&) const = default;
};
struct ToolbarSpace {
  bool operator==(const ToolbarSpace&) const = default;
};

using ToolbarItemKind =
    std::variant<ToolbarButton, ToolbarToggle, ToolbarMenu, ToolbarSearch, ToolbarSegmented, ToolbarLabel, ToolbarSpace>;

struct ToolbarItem {
  std::string id;
  std::string label;
  std::optional<std::string> tool_tip;
  std::optional<Icon> icon;
  ToolbarItemKind kind;
  std::uint64_t action = 0;
  ToolbarPlacement placement = ToolbarPlacement::Automatic;
  bool enabled = true;

  bool operator==(const ToolbarItem&) const = default;
};

// What an item reports (ToolbarInput events), tags 0..3.
struct ToolbarValue {
  enum class Kind : std::uint8_t { TextChanged = 0, TextSubmitted = 1, Toggle = 2, Segment = 3 };
  Kind kind = Kind::TextChanged;
  std::string text;
  bool on = false;
  std::uint64_t index = 0;

  static ToolbarValue text_changed(std::string t) { return {Kind::TextChanged, std::move(t), false, 0}; }
  static ToolbarValue text_submitted(std::string t) { return {Kind::TextSubmitted, std::move(t), false, 0}; }
  static ToolbarValue toggle(bool on) { return {Kind::Toggle, {}, on, 0}; }
  static ToolbarValue segment(std::uint64_t i) { return {Kind::Segment, {}, false, i}; }

  bool operator==(const ToolbarValue&) const = default;
};

// One change to an item; one that does not fit the item's kind changes nothing.
struct ToolbarChange {
  struct SearchText { std::string text; bool operator==(const SearchText&) const = default; };
  struct ToggleState { bool on; bool operator==(const ToggleState&) const = default; };
  struct SelectedSegment { std::uint64_t index; bool operator==(const SelectedSegment&) const = default; };
  struct Enabled { bool enabled; bool operator==(const Enabled&) const = default; };
  struct Suggestions { std::vector<std::string> texts; bool operator==(const Suggestions&) const = default; };
  struct Label {
    std::string label;
    std::optional<std::string> tool_tip;
    bool operator==(const Label&) const = default;
  };
  struct Placeholder { std::string text; bool operator==(const Placeholder&) const = default; };

  std::variant<SearchText, ToggleState, SelectedSegment, Enabled, Suggestions, Label, Placeholder> value;

  bool operator==(const ToolbarChange&) const = default;
};

// Changes to one item, found by id.
struct ToolbarPatch {
  std::string id;
  std::vector<ToolbarChange> changes;

  // Applies every fitting change to the item with that id; false when there is none.
  bool apply_to(std::vector<ToolbarItem>& items) const;

  bool operator==(const ToolbarPatch&) const = default;
};

// An edit of a window's item list.
struct ToolbarOp {
  struct Insert { std::uint64_t index; ToolbarItem item; bool operator==(const Insert&) const = default; };
  struct Remove { std::string id; bool operator==(const Remove&) const = default; };
  struct Move { std::string id; std::uint64_t to; bool operator==(const Move&) const = default; };
  struct Replace { ToolbarItem item; bool operator==(const Replace&) const = default; };

  std::variant<Insert, Remove, Move, Replace> value;

  // Insert clamps the index to the end; Remove, Move and Replace find the item by id and do
  // nothing when it is absent (Move clamps the destination). False when nothing changed.
  bool apply_to(std::vector<ToolbarItem>& items) const;

  bool operator==(const ToolbarOp&) const = default;
};

// The engine's copy of what was sent to the backend.
class ToolbarMirror {
 public:
  bool apply(const ToolbarOp& op) { return op.apply_to(items_); }
  bool patch(const ToolbarPatch& patch) { return patch.apply_to(items_); }
  const ToolbarItem* get(std::string_view id) const;
  const std::vector<ToolbarItem>& items() const { return items_; }
  void clear() { items_.clear(); }

 private:
  std::vector<ToolbarItem> items_;
};

}  // namespace qiv_spec
