// Outlines: visible rows, install, the outline source, binding rows by token, the tree's
// outline operations and automation.
#include "qiv_core/list/tree_driver.hpp"

#include <algorithm>
#include <unordered_set>

#include "qiv_core/tree/access.hpp"
#include "qiv_reactive/runtime.hpp"
#include "qiv_reactive/scope.hpp"
#include "state.hpp"

namespace qiv_core::list {

using detail::TreeState;
namespace sp = qiv_spec::props;

// Walks the outline depth first with its own stack, so a deep outline doesn't use up the call
// stack. The result pairs each token with its depth, a parent coming right before its visible
// children.
VisibleRows tree_visible_rows(const TreeDriver& d) {
  VisibleRows out;
  if (!d.children_count || !d.child_at) return out;
  std::unordered_set<std::uint64_t> seen;
  std::vector<std::pair<std::uint64_t, std::size_t>> stack;
  auto push_children = [&](std::optional<std::uint64_t> parent, std::size_t depth) {
    const std::size_t n = d.children_count(parent);
    // Pushed last to first, so the first child is popped first. With roots A and B and an expanded
    // A holding C, the result is A at 0, C at 1, B at 0.
    for (std::size_t i = n; i-- > 0;) stack.emplace_back(d.child_at(parent, i), depth);
  };
  push_children(std::nullopt, 0);
  while (!stack.empty()) {
    // Copied out before the pop, because the pop and later pushes would leave a reference
    // dangling.
    auto [token, depth] = stack.back();
    stack.pop_back();
    // A row met again (a repeating or looping source) is shown once.
    if (!seen.insert(token).second) continue;
    out.emplace_back(token, depth);
    // Without both callbacks no row opens, and only the top level is listed.
    if (d.expandable && d.expanded && d.expandable(token) && d.expanded(token)) push_children(token, depth + 1);
  }
  return out;
}

namespace {

// Whether `candidate` is one of `rows` or below one of them.
bool inside_moved(const TreeDriver& d, std::optional<std::uint64_t> candidate, const std::vector<std::uint64_t>& rows) {
  std::unordered_set<std::uint64_t> seen;
  // Climbs from the candidate to the root; seen ends the climb if the parents form a loop. An
  // empty candidate, the top level, is never inside, and without parent_of only the candidate
  // itself is compared.
  for (auto at = candidate; at && seen.insert(*at).second; at = d.parent_of ? d.parent_of(*at) : std::nullopt)
    if (std::find(rows.begin(), rows.end(), *at) != rows.end()) return true;
  return false;
}

void bind_tree_row(const std::shared_ptr<TreeState>& st, std::uint64_t token, qiv_spec::RawCell raw) {
  // A bind needs the tree several times, so while another operation has it the whole bind is put
  // off. The weak pointer lets the outline go in the meantime, and the bind is then dropped.
  if (tree_borrowed()) {
    run_posted_or_defer([weak = std::weak_ptr<TreeState>(st), token, raw] {
      if (auto s = weak.lock()) bind_tree_row(s, token, raw);
    });
    return;
  }
  const RNode node = st->node;
  // The tree is taken separately for the prepare, store and layout steps, so the row builder and
  // the slot's rebind run while this function doesn't hold it.
  CellStep step = with_tree([&](TreeOps& t) { return t.tree_prepare_cell(node, raw, token); });
  if (step.kind == CellStep::Kind::None) return;
  if (step.kind == CellStep::Kind::Reuse && step.slot) step.slot->rebind(0);
  if (step.kind == CellStep::Kind::Build) {
    if (!st->driver->node_builder) return;
    // The row's scope is a child of the owner's, and its key travels with the cell so that the
    // row's reactive state can be disposed with its content.
    auto scope = qiv_reactive::Scope::create_child(qiv_reactive::Scope::from_key(step.owner));
    // Untracked, so values the builder reads don't become dependencies of whatever computation is
    // running around the bind.
    BuiltRow built = qiv_reactive::untrack([&] {
      return scope.enter([&] {
        BuildCx cx(step.cell);
        return st->driver->node_builder(cx, token);
      });
    });
    BoundCell cell;
    cell.cell = step.cell;
    cell.content = built.content;
    cell.scope = scope.key();
    cell.slot = std::move(built.slot);
    with_tree([&](TreeOps& t) { t.tree_store_cell(node, token, std::move(cell)); });
  }
  // Pending effects run before the layout, so the row is measured with its current content.
  qiv_reactive::flush_sync();
  with_tree([&](TreeOps& t) { t.tree_layout_cell(node, token); });
}

// Runs f at once when the tree is free, otherwise later, and then only if the state still exists.
template <class F>
void tree_when_free(const std::shared_ptr<TreeState>& st, F f) {
  if (!tree_borrowed()) return f(*st);
  run_posted_or_defer([weak = std::weak_ptr<TreeState>(st), f = std::move(f)]() mutable {
    if (auto s = weak.lock()) f(*s);
  });
}

}  // namespace

namespace detail {

qiv_spec::TreeSource make_tree_source(const std::shared_ptr<TreeState>& st) {
  qiv_spec::TreeSource s;
  // The callbacks hold the state weakly, so the source doesn't keep a removed outline alive. Once
  // the state is gone they answer with empty values or do nothing.
  std::weak_ptr<TreeState> w = st;
  s.children = [w](std::optional<std::uint64_t> parent) {
    std::vector<std::uint64_t> out;
    auto st = w.lock();
    if (!st || !st->driver->children_count || !st->driver->child_at) return out;
    const std::size_t n = st->driver->children_count(parent);
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) out.push_back(st->driver->child_at(parent, i));
    return out;
  };
  s.expandable = [w](std::uint64_t token) {
    auto st = w.lock();
    return st && st->driver->expandable && st->driver->expandable(token);
  };
  s.expanded = [w](std::uint64_t token) {
    auto st = w.lock();
    return st && st->driver->expanded && st->driver->expanded(token);
  };
  s.bind = [w](std::uint64_t token, qiv_spec::RawCell raw) {
    if (auto st = w.lock()) bind_tree_row(st, token, raw);
  };
  s.row_height = [w](std::uint64_t token, double) -> std::optional<double> {
    auto st = w.lock();
    return st ? st->cells.height(token) : std::nullopt;
  };
  s.type_select = [w](std::uint64_t token) {
    auto st = w.lock();
    return st && st->driver->type_select ? st->driver->type_select(token) : std::string();
  };
  // Whether the move callbacks exist is settled here; a driver given moves later needs a new
  // source to be movable. The same holds for the row menu below.
  if (st->driver->moves) {
    s.move_guard = [w](const qiv_spec::TreeMoves& moves) {
      auto st = w.lock();
      if (!st || !st->driver->moves) return false;
      // A row can't go into itself or its own subtree, which would cut it off from the root. This
      // is tested before the driver's guard, and a missing guard allows the move.
      if (inside_moved(*st->driver, moves.parent, moves.rows)) return false;
      return !st->driver->moves->guard || st->driver->moves->guard(moves);
    };
    s.move_apply = [w](const qiv_spec::TreeMoves& moves) {
      auto st = w.lock();
      // Tests the subtree again, since the parents may have changed after the guard ran, but
      // doesn't ask the driver's guard a second time.
      if (!st || !st->driver->moves || inside_moved(*st->driver, moves.parent, moves.rows)) return;
      st->driver->moves->apply(moves);
    };
  }
  if (st->driver->row_menu) {
    s.row_menu = [w](std::uint64_t token) {
      auto st = w.lock();
      return st && st->driver->row_menu ? st->driver->row_menu(token) : std::vector<qiv_spec::MenuItem>{};
    };
  }
  s.recycle = [w](qiv_spec::RawCell raw) {
    if (auto st = w.lock())
      tree_when_free(st, [raw](TreeState& s) { with_tree([&](TreeOps& t) { t.tree_recycle_cell(s.node, raw); }); });
  };
  // Release works on the cells of the state it holds, while recycle above looks the outline up by
  // node again and does nothing if it is no longer registered.
  s.release = [w](qiv_spec::RawCell raw) {
    if (auto st = w.lock())
      tree_when_free(st, [raw](TreeState& s) {
        with_tree([&](TreeOps& t) { s.cells.release(t, raw); });
      });
  };
  // Copied once, so a later change in the driver doesn't reach a source already made.
  s.selectable = st->driver->selectable;
  s.multiple_selection = st->driver->multiple_selection;
  return s;
}

}  // namespace detail

