#pragma once
// The minimal edit from one toolbar list to another, items matched by id.

#include <vector>

#include "qiv_spec/toolbar.hpp"

namespace qiv_core::toolbar {

struct ToolbarDiff {
  // Removes (old order), then inserts and moves right to left, then replacements; applied in
  // order to the old list they give the new one.
  std::vector<qiv_spec::ToolbarOp> ops;
  std::vector<qiv_spec::ToolbarPatch> patches;  // applied after ops
  bool empty() const { return ops.empty() && patches.empty(); }
};

// Ids must be unique in each list. Items kept in the longest increasing subsequence of their
// old positions never move; a matched item whose kind, icon, placement, action, menu or
// segments changed is replaced; other field changes are patches.
ToolbarDiff diff_toolbar(const std::vector<qiv_spec::ToolbarItem>& before,
                         const std::vector<qiv_spec::ToolbarItem>& after);

// The changes that make `before` read as `after`, when patches can say them all.
std::optional<std::vector<qiv_spec::ToolbarChange>> changes_between(const qiv_spec::ToolbarItem& before,
                                                                   const qiv_spec::ToolbarItem& after);

}  // namespace qiv_core::toolbar
