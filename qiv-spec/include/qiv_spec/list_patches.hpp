#pragma once
// Patch records of lists, outlines, the navigation sidebar and the navigation container,
// carried in `Props` like the other kinds' records (absent fields are left as they are).
//
// Records: RowDelta · ListPatch · TreePatch · NavMenuRow · NavMenuPatch · NavPatch ·
// ListItemPatch.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qiv_geometry/color.hpp"

namespace qiv_spec::props {

// One step of a splice, in display rows, applied in order: insert at, delete at, move from–to.
// An insert carries the new row's token, so a backend that keeps a snapshot of the rows
// while it applies the splice knows every row at every step.
struct RowDelta {
  enum class Kind : std::uint8_t { Insert = 0, Delete = 1, Move = 2 };
  Kind kind = Kind::Insert;
  std::size_t at = 0;  // insert and delete position, move source
  std::size_t to = 0;  // move destination
  std::uint64_t token = 0;

  static constexpr RowDelta insert(std::size_t at, std::uint64_t token = 0) { return {Kind::Insert, at, 0, token}; }
  static constexpr RowDelta remove(std::size_t at) { return {Kind::Delete, at, 0, 0}; }
  static constexpr RowDelta move(std::size_t from, std::size_t to) { return {Kind::Move, from, to, 0}; }
  bool operator==(const RowDelta&) const = default;
};

// Whether a splice fits a list of `count` rows and leaves `expected` rows: each insert at most
// the count so far (then one more), each delete or move below it (a delete one fewer).
bool splice_fits(const std::vector<RowDelta>& deltas, std::size_t count, std::size_t expected);

struct ListPatch {
  // Rows changed in place: a backend whose rows do not fit the splice reloads instead.
  std::optional<std::vector<RowDelta>> splice;
  bool animated = true;  // the splice may animate (backends that cannot ignore it)
  bool reload = false;   // every row again from the source
  // Display rows selected by the engine (sends no selection event).
  std::optional<std::vector<std::size_t>> selected;
  std::optional<bool> editing;
  bool operator==(const ListPatch&) const = default;
};

struct TreePatch {
  bool reload = false;
  // Rows the engine expands and collapses, in order, by token (no disclosure events); the
  // selection it sets (no selection event).
  std::vector<std::uint64_t> expand;
  std::vector<std::uint64_t> collapse;
  std::optional<std::vector<std::uint64_t>> selected;
  // A row to bring into view (the engine expands its ancestors in `expand` first).
  std::optional<std::uint64_t> reveal;
  bool operator==(const TreePatch&) const = default;
};

// A row of the navigation sidebar: a section header (title) or an item (its index among the
// navigation's items). The sidebar's children are the engine's row nodes, one per row.
struct NavMenuRow {
  bool header = false;
  std::string title;
  std::size_t item = 0;
  bool movable = false;
  bool operator==(const NavMenuRow&) const = default;
};

struct NavMenuPatch {
  std::optional<std::vector<NavMenuRow>> rows;
  // The selected item index; a present empty value clears the selection.
  std::optional<std::optional<std::size_t>> selected;
  bool operator==(const NavMenuPatch&) const = default;
};

struct NavPatch {
  std::optional<std::string> title;
  std::optional<bool> can_go_back;
  std::optional<bool> sidebar_shown;
  bool operator==(const NavPatch&) const = default;
};

// The standard list row: a title, an icon (an image name), the icon's tint and a flag mark.
struct ListItemPatch {
  std::optional<std::string> title;
  std::optional<std::string> icon;  // empty: none
  std::optional<qiv_geometry::Color> tint;
  std::optional<bool> flag;
  bool operator==(const ListItemPatch&) const = default;
};

}  // namespace qiv_spec::props
