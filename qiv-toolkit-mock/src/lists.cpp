// The mock's lists and outlines: a hand-moved viewport, cells made and bound as rows come
// into view, recycled as they leave, splices checked like a native view checks them.
#include <algorithm>
#include <unordered_set>

#include "qiv_toolkit_mock/mock.hpp"

namespace qiv_toolkit_mock {

namespace sp = qiv_spec::props;

// Creates an empty state on first use. The key is the node and not the view, so the state carries
// over when rebuild swaps the view.
MockList& Mock::list_of(const Handle& view) { return lists_[view->node.raw()]; }

// Reuses the cell recycled last before making a new one; only new cells raise made_cells and reach
// the log. The list's vectors own the cell, while all_views_ keeps a weak entry through which
// adopt finds it.
ViewPtr Mock::make_cell(MockList& list) {
  if (!list.free_cells.empty()) {
    ViewPtr cell = std::move(list.free_cells.back());
    list.free_cells.pop_back();
    return cell;
  }
  auto cell = std::make_shared<MockView>();
  cell->serial = next_serial_++;
  cell->kind = "qiv.list_cell";
  all_views_.push_back(cell);
  ++list.made_cells;
  record("make_cell", cell);
  return cell;
}

// Lists the visible tokens depth first with an explicit stack. Children go on in reverse so the
// first is popped first: roots 1 and 2, with 1 expanded to 3 and 4, give 1, 3, 4, 2.
std::vector<std::uint64_t> Mock::outline_rows(MockView& view, MockList& list) {
  std::vector<std::uint64_t> rows;
  if (!view.tree || !view.tree->children) return rows;
  std::unordered_set<std::uint64_t> seen;
  std::vector<std::uint64_t> stack;
  auto push = [&](std::optional<std::uint64_t> parent) {
    auto kids = view.tree->children(parent);
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
  };
  push(std::nullopt);
  while (!stack.empty()) {
    std::uint64_t t = stack.back();
    stack.pop_back();
    // A token reported twice keeps its first place, and a source whose children form a cycle still
    // comes to an end.
    if (!seen.insert(t).second) continue;
    rows.push_back(t);
    if (list.expanded.contains(t) && view.tree->expandable && view.tree->expandable(t)) push(t);
  }
  return rows;
}

// Makes the bound cells match the rows from first up to, but not including, first + count. Cells
// that leave are recycled before new rows are bound, so scrolling reuses them.
void Mock::sync_viewport(MockView& view, MockList& list) {
  const std::size_t end = list.first + list.count;
  if (list.outline) {
    if (!view.tree) return;
    list.rows = outline_rows(view, list);
    std::unordered_set<std::uint64_t> shown;
    for (std::size_t i = list.first; i < std::min(end, list.rows.size()); ++i) shown.insert(list.rows[i]);
    std::vector<ViewPtr> leaving;
    for (auto it = list.tree_bound.begin(); it != list.tree_bound.end();) {
      if (shown.contains(it->first)) {
        ++it;
        continue;
      }
      leaving.push_back(it->second);
      it = list.tree_bound.erase(it);
    }
    // The engine may patch this outline while it hears of a cell: nothing is held meanwhile.
    for (auto& cell : leaving) {
      list.free_cells.push_back(cell);
      if (view.tree->recycle) view.tree->recycle(cell.get());
    }
    for (std::size_t i = list.first; i < std::min(end, list.rows.size()); ++i) {
      const std::uint64_t t = list.rows[i];
      if (std::any_of(list.tree_bound.begin(), list.tree_bound.end(), [&](auto& b) { return b.first == t; })) continue;
      ViewPtr cell = make_cell(list);
      // Entered before the bind call, so a sync started from inside the callback finds the token
      // bound and makes no second cell for it.
      list.tree_bound.emplace_back(t, cell);
      if (view.tree->bind) view.tree->bind(t, cell.get());
    }
    return;
  }
  if (!view.list) return;
  const std::size_t rows = view.list->row_count ? view.list->row_count() : 0;
  std::vector<ViewPtr> leaving;
  for (auto it = list.bound.begin(); it != list.bound.end();) {
    // A row also leaves when the source has shrunk below it, even if the viewport still covers its
    // index.
    if (it->first >= list.first && it->first < end && it->first < rows) {
      ++it;
      continue;
    }
    leaving.push_back(it->second);
    it = list.bound.erase(it);
  }
  for (auto& cell : leaving) {
    list.free_cells.push_back(cell);
    if (view.list->recycle) view.list->recycle(cell.get());
  }
  for (std::size_t i = list.first; i < std::min(end, rows); ++i) {
    // Relies on bound being sorted by row; inserting at the position found keeps it so.
    auto at = std::lower_bound(list.bound.begin(), list.bound.end(), i, [](auto& b, std::size_t v) { return b.first < v; });
    if (at != list.bound.end() && at->first == i) continue;
    ViewPtr cell = make_cell(list);
    list.bound.insert(at, {i, cell});
    if (view.list->bind) view.list->bind(i, cell.get());
  }
}

// Hands back every bound cell, refreshes what is known of the source, then fills the viewport
// anew. The bound list is emptied before the recycle callbacks run.
void Mock::reload_list(MockView& view, MockList& list) {
  ++list.reloads;
  if (list.outline) {
    auto old = std::move(list.tree_bound);
    list.tree_bound.clear();
    for (auto& [t, cell] : old) {
      list.free_cells.push_back(cell);
      if (view.tree && view.tree->recycle) view.tree->recycle(cell.get());
    }
    if (view.tree && view.tree->expanded && view.tree->children) {
      // Rows the source says are expanded start expanded.
      std::vector<std::optional<std::uint64_t>> todo{std::nullopt};
      std::unordered_set<std::uint64_t> seen;
      // Descends only below rows the source calls expanded. Tokens are added to the set, so rows
      // opened earlier stay open across a reload.
      while (!todo.empty()) {
        auto parent = todo.back();
        todo.pop_back();
        for (std::uint64_t t : view.tree->children(parent)) {
          if (!seen.insert(t).second) continue;
          if (view.tree->expanded(t)) {
            list.expanded.insert(t);
            todo.push_back(t);
          }
        }
      }
    }
  } else {
    auto old = std::move(list.bound);
    list.bound.clear();
    for (auto& [row, cell] : old) {
      list.free_cells.push_back(cell);
      if (view.list && view.list->recycle) view.list->recycle(cell.get());
    }
    // The row count that the next splice is checked against.
    list.known_rows = view.list && view.list->row_count ? view.list->row_count() : 0;
  }
  sync_viewport(view, list);
}

// Runs reload, then splice, then selection and editing, so the latter two refer to rows after the
// change.
void Mock::apply_list_patch(MockView& view, const sp::ListPatch& patch) {
  MockList& list = lists_[view.node.raw()];
  if (patch.reload) reload_list(view, list);
  if (patch.splice) {
    const std::size_t now = view.list && view.list->row_count ? view.list->row_count() : 0;
    // A splice that does not fit the old and new row counts is counted as refused and answered
    // with a full reload, which also resets known_rows.
    if (!sp::splice_fits(*patch.splice, list.known_rows, now)) {
      ++list.refused_splices;
      reload_list(view, list);
    } else {
      list.splices.push_back(*patch.splice);
      list.animated.push_back(patch.animated);
      // Bound rows follow their rows; a deleted row's cell is recycled.
      std::vector<ViewPtr> deleted;
      // Deltas apply in sequence, so an index refers to the rows as the previous delta left them.
      for (const auto& d : *patch.splice) {
        std::vector<std::pair<std::size_t, ViewPtr>> next;
        for (auto& [row, cell] : list.bound) {
          std::size_t r = row;
          switch (d.kind) {
            case sp::RowDelta::Kind::Insert: if (r >= d.at) ++r; break;
            case sp::RowDelta::Kind::Delete:
              if (r == d.at) {
                deleted.push_back(cell);
                continue;
              }
              if (r > d.at) --r;
              break;
            case sp::RowDelta::Kind::Move:
              if (r == d.at) {
                // The target index counts after the row is taken out. Moving 1 to 3 sends row 1 to
                // 3, 2 to 1 and 3 to 2, while 4 goes down to 3 and back up to 4.
                r = d.to;
              } else {
                if (r > d.at) --r;
                if (r >= d.to) ++r;
              }
              break;
          }
          next.emplace_back(r, cell);
        }
        // A move can break the row order that the binary search in sync_viewport needs.
        std::sort(next.begin(), next.end(), [](auto& a, auto& b) { return a.first < b.first; });
        list.bound = std::move(next);
      }
      list.known_rows = now;
      for (auto& cell : deleted) {
        list.free_cells.push_back(cell);
        if (view.list->recycle) view.list->recycle(cell.get());
      }
      sync_viewport(view, list);
    }
  }
  if (patch.selected) list.selected = patch.selected;
  if (patch.editing) list.editing = patch.editing;
}

// Collapses come after expands, so a token in both lists ends collapsed. With reload set, rows the
// source reports as expanded are opened again afterwards.
void Mock::apply_tree_patch(MockView& view, const sp::TreePatch& patch) {
  MockList& list = lists_[view.node.raw()];
  for (std::uint64_t t : patch.expand) {
    list.expanded.insert(t);
    list.expand_log.push_back(t);
  }
  for (std::uint64_t t : patch.collapse) {
    list.expanded.erase(t);
    list.collapse_log.push_back(t);
  }
  if (patch.reveal) list.revealed = patch.reveal;
  if (patch.selected) list.tree_selected = patch.selected;
  if (patch.reload) reload_list(view, list);
  else sync_viewport(view, list);
}

// Scrolls by hand: the range is stored and used by later syncs too. Does nothing for a node
// without a live view.
void Mock::show_rows(qiv_spec::NodeId node, std::size_t first, std::size_t count) {
  MockView* view = this->view(node);
  if (!view) return;
  MockList& list = lists_[node.raw()];
  list.first = first;
  list.count = count;
  sync_viewport(*view, list);
}

// Looks up without creating, so asking about a node that has no list leaves the table unchanged.
const MockList* Mock::list_state(qiv_spec::NodeId node) const {
  auto it = lists_.find(node.raw());
  return it == lists_.end() ? nullptr : &it->second;
}

// Null when the row has no bound cell, as for rows outside the viewport.
MockView* Mock::row_cell(qiv_spec::NodeId node, std::size_t row) const {
  const MockList* list = list_state(node);
  if (!list) return nullptr;
  for (const auto& [r, cell] : list->bound)
    if (r == row) return cell.get();
  return nullptr;
}

MockView* Mock::tree_cell(qiv_spec::NodeId node, std::uint64_t token) const {
  const MockList* list = list_state(node);
  if (!list) return nullptr;
  for (const auto& [t, cell] : list->tree_bound)
    if (t == token) return cell.get();
  return nullptr;
}

// Plays a native view destroying a cell: it is dropped instead of joining free_cells, and the
// source hears release instead of recycle. If the row is still in view, the next sync binds
// another cell to it.
void Mock::destroy_row_cell(qiv_spec::NodeId node, std::size_t row) {
  MockView* view = this->view(node);
  auto it = lists_.find(node.raw());
  if (!view || it == lists_.end()) return;
  auto& bound = it->second.bound;
  for (auto b = bound.begin(); b != bound.end(); ++b) {
    if (b->first != row) continue;
    ViewPtr cell = b->second;
    bound.erase(b);
    if (view->list && view->list->release) view->list->release(cell.get());
    return;
  }
}

// Plays a user's click on the disclosure control. The rows are synced before the event goes out,
// so the sink sees the outline already changed; expand_log and collapse_log hold patches only.
void Mock::toggle_row(qiv_spec::NodeId node, std::uint64_t token, bool expanded) {
  MockView* view = this->view(node);
  if (!view) return;
  MockList& list = lists_[node.raw()];
  if (expanded) list.expanded.insert(token);
  else list.expanded.erase(token);
  sync_viewport(*view, list);
  emit(node, qiv_spec::ev::TreeDisclosure{token, expanded});
}

}  // namespace qiv_toolkit_mock
