// The tree's list and outline operations: the steps inside tree operations that the list
// module's functions and the list sources call.
#include <algorithm>

#include "qiv_core/tree/tree_ops.hpp"
#include "state.hpp"

namespace qiv_core {

using list::detail::find_list;
using list::detail::find_tree;
namespace sp = qiv_spec::props;

namespace list::detail {
qiv_spec::ListSource make_source(const std::shared_ptr<ListState>& st);
qiv_spec::TreeSource make_tree_source(const std::shared_ptr<TreeState>& st);
}  // namespace list::detail

// Does nothing for a null driver or a node that is gone. The source is attached last, once the
// section map, the display tokens and the cell width are in the state it is made from.
void TreeOps::install_list(RNode node, std::shared_ptr<list::ListDriver> driver) {
  if (!driver || !node_exists(node)) return;
  auto st = list::detail::add_list(node, std::move(driver));
  const list::ListDriver& d = *st->driver;
  if (d.has_display_layout()) {
    // The state owns the map and the map keeps the counting closure, so a strong pointer here
    // would form a cycle and neither would ever be freed. Once the state is gone the closure
    // reports 0 rows.
    std::weak_ptr<list::detail::ListState> w = st;
    std::optional<list::SectionKeyFn> keys;
    if (d.sections) keys = d.sections->key_of;
    st->map = std::make_shared<list::SectionMap>(
        [w] {
          auto s = w.lock();
          return s ? s->count() : std::size_t{0};
        },
        std::move(keys), d.supplements.flags());
    list::register_sections(node, st->map);
  }
  st->check_unique();
  if (st->map) st->display_tokens = st->all_display_tokens();
  // The width is seeded only if the node already has a frame; list_layout_cell refreshes it later.
  if (auto frame = node_frame(node)) st->cells.width = frame->size.width;
  attach_list_source(node, list::detail::make_source(st));
}

// A default step comes back when the node has no list or the cell handle is null, so callers must
// accept an empty result.
list::CellStep TreeOps::list_prepare_cell(RNode node, qiv_spec::RawCell cell, std::uint64_t token,
                                          list::CellClass cls) {
  auto st = find_list(node);
  if (!st || !cell) return {};
  return st->cells.prepare(*this, cell, token, cls, st->driver->owner);
}

// The cell is owned from here on. If the list went away between prepare and store, its scope still
// has to be disposed, so it is handed to dispose_later instead of being dropped.
void TreeOps::list_store_cell(RNode node, std::uint64_t token, list::BoundCell cell) {
  if (auto st = find_list(node)) st->cells.store(*this, token, std::move(cell));
  else list::detail::dispose_later(cell.scope);
}

qiv_geometry::Size TreeOps::list_layout_cell(RNode node, std::uint64_t token) {
  auto st = find_list(node);
  if (!st) return {};
  // A frame of zero width does not overwrite the last usable width, so cells keep their earlier
  // measure until the list has a real size.
  if (auto frame = node_frame(node); frame && frame->size.width > 0) st->cells.width = frame->size.width;
  return st->cells.layout(*this, token);
}

// Measures at the caller's width and leaves the remembered list width as it is.
qiv_geometry::Size TreeOps::list_layout_cell_width(RNode node, std::uint64_t token, double width) {
  auto st = find_list(node);
  return st ? st->cells.layout(*this, token, width) : qiv_geometry::Size{};
}

std::optional<double> TreeOps::list_cell_height(RNode node, std::uint64_t token) const {
  auto st = find_list(node);
  return st ? st->cells.height(token) : std::nullopt;
}

std::vector<std::uint64_t> TreeOps::list_cell_keys(RNode node) const {
  auto st = find_list(node);
  return st ? st->cells.keys() : std::vector<std::uint64_t>{};
}

void TreeOps::list_recycle_cell(RNode node, qiv_spec::RawCell cell) {
  if (auto st = find_list(node)) st->cells.recycle(*this, cell);
}

void TreeOps::list_release_cell(RNode node, qiv_spec::RawCell cell) {
  if (auto st = find_list(node)) st->cells.release(*this, cell);
}

void TreeOps::list_pin_cell(RNode node, std::uint64_t token, bool pinned) {
  if (auto st = find_list(node)) st->cells.pin(*this, token, pinned);
}

void TreeOps::list_reload(RNode node) {
  if (!find_list(node)) return;
  sp::ListPatch p;
  p.reload = true;
  patch(node, qiv_spec::Props::of(std::move(p)), false);
}

// Takes positions counted in data rows and shifts them past the rows shown before the data. With a
// lead of 2, an insert at 0 becomes 2 and a move from 0 to 3 becomes 2 to 5. Without a map the
// lead is 0 and both countings agree.
void TreeOps::list_splice(RNode node, std::vector<sp::RowDelta> data_deltas) {
  auto st = find_list(node);
  if (!st) return;
  const std::size_t lead = st->map ? st->map->lead() : 0;
  for (auto& d : data_deltas) {
    d.at += lead;
    // The target is shifted for moves alone, the one kind handled here as having a second
    // position.
    if (d.kind == sp::RowDelta::Kind::Move) d.to += lead;
  }
  list_splice_rows(node, std::move(data_deltas));
}

// Positions must already be display rows; callers holding data rows go through list_splice.
void TreeOps::list_splice_rows(RNode node, std::vector<sp::RowDelta> display_deltas) {
  auto st = find_list(node);
  if (!st || display_deltas.empty()) return;
  // Large splices are cheaper shown at once than animated.
  sp::ListPatch p;
  // 64 deltas still animate and 65 do not. The size has to be read before the next line moves the
  // vector away.
  p.animated = display_deltas.size() <= 64;
  p.splice = std::move(display_deltas);
  patch(node, qiv_spec::Props::of(std::move(p)), false);
  // A list that has just become empty shows its placeholder.
  if (st->map && st->map->flags().empty && st->count() == 0)
    if (auto row = st->map->supplement_row(list::Supplement::Empty))
      list_scroll(node, *row, qiv_spec::ScrollAlign::Top, false);
}

std::vector<list::LiveCell> TreeOps::list_live_cells(RNode node) const {
  auto st = find_list(node);
  return st ? st->cells.live_cells() : std::vector<list::LiveCell>{};
}

// Takes data rows and sends display rows; a row with no display position is left out. An empty
// result is still sent, which clears the selection.
void TreeOps::list_set_selected(RNode node, const std::vector<std::size_t>& rows) {
  auto st = find_list(node);
  if (!st) return;
  std::vector<std::size_t> shown;
  for (std::size_t r : rows)
    if (auto d = st->display_of(r)) shown.push_back(*d);
  // std::unique removes only adjacent equals, so the sort must come first. If rows 4 and 1 show at
  // 5 and 2, the input 4, 1, 4 is sent as 2, 5.
  std::sort(shown.begin(), shown.end());
  shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
  sp::ListPatch p;
  p.selected = std::move(shown);
  patch(node, qiv_spec::Props::of(std::move(p)), false);
}

void TreeOps::list_set_editing(RNode node, bool editing) {
  auto st = find_list(node);
  // An unchanged mode sends no patch.
  if (!st || st->editing == editing) return;
  st->editing = editing;
  sp::ListPatch p;
  p.editing = editing;
  patch(node, qiv_spec::Props::of(std::move(p)), false);
}

std::shared_ptr<list::ListDriver> TreeOps::list_driver(RNode node) const {
  auto st = find_list(node);
  return st ? st->driver : nullptr;
}

}  // namespace qiv_core
