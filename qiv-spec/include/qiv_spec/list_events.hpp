#pragma once
// Payloads of the scroll, list and outline events.

#include <cstdint>
#include <optional>
#include <vector>

namespace qiv_spec {

// Byte values shared by backends and the engine.
enum class ScrollPhase : std::uint8_t {
  Began = 0,         // the user started scrolling (drag or wheel)
  Ended = 1,         // the user let go; deceleration may follow
  Decelerating = 2,  // momentum scrolling runs
  Settled = 3,       // all movement stopped
  Snapped = 4,       // the view came to rest on a snap point
};

// The visible rows of a list, in display indexes.
struct ListViewport {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  double first_offset = 0;  // how far the first row is scrolled past the top, points
  double to_end = 0;        // points from the visible bottom to the end of the list
  bool operator==(const ListViewport&) const = default;
};

enum class SwipeEdge : std::uint8_t { Leading = 0, Trailing = 1 };

// Rows of an outline moved by drag: the row tokens, the new parent (none: top level) and the
// index among its children.
struct TreeMoves {
  std::vector<std::uint64_t> rows;
  std::optional<std::uint64_t> parent;
  std::uint64_t index = 0;
  bool operator==(const TreeMoves&) const = default;
};

}  // namespace qiv_spec
