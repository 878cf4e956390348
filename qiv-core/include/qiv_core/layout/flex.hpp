#pragma once

#include <cmath>

namespace qiv_core::layout {

// How a node takes part in its container's layout, set once when the node is created.
// A node with no flex record behaves as the default record: all flags clear.
struct Flex {
  double weight = 1;         // share of free space; a weight of 0 or less counts as 1
  bool grow_width = false;   // takes free space along the width
  bool grow_height = false;  // takes free space along the height
  bool fill_rest = false;    // vertical stacks: takes what the fixed children leave
  bool spacer = false;       // no content, only takes space
  bool flatten = false;      // containers treat this node's children as their own
  bool cell_flush = false;   // list cell content without the cell's top/bottom insets
  bool full_width = false;   // a form control that takes the whole room its row gives it

  // Non-positive and non-finite weights count as 1.
  double effective_weight() const {
    return weight > 0 && std::isfinite(weight) ? weight : 1.0;
  }
  bool grows_along(bool horizontal) const { return horizontal ? grow_width : grow_height; }
};

}  // namespace qiv_core::layout
