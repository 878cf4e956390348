#pragma once

#include <span>
#include <vector>

#include "qiv_core/layout/flex.hpp"
#include "qiv_core/layout/layout_ops.hpp"

namespace qiv_core::layout {

// A child after flattening, with its flex record read once.
struct FlatChild {
  RNode node;
  Flex flex;
};

// Per-level buffer for layouts that only need the flattened children.
struct FlatScratch {
  std::vector<FlatChild> flat;
};

// Appends the children to `out`, replacing every child whose flatten flag is set by its
// own children, recursively.
void flatten_children(LayoutOps& ops, std::span<const RNode> children, std::vector<FlatChild>& out);
// The same into a scratch buffer, replacing what it held.
inline void flatten_children(LayoutOps& ops, std::span<const RNode> children, FlatScratch& into) {
  into.flat.clear();
  flatten_children(ops, children, into.flat);
}

// The first child, or none.
inline const RNode* first_child(std::span<const RNode> children) {
  return children.empty() ? nullptr : &children.front();
}

}  // namespace qiv_core::layout
