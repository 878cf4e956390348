/*
 * Expands flagged children depth first, so the output keeps document order and a flagged child
 * without children adds nothing.
 */
#include "children.hpp"

namespace qiv_core::layout {

void flatten_children(LayoutOps& ops, std::span<const RNode> children, std::vector<FlatChild>& out) {
  for (RNode child : children) {
    const Flex flex = ops.flex_of(child);
    if (flex.flatten) {
      flatten_children(ops, ops.children_of(child), out);
    } else {
      out.push_back({child, flex});
    }
  }
}

}  // namespace qiv_core::layout
