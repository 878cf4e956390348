/*
 * Decides whether a dragged sidebar row may land at a given place and which move should follow;
 * the rows themselves are only read. display_drop turns a gap between displayed rows into a
 * section header and an optional row to land before, and drop_at checks that pair and builds the
 * move. A refusal is an error string, while a success holding an empty optional means the drop
 * changes nothing. sidebar_reorder stands apart: it takes two row indexes and reports the move
 * through a callback.
 */
#include "qiv_core/list/regroup.hpp"

#include <algorithm>

namespace qiv_core::list {

namespace m = regroup_messages;
using Refusal = std::unexpected<std::string>;

std::expected<std::size_t, std::string> sidebar_reorder(
    const std::vector<SidebarRow>& rows, std::size_t a, std::size_t b,
    const std::function<void(const std::string&, const std::string&)>& move) {
  if (a >= rows.size() || rows[a].header || rows[a].fixed || b >= rows.size()) return Refusal(std::string(m::kReorderFixed));
  // Checks the whole span in either direction, so a row can't cross a header or a fixed row: from
  // 4 to 1 it tests rows 1 to 4.
  for (std::size_t i = std::min(a, b); i <= std::max(a, b); ++i)
    if (rows[i].header || rows[i].fixed) return Refusal(std::string(m::kReorderInTheWay));
  // Equal keys, as when a equals b, skip the callback but still succeed.
  if (rows[a].key != rows[b].key && move) move(rows[a].key, rows[b].key);
  return b;
}

std::expected<std::optional<RegroupMove>, std::string> RegroupRows::display_drop(const std::vector<SidebarRow>& rows,
                                                                                 std::size_t dragged, std::size_t drop) {
  if (dragged >= rows.size() || rows[dragged].header) return Refusal(std::string(m::kNotARow));
  if (drop > rows.size()) return Refusal(std::string(m::kTargetOut));
  // Where the row lands once it is taken out: rows after it move up by one.
  std::vector<std::size_t> order;  // display indexes without the dragged row
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (i != dragged) order.push_back(i);
  // drop is a gap counted with the dragged row still in place. With 5 rows, dragged 1 and drop 4,
  // at is 3 in {0, 2, 3, 4}, so the row lands before row 4; drops 1 and 2 both give its present
  // place.
  const std::size_t at = std::min(drop > dragged ? drop - 1 : drop, order.size());
  std::optional<std::size_t> header;
  for (std::size_t k = at; k-- > 0;)
    if (rows[order[k]].header) {
      header = order[k];
      break;
    }
  if (!header) return Refusal(std::string(m::kNoSectionAbove));
  std::optional<std::size_t> before;
  // Landing on the next header or past the last row leaves before empty, which means the end of
  // the section.
  if (at < order.size() && !rows[order[at]].header) before = order[at];
  return drop_at(rows, dragged, *header, before);
}

std::expected<std::optional<RegroupMove>, std::string> RegroupRows::drop_at(const std::vector<SidebarRow>& rows,
                                                                            std::size_t dragged,
                                                                            std::size_t section_header,
                                                                            std::optional<std::size_t> before) {
  if (dragged >= rows.size() || rows[dragged].header || rows[dragged].fixed) return Refusal(std::string(m::kRowFixed));
  if (section_header >= rows.size() || !rows[section_header].header) return Refusal(std::string(m::kNoSectionStarts));
  // The target section: the rows after its header up to the next header.
  std::size_t end = section_header + 1;
  while (end < rows.size() && !rows[end].header) ++end;
  if (before && (*before <= section_header || *before >= end || *before == dragged))
    return Refusal(std::string(m::kBeforeElsewhere));
  // One fixed row closes its whole section to drops, wherever in it the row would land.
  for (std::size_t i = section_header + 1; i < end; ++i)
    if (rows[i].fixed) return Refusal(std::string(m::kFixedHolds));
  const SidebarRow& row = rows[dragged];
  const bool same_section = dragged > section_header && dragged < end;
  if (same_section) {
    // A sorted row may still leave for another section; only a new place within its own is
    // refused.
    if (row.sorted) return Refusal(std::string(m::kSortedOrder));
    const bool before_successor = before && *before == dragged + 1;
    const bool stays_last = !before && dragged + 1 == end;
    // With a header at 0 and rows 1 to 3, row 1 before row 2, or row 3 with no before, is already
    // in place.
    if (before_successor || stays_last) return std::optional<RegroupMove>{};
  }
  RegroupMove move;
  move.key = row.key;
  move.section = rows[section_header].section;
  if (before) move.before = rows[*before].key;
  return std::optional<RegroupMove>(std::move(move));
}

}  // namespace qiv_core::list
