// What automation may do to a list: reorder, delete and swipe, each refused with a text.
#include <algorithm>
#include <unordered_map>

#include "qiv_core/tree/access.hpp"
#include "state.hpp"

namespace qiv_core::list {

using Error = std::unexpected<std::string>;

namespace detail {
// Entries here take precedence over the list's own driver in list_try_reorder. The table is per
// thread.
std::unordered_map<RNode, ScriptedReorder>& scripted_reorders() {
  thread_local std::unordered_map<RNode, ScriptedReorder> table;
  return table;
}
}  // namespace detail

// Returns the row's final position, which may differ from the requested one because the driver's
// guard can redirect the move.
std::expected<std::size_t, std::string> list_try_reorder(RNode node, std::size_t from, std::size_t to) {
  if (auto it = detail::scripted_reorders().find(node); it != detail::scripted_reorders().end()) {
    // Copied so that the callable survives if it replaces or removes its own table entry while
    // running.
    ScriptedReorder reorder = it->second;
    return reorder(from, to);
  }
  auto st = detail::find_list(node);
  if (!st) return Error(std::string(messages::kNoList));
  if (!st->driver->moves) return Error(std::string(messages::kNotReorderable));
  const std::size_t n = st->count();
  if (from >= n || to >= n) return Error(std::string(messages::kOutOfBounds));
  std::size_t dest = to;
  std::optional<std::pair<std::size_t, std::size_t>> section;  // data rows of from's section
  if (st->map && st->map->has_sections()) {
    auto span = st->map->span(from);
    auto dto = st->map->display_of(to);
    if (span && dto) {
      // Clamps in display positions, then subtracts the offset to get a data row. With a span of 5
      // to 8 and offset 2, a target displayed at 10 becomes 8 and then row 6. The guard thus sees
      // a row inside the section, though the original target is still checked afterwards.
      dest = std::clamp(*dto, span->first, span->last) - span->offset;
      section = std::pair{span->first - span->offset, span->last - span->offset};
    }
  }
  const std::int64_t guarded = st->driver->moves->guard(from, dest);
  if (guarded < 0) return Error(std::string(messages::kReorderDenied));
  // The guard may answer past the end. Subtracting is fine because from < n rules out an empty
  // list.
  const std::size_t final_to = std::min(static_cast<std::size_t>(guarded), n - 1);
  // Asked for another section, or guarded into one: a row keeps its section.
  if (section && (final_to < section->first || final_to > section->second || to < section->first ||
                  to > section->second))
    return Error(std::string(messages::kLeavesSection));
  // A move onto itself is not applied, yet it still reloads and counts as success.
  if (from != final_to) st->driver->moves->apply(from, final_to);
  list_reload(node);
  return final_to;
}

// All checks come before apply, so a refusal leaves the data untouched. The reload follows so that
// the list picks up the missing row.
std::expected<void, std::string> list_try_delete(RNode node, std::size_t row) {
  auto st = detail::find_list(node);
  if (!st) return Error(std::string(messages::kNoList));
  if (!st->driver->deletes) return Error(std::string(messages::kNotDeletable));
  if (row >= st->count()) return Error(std::string(messages::kOutOfBounds));
  if (!st->driver->deletes->guard(row)) return Error(std::string(messages::kDeleteDenied));
  st->driver->deletes->apply(row);
  list_reload(node);
  return {};
}

std::expected<std::string, std::string> list_try_swipe(RNode node, std::size_t row, qiv_spec::SwipeEdge edge,
                                                       std::size_t action, std::optional<std::string> expected) {
  auto st = detail::find_list(node);
  if (!st) return Error(std::string(messages::kNoList));
  if (!st->driver->swipe) return Error(std::string(messages::kNoSwipe));
  if (row >= st->count()) return Error(std::string(messages::kOutOfBounds));
  // The offer is asked for afresh, so the index refers to the actions available now. An expected
  // title catches the case where another action has taken that place.
  auto offer = st->driver->swipe->offer(row, edge);
  if (action >= offer.size()) return Error(std::string(messages::kNoSuchAction));
  const std::string& title = offer[action].title;
  if (expected && *expected != title)
    return Error(std::string(messages::kSwipeTitlePrefix) + "\"" + title + "\", not \"" + *expected + "\"");
  st->driver->swipe->apply(row, edge, action);
  return title;
}

// An empty callable removes the script, and the list's own driver handles reorders again.
void set_scripted_reorder(RNode node, ScriptedReorder reorder) {
  install_list_hooks();
  if (reorder)
    detail::scripted_reorders()[node] = std::move(reorder);
  else
    detail::scripted_reorders().erase(node);
}

}  // namespace qiv_core::list
