// Where lists plug into the tree: removal of their cells, cell hosts, live cells, layout
// passes, the translation of their native events and the remount reset.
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
    st->cells.relayout(t, true);
  };
  h.relayout_cells = [](TreeOps& t) {
    detail::for_each_host([&](detail::CellTable& cells) {
      bool resized = false;
      if (auto frame = t.node_frame(cells.host); frame && frame->size.width > 0 && frame->size.width != cells.width) {
        cells.width = frame->size.width;
        resized = true;
      }
      cells.relayout(t, resized);
    });
  };
  set_native_event_translator(translate);
  remount_hooks().clear_lists = [] { clear_lists(); };
}

void clear_lists() { detail::clear_registry(); }

}  // namespace qiv_core::list