void install_tree(RNode node, std::shared_ptr<TreeDriver> driver) {
  install_list_hooks();
  with_tree([&](TreeOps& t) { t.install_tree(node, std::move(driver)); });
}

void tree_reload(RNode node) {
  with_tree([&](TreeOps& t) { t.tree_reload(node); });
}
void tree_reveal(RNode node, std::uint64_t token) {
  with_tree([&](TreeOps& t) { t.tree_reveal(node, token); });
}
void tree_set_expanded(RNode node, std::uint64_t token, bool expanded) {
  with_tree([&](TreeOps& t) { t.tree_set_expanded(node, token, expanded); });
}
void tree_set_selected(RNode node, const std::vector<std::uint64_t>& tokens) {
  with_tree([&](TreeOps& t) { t.tree_set_selected(node, tokens); });
}
std::shared_ptr<TreeDriver> tree_driver(RNode node) {
  auto st = detail::find_tree(node);
  return st ? st->driver : nullptr;
}

// Makes the move from code, with the same checks as the source's callbacks but a separate message
// for each refusal. An empty result means the move was applied.
std::optional<std::string> tree_try_move(RNode node, const qiv_spec::TreeMoves& moves) {
  auto st = detail::find_tree(node);
  if (!st) return std::string(tree_messages::kNoTree);
  if (!st->driver->moves) return std::string(tree_messages::kNotMovable);
  if (inside_moved(*st->driver, moves.parent, moves.rows)) return std::string(tree_messages::kIntoOwnSubtree);
  if (st->driver->moves->guard && !st->driver->moves->guard(moves)) return std::string(tree_messages::kDenied);
  st->driver->moves->apply(moves);
  // The driver has changed its own data, so the visible rows are computed again and the view is
  // told to reload.
  tree_reload(node);
  return std::nullopt;
}

}  // namespace qiv_core::list

