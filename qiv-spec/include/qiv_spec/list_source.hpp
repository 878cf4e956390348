#pragma once
// The row sources that bind a native list or outline view to the engine's driver. The backend
// calls them when rows scroll into view; cells travel as raw native objects that the engine
// wraps with `Toolkit::adopt`.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "qiv_spec/list_events.hpp"
#include "qiv_spec/menu.hpp"

namespace qiv_spec {

// The row `list_scroll` takes to scroll a list to its end.
inline constexpr std::size_t kListEnd = static_cast<std::size_t>(-1);

// A native cell object created by the backend (a recycled list cell); opaque to the engine.
using RawCell = void*;

// One row of what the list shows: kind 0 section header, 1 data row, 2 supplementary row.
struct DisplayRowInfo {
  std::uint8_t kind = 1;
  std::uint64_t token = 0;
  bool operator==(const DisplayRowInfo&) const = default;
};

struct SwipeActionSpec {
  std::string title;
  bool destructive = false;
  bool operator==(const SwipeActionSpec&) const = default;
};

struct ListSource {
  // Number of display rows.
  std::function<std::size_t()> row_count;
  // Kind and token of a display row (the backend keeps a snapshot of these while it applies
  // splices).
  std::function<DisplayRowInfo(std::size_t display_index)> row_info;
  // Builds or rebinds the row's content into the cell.
  std::function<void(std::size_t display_index, RawCell cell)> bind;
  // Row height for a width, when the list has variable row heights.
  std::function<std::optional<double>(std::size_t display_index, double width)> row_height;
  // First and last visible display row, and the distance in points from the bottom of the
  // visible area to the end of the list.
  std::function<void(std::size_t first, std::size_t last, double to_end)> viewport;
  // The first visible row after a scroll settles.
  std::function<void(std::size_t first)> reached;
  // Allowed destination of a drag move, or negative to deny; and the move itself.
  std::function<std::int64_t(std::size_t from, std::size_t to)> move_guard;
  std::function<void(std::size_t from, std::size_t to)> move_apply;
  // Swipe actions of a row for an edge (0 leading, 1 trailing), and choosing one.
  std::function<std::vector<SwipeActionSpec>(std::size_t row, std::uint8_t edge)> swipe_offer;
  std::function<void(std::size_t row, std::uint8_t edge, std::size_t action)> swipe_apply;
  // The context menu of a row (empty: none); an entry chosen there is reported back with its
  // action id through row_action, not as an Action event.
  std::function<std::vector<MenuItem>(std::size_t display_index)> row_menu;
  std::function<void(std::size_t display_index, std::uint64_t action)> row_action;
  // A cell left the screen and may be reused.
  std::function<void(RawCell cell)> recycle;
  // A cell is gone for good (its native object is destroyed): the engine lets go of it.
  std::function<void(RawCell cell)> release;

  bool selectable = false;
  bool multiple_selection = false;
  bool variable_heights = false;
  bool has_display_layout = false;  // sections or supplements: rows are not all data rows
};

struct TreeSource {
  // Row tokens of the children of a row (none: the top level).
  std::function<std::vector<std::uint64_t>(std::optional<std::uint64_t> parent)> children;
  std::function<bool(std::uint64_t token)> expandable;
  std::function<bool(std::uint64_t token)> expanded;
  std::function<void(std::uint64_t token, RawCell cell)> bind;
  std::function<std::optional<double>(std::uint64_t token, double width)> row_height;
  // The text that type-select matches for a row (empty: none).
  std::function<std::string(std::uint64_t token)> type_select;
  // Whether rows may be dropped where `TreeMoves` says, and the move itself.
  std::function<bool(const TreeMoves& moves)> move_guard;
  std::function<void(const TreeMoves& moves)> move_apply;
  // The context menu of a row (empty: none).
  std::function<std::vector<MenuItem>(std::uint64_t token)> row_menu;
  std::function<void(RawCell cell)> recycle;
  std::function<void(RawCell cell)> release;

  bool selectable = false;
  bool multiple_selection = false;
};

}  // namespace qiv_spec
