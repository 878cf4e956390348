// Lists: install, the list source, binding rows, sync, reload, splices, scrolling and
// selection. Sections: binding · the source · module functions.
#include "qiv_core/list/list.hpp"

#include <algorithm>

#include "qiv_core/layout/wrapper_layouts.hpp"
#include "qiv_core/list/key_token.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_reactive/runtime.hpp"
#include "qiv_reactive/scope.hpp"
#include "state.hpp"

namespace qiv_core::list {

using detail::ListState;

namespace {

// Data rows share one class and so do headers, while each supplement carries its payload, which
// keeps a footer's class apart from a header's.
CellClass class_of(const DisplayRow& row) {
  switch (row.kind) {
    case DisplayKind::Data: return {CellKind::Data, 0};
    case DisplayKind::Header: return {CellKind::Header, 0};
    case DisplayKind::Supplement: return {CellKind::Supplement, static_cast<std::uint8_t>(row.payload)};
  }
  return {};
}

// ---- binding

BuiltRow build_content(ListState& st, const DisplayRow& row, RNode cell, qiv_reactive::Scope scope) {
  const ListDriver& d = *st.driver;
  // The builder runs inside the scope made by bind_row, whose key is stored with the cell. A
  // missing builder breaks out of the switch to the empty content at the end.
  return qiv_reactive::untrack([&] {
    return scope.enter([&]() -> BuiltRow {
      BuildCx cx(cell);
      const auto index = static_cast<std::size_t>(row.payload);
      switch (row.kind) {
        case DisplayKind::Data:
          // A row builder takes precedence over the connection when the driver has both.
          if (d.row_builder) return d.row_builder(cx, index);
          if (d.conn) return d.conn->slot_at(index, cx);
          break;
        case DisplayKind::Header:
          if (d.sections && d.sections->header) return d.sections->header(cx, index);
          break;
        case DisplayKind::Supplement: {
          const auto& s = d.supplements;
          switch (static_cast<Supplement>(row.payload)) {
            case Supplement::Header: if (s.header) return s.header(cx); break;
            case Supplement::Empty: if (s.empty) return s.empty(cx); break;
            case Supplement::Footer: if (s.footer) return s.footer(cx); break;
            case Supplement::TopSpacer:
              return {cx.layout_only(std::make_shared<layout::FrameLayout>(std::nullopt, s.top_spacer)), nullptr};
            case Supplement::BottomSpacer:
              return {cx.layout_only(std::make_shared<layout::FrameLayout>(std::nullopt, s.bottom_spacer)), nullptr};
          }
          break;
        }
      }
      // Nothing to show: an empty content keeps the cell's bookkeeping uniform.
      return {cx.layout_only(std::make_shared<layout::FrameLayout>(std::nullopt, 0.0)), nullptr};
    });
  });
}

// The display row a token is at now, starting the search at `hint`.
std::optional<std::size_t> find_display(const ListState& st, std::uint64_t token, std::size_t hint) {
  const std::size_t n = st.display_count();
  // The hint is right unless rows shifted since it was taken. Otherwise the scan costs one token
  // lookup per row.
  if (hint < n && st.display_token(hint) == token) return hint;
  for (std::size_t i = 0; i < n; ++i)
    if (st.display_token(i) == token) return i;
  return std::nullopt;
}

// Fills a native cell with display row d. The tree is taken anew for each step and is free while a
// slot rebinds or a builder runs, so that code can use the tree itself. With `expected` set, d is
// only a hint and the token decides which row is bound.
void bind_row(const std::shared_ptr<ListState>& st, std::size_t d, qiv_spec::RawCell raw,
              std::optional<std::uint64_t> expected) {
  if (tree_borrowed()) {
    // Called from inside a tree operation (a native view binding while it applies a patch):
    // the row is bound when the operation returns, by its token.
    const std::uint64_t token = st->display_token(d);
    // The weak pointer lets the list go away while the bind waits, in which case the bind is
    // dropped.
    run_posted_or_defer([weak = std::weak_ptr<ListState>(st), d, raw, token] {
      if (auto s = weak.lock()) bind_row(s, d, raw, token);
    });
    return;
  }
  if (expected) {
    auto now = find_display(*st, *expected, d);
    // The row was removed while the bind waited, so there is nothing to put in the cell.
    if (!now) return;
    d = *now;
  }
  auto row = st->display_row(d);
  if (!row) return;
  const std::uint64_t token = st->display_token(d);
  const CellClass cls = class_of(*row);
  const RNode node = st->node;
  CellStep step = with_tree([&](TreeOps& t) { return t.list_prepare_cell(node, raw, token, cls); });
  const auto index = static_cast<std::size_t>(row->payload);
  if (step.kind == CellStep::Kind::None) return;
  if (step.kind == CellStep::Kind::Reuse) {
    // Content already built is only pointed at its new index. A supplement's payload is its kind
    // and not a row, so it is not rebound.
    if (step.slot && row->kind != DisplayKind::Supplement) step.slot->rebind(index);
    with_tree([&](TreeOps&) { st->cells.note_index(token, index); });
  } else {
    // The scope is a child of the owner the tree handed back, so the row's reactive state hangs
    // below that owner.
    auto scope = qiv_reactive::Scope::create_child(qiv_reactive::Scope::from_key(step.owner));
    BuiltRow built = build_content(*st, *row, step.cell, scope);
    BoundCell cell;
    cell.cell = step.cell;
    cell.content = built.content;
    cell.scope = scope.key();
    cell.slot = std::move(built.slot);
    cell.cls = cls;
    cell.index = index;
    // Stored only once the content is complete, because the builder had to run without holding the
    // tree.
    with_tree([&](TreeOps& t) { t.list_store_cell(node, token, std::move(cell)); });
  }
  // Pending reactive work, such as that from a rebind, runs before layout so that the cell is
  // measured with its current content.
  qiv_reactive::flush_sync();
  with_tree([&](TreeOps& t) { t.list_layout_cell(node, token); });
}

// Runs f at once when the tree is free, or else after the current tree operation. A deferred f is
// dropped if the list is gone by then.
template <class F>
void when_free(const std::shared_ptr<ListState>& st, F f) {
  if (!tree_borrowed()) return f(*st);
  run_posted_or_defer([weak = std::weak_ptr<ListState>(st), f = std::move(f)]() mutable {
    if (auto s = weak.lock()) f(*s);
  });
}

}  // namespace

namespace detail {

// ---- the source

qiv_spec::ListSource make_source(const std::shared_ptr<ListState>& st) {
  // The callbacks hold the state weakly, so the source does not keep a list alive, and after the
  // list is gone they answer with empty values or do nothing. Callbacks for moves, swipes, menus
  // and actions are set only if the driver has them now. Indexes from the native side are display
  // rows and are turned into data rows before they reach the driver.
  qiv_spec::ListSource s;
  std::weak_ptr<ListState> w = st;
  const RNode node = st->node;
  const ListDriver& d = *st->driver;
  s.row_count = [w] {
    auto st = w.lock();
    return st ? st->display_count() : std::size_t{0};
  };
  s.row_info = [w](std::size_t i) {
    qiv_spec::DisplayRowInfo info;
    auto st = w.lock();
    if (!st) return info;
    if (auto row = st->display_row(i)) info.kind = static_cast<std::uint8_t>(row->kind);
    info.token = st->display_token(i);
    return info;
  };
  s.bind = [w](std::size_t i, qiv_spec::RawCell raw) {
    if (auto st = w.lock()) bind_row(st, i, raw, std::nullopt);
  };
  // Answers the last height, also while the tree is borrowed.
  s.row_height = [w](std::size_t i, double) -> std::optional<double> {
    auto st = w.lock();
    return st ? st->cells.height(st->display_token(i)) : std::nullopt;
  };
  // Queued as an event and not handled here, so a native scroll callback does not run list
  // handlers from inside itself.
  s.viewport = [node](std::size_t first, std::size_t last, double to_end) {
    enqueue_event(to_node_id(node), qiv_spec::ev::ListViewportChanged{{first, last, 0, to_end}});
  };
  s.reached = [node](std::size_t first) {
    enqueue_event(to_node_id(node), qiv_spec::ev::ListViewportChanged{{first, first, 0, 0}});
  };
  if (d.moves) {
    // Answers the display row where the dragged row may land, or -1 to refuse. The driver's guard
    // works in data rows, and its answer is clamped before it is mapped back: with 10 rows an
    // answer of 12 becomes data row 9.
    s.move_guard = [w](std::size_t from, std::size_t to) -> std::int64_t {
      auto st = w.lock();
      if (!st || !st->driver->moves) return -1;
      auto f = st->data_of(from);
      const std::size_t n = st->count();
      if (!f || n == 0) return -1;
      // A position past the last data row asks for the last row.
      std::size_t t = std::min(st->data_of(to).value_or(n - 1), n - 1);
      std::int64_t g = st->driver->moves->guard(*f, t);
      if (g < 0) return -1;
      auto back = st->display_of(std::min(static_cast<std::size_t>(g), n - 1));
      return back ? static_cast<std::int64_t>(*back) : -1;
    };
    s.move_apply = [w](std::size_t from, std::size_t to) {
      auto st = w.lock();
      if (!st || !st->driver->moves) return;
      auto f = st->data_of(from), t = st->data_of(to);
      if (!f || !t || *f == *t) return;
      // The native view moved the row already: the tokens follow now, the data after.
      if (st->driver->conn) st->driver->conn->note_moved(*f, *t);
      // list_sync compares against display_tokens, so the snapshot is retaken before the data
      // changes. With the old snapshot, the next sync would emit a move that the view has already
      // made.
      if (st->map) {
        st->map->mark_dirty();
        st->display_tokens = st->all_display_tokens();
      }
      st->driver->moves->apply(*f, *t);
    };
  }
  if (d.swipe) {
    s.swipe_offer = [w](std::size_t row, std::uint8_t edge) {
      auto st = w.lock();
      std::vector<qiv_spec::SwipeActionSpec> none;
      if (!st || !st->driver->swipe) return none;
      auto r = st->data_of(row);
      // A row without a data index, such as a header or a supplement, offers no actions.
      return r ? st->driver->swipe->offer(*r, static_cast<qiv_spec::SwipeEdge>(edge)) : none;
    };
    s.swipe_apply = [w](std::size_t row, std::uint8_t edge, std::size_t action) {
      auto st = w.lock();
      if (!st || !st->driver->swipe) return;
      if (auto r = st->data_of(row)) st->driver->swipe->apply(*r, static_cast<qiv_spec::SwipeEdge>(edge), action);
    };
  }
  if (d.row_menu) {
    s.row_menu = [w](std::size_t row) {
      auto st = w.lock();
      std::vector<qiv_spec::MenuItem> none;
      if (!st || !st->driver->row_menu) return none;
      auto r = st->data_of(row);
      return r ? st->driver->row_menu(*r) : none;
    };
  }
  if (d.row_action) {
    s.row_action = [w](std::size_t row, std::uint64_t action) {
      auto st = w.lock();
      if (!st || !st->driver->row_action) return;
      if (auto r = st->data_of(row)) st->driver->row_action(*r, action);
    };
  }
  // The view may let go of cells in the middle of a tree operation, so recycling and releasing
  // both wait until the tree is free.
  s.recycle = [w](qiv_spec::RawCell raw) {
    if (auto st = w.lock())
      when_free(st, [raw](ListState& s) { with_tree([&](TreeOps& t) { t.list_recycle_cell(s.node, raw); }); });
  };
  s.release = [w](qiv_spec::RawCell raw) {
    if (auto st = w.lock())
      when_free(st, [raw](ListState& s) { with_tree([&](TreeOps& t) { t.list_release_cell(s.node, raw); }); });
  };
  // These are copied once, when the source is made, unlike the row count and heights, which are
  // read from the state on each call.
  s.selectable = d.selectable;
  s.multiple_selection = d.multiple_selection;
  s.variable_heights = true;
  s.has_display_layout = st->map != nullptr;
  return s;
}

}  // namespace detail

// ---- module functions

void install_list(RNode node, std::shared_ptr<ListDriver> driver) {
  // Installing the hooks again does nothing, so every list can ask for them. They come first so
  // that the tree already knows how to handle cells when the list goes in.
  install_list_hooks();
  with_tree([&](TreeOps& t) { t.install_list(node, std::move(driver)); });
}

std::shared_ptr<ListDriver> list_driver(RNode node) {
  auto st = detail::find_list(node);
  return st ? st->driver : nullptr;
}

namespace {

// The new index of a live row's token, looked up first where it was and where a shift by the
// change in length puts it.
std::optional<std::size_t> find_row(std::span<const std::uint64_t> tokens, std::uint64_t token, std::size_t was,
                                    std::ptrdiff_t shift) {
  const std::size_t n = tokens.size();
  auto at = [&](std::ptrdiff_t i) { return i >= 0 && static_cast<std::size_t>(i) < n && tokens[static_cast<std::size_t>(i)] == token; };
  const auto w = static_cast<std::ptrdiff_t>(was);
  // After one row is inserted at the top, a cell that was at 5 is found at 5 + 1 on the second
  // try. The arithmetic is signed so that a guess below zero is rejected by `at` and does not wrap
  // round.
  for (std::ptrdiff_t c : {w, w + shift, w - 1, w + 1})
    if (at(c)) return static_cast<std::size_t>(c);
  for (std::size_t i = 0; i < n; ++i)
    if (tokens[i] == token) return i;
  return std::nullopt;
}

// Tells live data and header cells which row they show after rows have shifted, matching them by
// token. It works on a list of cells taken beforehand, so the tree is free while the slots rebind,
// and then notes the new indexes together.
void refresh(const std::shared_ptr<ListState>& st, std::ptrdiff_t shift) {
  const RNode node = st->node;
  auto live = with_tree([&](TreeOps& t) { return t.list_live_cells(node); });
  if (live.empty()) return;
  std::vector<std::uint64_t> display;
  std::vector<std::uint64_t> rows;
  std::span<const std::uint64_t> tokens;
  // With a map, the kept display tokens are copied. Without one, the connection's tokens are used
  // directly, unless rows sharing a key have tokens in own_tokens, in which case the full list has
  // to be worked out.
  if (st->map) {
    display = st->display_tokens;
    tokens = display;
  } else if (st->driver->conn && st->own_tokens.empty()) {
    tokens = st->driver->conn->tokens_now();
  } else {
    rows = st->all_display_tokens();
    tokens = rows;
  }
  std::vector<std::pair<std::uint64_t, std::size_t>> moved;
  for (const LiveCell& cell : live) {
    if (cell.cls.kind == CellKind::Supplement || !cell.slot) continue;
    std::size_t was = cell.index;
    // A cell remembers a data index while the tokens are in display order. A header remembers its
    // section's first data row, which sits one past the header, so find_row's guess at w - 1
    // reaches it.
    if (st->map) was = st->display_of(cell.index).value_or(cell.index);
    auto now = find_row(tokens, cell.token, was, shift);
    // The token is gone from the list, so the cell keeps its old index.
    if (!now) continue;
    auto row = st->display_row(*now);
    if (!row) continue;
    const auto index = static_cast<std::size_t>(row->payload);
    cell.slot->rebind(index);
    moved.emplace_back(cell.token, index);
  }
  with_tree([&](TreeOps&) {
    for (auto [token, index] : moved) st->cells.note_index(token, index);
  });
}

}  // namespace

// Brings the native view in line after the data changed: diffs the tokens, then splices or
// reloads, then rebinds the live cells. Even a result of Nothing has refreshed the live rows,
// since equal tokens may carry new data.
SyncResult list_sync(RNode node, std::span<const std::uint64_t> old_tokens, std::span<const std::uint64_t> new_tokens) {
  auto st = detail::find_list(node);
  if (!st) return SyncResult::Nothing;
  // Rows that shared a key got tokens of their own: those are worked out again by a reload.
  const bool had_repeats = !st->own_tokens.empty();
  st->own_tokens.clear();
  RowDiff diff;
  std::vector<std::uint64_t> new_display;
  if (st->map) {
    st->map->mark_dirty();
    new_display = st->all_display_tokens();
    // With a map the diff runs over display rows, so headers and supplements take part. The token
    // arguments then serve only for the change in length passed to refresh.
    diff = diff_rows(st->display_tokens, new_display, st->tokens_unique);
  } else {
    diff = diff_rows(old_tokens, new_tokens, st->tokens_unique);
  }
  if (diff.reload || had_repeats) {
    list_reload(node);
    // A backend may keep rows whose token stayed where it was: they see their new data.
    refresh(st, static_cast<std::ptrdiff_t>(new_tokens.size()) - static_cast<std::ptrdiff_t>(old_tokens.size()));
    return SyncResult::Reload;
  }
  // Lets the next diff_rows call skip its scan of the whole old list.
  st->tokens_unique = true;
  // Replaced before the splice and refresh, because refresh looks up its cells in display_tokens.
  if (st->map) st->display_tokens = std::move(new_display);
  if (!diff.ops.empty()) with_tree([&](TreeOps& t) { t.list_splice_rows(node, diff.ops); });
  refresh(st, static_cast<std::ptrdiff_t>(new_tokens.size()) - static_cast<std::ptrdiff_t>(old_tokens.size()));
  return diff.ops.empty() ? SyncResult::Nothing : SyncResult::Splice;
}

// Drops the solved layout, checks the tokens for repeats, retakes the snapshot and has the tree
// reload. Live cells are not rebound here, so list_sync calls refresh itself.
void list_reload(RNode node) {
  auto st = detail::find_list(node);
  if (!st) return;
  if (st->map) st->map->mark_dirty();
  st->check_unique();
  if (st->map) st->display_tokens = st->all_display_tokens();
  with_tree([&](TreeOps& t) { t.list_reload(node); });
}

// Applies deltas given in data rows, after the data itself has changed.
void list_splice(RNode node, std::vector<RowDelta> deltas) {
  auto st = detail::find_list(node);
  if (!st) return;
  // A change of data can add or remove section headers or the empty row, which no constant offset
  // can express, so these lists reload.
  if (st->map && (st->map->has_sections() || st->map->flags().empty)) return list_reload(node);
  if (st->map) {
    st->map->mark_dirty();
    st->display_tokens = st->all_display_tokens();
  }
  // With a top spacer and a header the lead is 2, so an insert at data row 3 becomes one at
  // display row 5.
  const std::size_t lead = st->map ? st->map->lead() : 0;
  for (auto& d : deltas) {
    d.at += lead;
    if (d.kind == RowDelta::Kind::Move) d.to += lead;
  }
  // The inserted rows' tokens: the data has changed already, so each insert's row is where
  // the whole splice puts it. Replayed on identities (old rows positive, inserts negative).
  const std::size_t final_count = st->display_count();
  // Undoes the deltas' effect on the count: a final count of 5 after one insert and two deletes
  // means 5 - 1 + 2 = 6 rows before. A negative result means the deltas cannot belong to this
  // data.
  std::ptrdiff_t old_count = static_cast<std::ptrdiff_t>(final_count);
  for (const auto& d : deltas) old_count += d.kind == RowDelta::Kind::Delete ? 1 : d.kind == RowDelta::Kind::Insert ? -1 : 0;
  // From old rows 1 2 3, an insert at 1 gives 1 -1 2 3, and a delete at 0 then leaves -1 2 3. The
  // insert thus ends at display row 0 and takes its token from there, not from row 1.
  std::vector<std::int64_t> sim;
  for (std::ptrdiff_t i = 0; i < old_count; ++i) sim.push_back(i + 1);
  std::int64_t next = 0;
  bool fits = old_count >= 0;
  for (const auto& d : deltas) {
    if (!fits) break;
    if (d.kind == RowDelta::Kind::Insert && d.at <= sim.size()) {
      sim.insert(sim.begin() + static_cast<std::ptrdiff_t>(d.at), --next);
    } else if (d.kind == RowDelta::Kind::Delete && d.at < sim.size()) {
      sim.erase(sim.begin() + static_cast<std::ptrdiff_t>(d.at));
    } else if (d.kind == RowDelta::Kind::Move && d.at < sim.size() && d.to < sim.size()) {
      // The target counts positions after the row is taken out: moving 0 to 2 turns 1 2 3 into 2 3
      // 1.
      auto v = sim[d.at];
      sim.erase(sim.begin() + static_cast<std::ptrdiff_t>(d.at));
      sim.insert(sim.begin() + static_cast<std::ptrdiff_t>(d.to), v);
    } else {
      fits = false;
    }
  }
  if (fits && sim.size() == final_count) {
    // Counts down in the same order as the replay numbered its inserts, so each delta finds its
    // own row.
    std::int64_t k = 0;
    for (auto& d : deltas) {
      if (d.kind != RowDelta::Kind::Insert) continue;
      auto at = std::find(sim.begin(), sim.end(), --k);
      d.token = st->display_token(static_cast<std::size_t>(at - sim.begin()));
    }
  }
  // A splice that does not fit is the backend's to turn into a reload.
  with_tree([&](TreeOps& t) { t.list_splice_rows(node, deltas); });
  // No shift is given, so a row that moved by more than one place is found by the full scan in
  // find_row.
  refresh(st, 0);
}

std::optional<std::size_t> display_of(RNode node, std::size_t row) {
  auto st = detail::find_list(node);
  return st ? st->display_of(row) : std::nullopt;
}

std::optional<std::size_t> data_of(RNode node, std::size_t display_index) {
  auto st = detail::find_list(node);
  return st ? st->data_of(display_index) : std::nullopt;
}

void list_scroll_to_row(RNode node, std::size_t row, qiv_spec::ScrollAlign align, bool animated) {
  auto st = detail::find_list(node);
  // An empty list stops here, as count() - 1 below would wrap round. Otherwise a row past the end
  // scrolls to the last: row 50 of 10 becomes row 9.
  if (!st || st->count() == 0) return;
  auto d = st->display_of(std::min(row, st->count() - 1));
  if (!d) return;
  with_tree([&](TreeOps& t) { t.list_scroll(node, *d, align, animated); });
}

void list_scroll_to_end(RNode node, bool animated) {
  auto st = detail::find_list(node);
  // Goes by display rows, so a list without data but with a footer still scrolls.
  if (!st || st->display_count() == 0) return;
  with_tree([&](TreeOps& t) { t.list_scroll(node, qiv_spec::kListEnd, qiv_spec::ScrollAlign::Bottom, animated); });
}

void list_set_selected(RNode node, const std::vector<std::size_t>& rows) {
  // Unlike in list_scroll_to_row, the rows are passed on as given, neither clamped nor turned into
  // display rows here.
  with_tree([&](TreeOps& t) { t.list_set_selected(node, rows); });
}

void list_set_editing(RNode node, bool editing) {
  with_tree([&](TreeOps& t) { t.list_set_editing(node, editing); });
}

// Rebinds the live rows in place for data that changed under unchanged tokens, without a splice or
// reload.
void list_refresh_rows(RNode node) {
  if (auto st = detail::find_list(node)) refresh(st, 0);
}

// Looked up by token, since a token stays with its row when indexes shift.
std::optional<RNode> content_of(RNode node, std::uint64_t token) {
  auto st = detail::find_list(node);
  return st ? st->cells.content_of(token) : std::nullopt;
}

std::size_t pooled_count(RNode node) {
  auto st = detail::find_list(node);
  return st ? st->cells.pooled() : 0;
}

std::size_t live_count(RNode node) {
  auto st = detail::find_list(node);
  return st ? st->cells.live() : 0;
}

}  // namespace qiv_core::list