namespace qiv_core {

using list::detail::find_tree;
namespace sp = qiv_spec::props;

void TreeOps::install_tree(RNode node, std::shared_ptr<list::TreeDriver> driver) {
  if (!driver || !node_exists(node)) return;
  auto st = list::detail::add_tree(node, std::move(driver));
  // Without a frame yet, the cells keep their default width until a layout finds a real one.
  if (auto frame = node_frame(node)) st->cells.width = frame->size.width;
  st->shown = list::tree_visible_rows(*st->driver);
  // Attached last, because a bind started through the source finds the outline by node and needs
  // the state registered.
  attach_tree_source(node, list::detail::make_tree_source(st));
}

list::CellStep TreeOps::tree_prepare_cell(RNode node, qiv_spec::RawCell cell, std::uint64_t token) {
  auto st = find_tree(node);
  if (!st || !cell) return {};
  return st->cells.prepare(*this, cell, token, {}, st->driver->owner);
}

void TreeOps::tree_store_cell(RNode node, std::uint64_t token, list::BoundCell cell) {
  // The builder runs between prepare and store, and the outline may be gone by now. The built row
  // then has no table to own it, so its scope is disposed here instead of leaking.
  if (auto st = find_tree(node)) st->cells.store(*this, token, std::move(cell));
  else list::detail::dispose_later(cell.scope);
}

qiv_geometry::Size TreeOps::tree_layout_cell(RNode node, std::uint64_t token) {
  auto st = find_tree(node);
  if (!st) return {};
  // A missing or zero-width frame leaves the last good width in use, so rows aren't measured at 0.
  if (auto frame = node_frame(node); frame && frame->size.width > 0) st->cells.width = frame->size.width;
  return st->cells.layout(*this, token);
}

qiv_geometry::Size TreeOps::tree_layout_cell_width(RNode node, std::uint64_t token, double width) {
  auto st = find_tree(node);
  return st ? st->cells.layout(*this, token, width) : qiv_geometry::Size{};
}

std::optional<double> TreeOps::tree_cell_height(RNode node, std::uint64_t token) const {
  auto st = find_tree(node);
  return st ? st->cells.height(token) : std::nullopt;
}

void TreeOps::tree_recycle_cell(RNode node, qiv_spec::RawCell cell) {
  if (auto st = find_tree(node)) st->cells.recycle(*this, cell);
}

void TreeOps::tree_reload(RNode node) {
  auto st = find_tree(node);
  if (!st) return;
  // Refreshed before the patch, so shown already matches the driver when the view begins to
  // reload.
  st->shown = list::tree_visible_rows(*st->driver);
  sp::TreePatch p;
  p.reload = true;
  patch(node, qiv_spec::Props::of(std::move(p)), false);
}

void TreeOps::tree_set_expanded(RNode node, std::uint64_t token, bool expanded) {
  if (!find_tree(node)) return;
  sp::TreePatch p;
  (expanded ? p.expand : p.collapse).push_back(token);
  patch(node, qiv_spec::Props::of(std::move(p)), false);
}

void TreeOps::tree_set_selected(RNode node, const std::vector<std::uint64_t>& tokens) {
  if (!find_tree(node)) return;
  sp::TreePatch p;
  p.selected = tokens;
  patch(node, qiv_spec::Props::of(std::move(p)), false);
}

void TreeOps::tree_reveal(RNode node, std::uint64_t token) {
  auto st = find_tree(node);
  if (!st) return;
  sp::TreePatch p;
  // Starting with the token itself ends the climb if the parents loop back to it.
  std::unordered_set<std::uint64_t> seen{token};
  // The step can call parent_of unchecked, because without it at starts out empty and the loop
  // never runs.
  for (auto at = st->driver->parent_of ? st->driver->parent_of(token) : std::nullopt; at && seen.insert(*at).second;
       at = st->driver->parent_of(*at))
    p.expand.insert(p.expand.begin(), *at);
  // The ancestors were put in from the front, so they open from the outside in: for D under C
  // under A, expand is A, C. D itself isn't expanded.
  p.reveal = token;
  patch(node, qiv_spec::Props::of(std::move(p)), false);
}

std::shared_ptr<list::TreeDriver> TreeOps::tree_driver(RNode node) const {
  auto st = find_tree(node);
  return st ? st->driver : nullptr;
}

}  // namespace qiv_core
