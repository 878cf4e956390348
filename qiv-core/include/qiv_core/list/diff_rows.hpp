#pragma once
// The row diff: the splice that turns one token sequence into another, or "reload".
//
// Identical lists give no operations; an empty side, a repeated token, no surviving row or
// more than kMaxSpliceOps operations reload. Otherwise: deletions first, in descending old
// positions; then, walking the new positions from the last, rows outside a longest
// increasing subsequence of the survivors move before their successor and new rows are
// inserted there. Rows of the subsequence never move. A common prefix and suffix are
// skipped first (they always belong to the subsequence), so one change costs a scan.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "qiv_spec/list_patches.hpp"

namespace qiv_core::list {

using qiv_spec::props::RowDelta;

inline constexpr std::size_t kMaxSpliceOps = 512;

struct RowDiff {
  bool reload = false;
  std::vector<RowDelta> ops;
  bool operator==(const RowDiff&) const = default;
};

// `old_unique`: the caller vouches that `old_tokens` holds no token twice (the previous new
// list of a diff that did not reload), which spares a pass over the rows both lists share.
RowDiff diff_rows(std::span<const std::uint64_t> old_tokens, std::span<const std::uint64_t> new_tokens,
                  bool old_unique = false);

// The rows whose token an earlier row has, ascending (a flat index: fast for long lists).
std::vector<std::size_t> repeated_rows(std::span<const std::uint64_t> tokens);

// Applies a splice to a token sequence in order (inserts bring their tokens); false when a
// delta does not fit, leaving `tokens` as far as it got.
bool apply_deltas(std::vector<std::uint64_t>& tokens, std::span<const RowDelta> deltas);

}  // namespace qiv_core::list
