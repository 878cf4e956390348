/*
 * Replays only the row count through the deltas, since each position refers to the list as the
 * earlier deltas left it.
 */
#include "qiv_spec/list_patches.hpp"

namespace qiv_spec::props {

bool splice_fits(const std::vector<RowDelta>& deltas, std::size_t count, std::size_t expected) {
  for (const RowDelta& d : deltas) {
    switch (d.kind) {
      case RowDelta::Kind::Insert:
        // Inserting at the end is allowed: with 2 rows, at 2 fits.
        if (d.at > count) return false;
        ++count;
        break;
      case RowDelta::Kind::Delete:
        if (d.at >= count) return false;
        --count;
        break;
      case RowDelta::Kind::Move:
        if (d.at >= count || d.to >= count) return false;
        break;
    }
  }
  return count == expected;
}

}  // namespace qiv_spec::props
