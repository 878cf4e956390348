// Where lists plug into the tree: removal of their cells, cell hosts, live cells, layout
// passes, the translation of their native events and the remount reset.
#include <unordered_set>

#include "qiv_core/automation_hooks.hpp"
#include "qiv_core/list/key_token.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/hooks.hpp"
#include "state.hpp"

namespace qiv_core::list {
namespace detail {
std::vector<RNode> take_host(RNode node);
std::vector<RNode> live_cells_of(RNode host);
void for_each_host(const std::function<void(CellTable&)>& f);
void clear_registry();
}  // namespace detail

namespace {

namespace ev = qiv_spec::ev;

// A list's events carry display rows: data rows become data indexes; headers, supplements
// and rows at or past the current rows drop the event.
std::optional<EventPair> translate(qiv_spec::NodeId id, const qiv_spec::Event& event) {
  auto st = detail::find_list(to_rnode(id));
  if (!st) return EventPair{id, event};
  auto data = [&](std::uint64_t d) { return st->data_of(static_cast<std::size_t>(d)); };
  if (const auto* e = event.get<ev::Selected>()) {
    auto row = data(e->index);
    if (!row) return std::nullopt;
    return EventPair{id, ev::Selected{*row}};
  }
  if (const auto* e = event.get<ev::RowActivated>()) {
    auto row = data(e->index);
    if (!row) return std::nullopt;
    return EventPair{id, ev::RowActivated{*row}};
  }
  if (const auto* e = event.get<ev::SelectionChanged>()) {
    ev::SelectionChanged out;
    for (std::uint64_t d : e->indices)
      if (auto row = data(d)) out.indices.push_back(*row);
    return EventPair{id, std::move(out)};
  }
  if (const auto* e = event.get<ev::ListDelete>()) {
    auto row = data(e->index);
    if (!row) return std::nullopt;
    return EventPair{id, ev::ListDelete{*row}};
  }
  if (const auto* e = event.get<ev::ListSwipe>()) {
    auto row = data(e->index);
    if (!row) return std::nullopt;
    ev::ListSwipe out = *e;
    out.index = *row;
    return EventPair{id, out};
  }
  return EventPair{id, event};
}

// Whether an outline shows a row of this token (its visible rows or any below them).
bool outline_has(const TreeDriver& d, std::uint64_t token) {
  std::vector<std::optional<std::uint64_t>> todo{std::nullopt};
  std::unordered_set<std::uint64_t> seen;
  while (!todo.empty()) {
    auto parent = todo.back();
    todo.pop_back();
    const std::size_t n = d.children_count ? d.children_count(parent) : 0;
    for (std::size_t i = 0; i < n; ++i) {
      std::uint64_t t = d.child_at(parent, i);
      if (t == token) return true;
      if (seen.insert(t).second) todo.push_back(t);
    }
  }
  return false;
}

void install_automation() {
  auto& a = automation_hooks();
  using Void = std::expected<void, std::string>;
  auto done = [](const auto& r) -> Void {
    if (!r) return std::unexpected(r.error());
    return {};
  };
  a.list_try_reorder = [done](RNode n, std::uint64_t from, std::uint64_t to) {
    return done(list_try_reorder(n, static_cast<std::size_t>(from), static_cast<std::size_t>(to)));
  };
  a.list_try_delete = [done](RNode n, std::uint64_t row) { return done(list_try_delete(n, static_cast<std::size_t>(row))); };
  a.list_try_swipe = [done](RNode n, std::uint64_t row, qiv_spec::SwipeEdge edge, std::uint64_t action,
                            std::optional<std::string> label) {
    return done(list_try_swipe(n, static_cast<std::size_t>(row), edge, static_cast<std::size_t>(action), std::move(label)));
  };
  // Rows are named by their keys' text (outlines keyed by strings).
  a.tree_row_token = [](RNode n, std::string_view row) -> std::optional<std::optional<std::uint64_t>> {
    auto d = tree_driver(n);
    if (!d) return std::nullopt;
    const std::uint64_t token = key_token(std::string(row));
    return outline_has(*d, token) ? std::optional<std::uint64_t>(token) : std::nullopt;
  };
  a.tree_try_move = [](RNode n, std::string_view row, std::optional<std::string_view> parent,
                       std::optional<std::uint64_t> index) -> std::expected<void, TreeMoveError> {
    auto d = tree_driver(n);
    if (!d) return std::unexpected(TreeMoveError{TreeMoveError::Kind::NoTree, std::string(tree_messages::kNoTree)});
    const std::uint64_t token = key_token(std::string(row));
    if (!outline_has(*d, token)) return std::unexpected(TreeMoveError{TreeMoveError::Kind::NoRow, {}});
    qiv_spec::TreeMoves moves;
    moves.rows = {token};
    if (parent) {
      moves.parent = key_token(std::string(*parent));
      if (!outline_has(*d, *moves.parent)) return std::unexpected(TreeMoveError{TreeMoveError::Kind::NoParent, {}});
    }
    moves.index = index.value_or(0);
    if (auto refused = tree_try_move(n, moves)) return std::unexpected(TreeMoveError{TreeMoveError::Kind::Refused, *refused});
    return {};
  };
}

}  // namespace

void install_list_hooks() {
  auto& h = tree_hooks();
  if (h.cells_of_removed) return;
  h.cells_of_removed = [](RNode n) { return detail::take_host(n); };
  h.cell_host = [](RNode cell) { return detail::host_of_cell(cell); };
  h.live_cells = [](RNode host) { return detail::live_cells_of(host); };
  h.list_placed = [](TreeOps& t, RNode n, bool size_changed) {
    if (!size_changed) return;
    auto st = detail::find_list(n);
    auto frame = t.node_frame(n);
    if (!st || !frame || frame->size.width <= 0) return;
    st->cells.width = frame->size.width;
    st->cells.relayout(t);
  };
  h.relayout_cells = [](TreeOps& t) {
    detail::for_each_host([&](detail::CellTable& cells) {
      if (auto frame = t.node_frame(cells.host); frame && frame->size.width > 0) cells.width = frame->size.width;
      cells.relayout(t);
    });
  };
  set_native_event_translator(translate);
  remount_hooks().clear_lists = [] { clear_lists(); };
  install_automation();
}

void clear_lists() { detail::clear_registry(); }

}  // namespace qiv_core::list
