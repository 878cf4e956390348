// The list piece's build: the "qiv.list" node, its driver, the effect that syncs its rows, its
// selection, scrolling and events; remembered rows; the standard row; keyed repeats.
#include <algorithm>
#include <map>
#include <unordered_map>

#include "qiv_core/layout/layout_ops.hpp"
#include "qiv_core/layout/wrapper_layouts.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/probe_readers.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_pieces/containers.hpp"
#include "qiv_pieces/label.hpp"
#include "qiv_pieces/leaves.hpp"
#include "qiv_pieces/structure.hpp"
#include "qiv_process/panic.hpp"
#include "qiv_reactive/effect.hpp"
#include "qiv_spec/list_patches.hpp"

namespace qiv_pieces {
namespace {

namespace sp = qiv_spec::props;
namespace ev = qiv_spec::ev;
using qiv_core::TreeOps;
using qiv_core::with_tree;
namespace list = qiv_core::list;

// A native view that takes the space it is offered.
class ProposedSize final : public qiv_core::layout::Layout {
 public:
  // A missing width or height falls back on its own: a proposed width of 500 with no height gives
  // 500 by 240.
  qiv_core::layout::Size measure(qiv_core::layout::LayoutOps&, std::span<const RNode>,
                                 qiv_core::layout::Proposal p) override {
    return {p.width.value_or(320), p.height.value_or(240)};
  }
  void place(qiv_core::layout::LayoutOps&, std::span<const RNode>, qiv_geometry::Rect) override {}
};

struct ListState {
  RNode node;
  ListSpec spec;
  // Held as tokens, not row numbers, so the selection can be found again after rows are inserted,
  // removed or moved.
  std::vector<std::uint64_t> selected;  // tokens
  bool installed = false;

  std::vector<std::size_t> rows_of_selection() const { return rows_in(spec.conn->tokens_now()); }
  // Tokens that are gone are left out, and rows come back ascending: selected 30, 10 in tokens 10,
  // 20, 30 gives rows 0 and 2.
  std::vector<std::size_t> rows_in(std::span<const std::uint64_t> tokens) const {
    std::vector<std::size_t> rows;
    for (std::uint64_t t : selected)
      if (auto it = std::find(tokens.begin(), tokens.end(), t); it != tokens.end())
        rows.push_back(static_cast<std::size_t>(it - tokens.begin()));
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  // Replaces the whole selection; rows past the end are ignored.
  void select_rows(const std::vector<std::size_t>& rows) {
    selected.clear();
    for (std::size_t r : rows)
      if (r < spec.conn->len()) selected.push_back(spec.conn->token_at(r));
  }
};

// The callbacks capture copies of parts of the spec rather than st, so the driver doesn't keep the
// ListState alive. The owner key is the current scope's, so this has to be called during the
// build.
std::shared_ptr<list::ListDriver> driver_of(const std::shared_ptr<ListState>& st) {
  auto d = std::make_shared<list::ListDriver>();
  const ListSpec& spec = st->spec;
  d->conn = spec.conn;
  d->owner = qiv_reactive::Scope::current().key();
  d->multiple_selection = spec.multi;
  d->moves = spec.moves;
  if (spec.deletes) d->deletes = list::ListDeleteDriver{spec.deletes->guard ? spec.deletes->guard : [](std::size_t) { return true; },
                                                        spec.deletes->apply};
  if (!spec.swipe.empty()) {
    auto actions = spec.swipe;
    // The pointers refer to the actions copy held by of_edge, so they must not outlive it. Both
    // swipe callbacks use this filter, so index counts within one edge: with A on one edge and B,
    // C on the other, index 1 on the second edge is C.
    auto of_edge = [actions](qiv_spec::SwipeEdge edge) {
      std::vector<const SwipeAction*> out;
      for (const auto& a : actions)
        if (a.edge == edge) out.push_back(&a);
      return out;
    };
    d->swipe = list::ListSwipeDriver{
        [of_edge](std::size_t, qiv_spec::SwipeEdge edge) {
          std::vector<qiv_spec::SwipeActionSpec> out;
          for (const SwipeAction* a : of_edge(edge)) out.push_back({a->title, a->destructive});
          return out;
        },
        [of_edge](std::size_t row, qiv_spec::SwipeEdge edge, std::size_t index) {
          auto offered = of_edge(edge);
          if (index < offered.size() && offered[index]->action) offered[index]->action(row);
        }};
  }
  if (!spec.commands.empty()) {
    auto commands = spec.commands;
    d->row_menu = [commands](std::size_t) {
      std::vector<qiv_spec::MenuItem> items;
      for (std::size_t i = 0; i < commands.size(); ++i) {
        qiv_spec::MenuEntry e;
        e.title = commands[i].title;
        // Numbered from 1, so 0 matches no command; row_action takes the 1 off again, and action 2
        // runs commands[1].
        e.action = i + 1;
        items.emplace_back(std::move(e));
      }
      return items;
    };
    d->row_action = [commands](std::size_t row, std::uint64_t action) {
      if (action >= 1 && action <= commands.size() && commands[action - 1].action) commands[action - 1].action(row);
    };
  }
  if (spec.section_key) {
    auto header = spec.section_header;
    d->sections = list::ListSectionsDriver{spec.section_key, [header](qiv_core::BuildCx& cx, std::size_t row) {
                                             qiv_core::AnyPiece piece = header ? header(row) : qiv_core::AnyPiece{};
                                             RNode n = piece ? cx.build(std::move(piece)) : cx.layout_only(nullptr);
                                             return list::BuiltRow{n, nullptr};
                                           }};
  }
  if (spec.empty) {
    auto make = spec.empty;
    d->supplements.empty = [make](qiv_core::BuildCx& cx) {
      qiv_core::AnyPiece piece = make();
      RNode n = piece ? cx.build(std::move(piece)) : cx.layout_only(nullptr);
      return list::BuiltRow{n, nullptr};
    };
  }
  return d;
}

// After the rows changed: the selection follows its rows; rows that went leave it, and the
// new selection is reported once.
void reconcile_selection(ListState& st, const std::vector<std::size_t>& before) {
  if (st.selected.empty()) return;
  auto rows = st.rows_of_selection();
  if (rows == before) return;
  // Must be worked out before select_rows overwrites selected. With tokens 10 and 30 selected at
  // rows 0 and 2, removing 20 gives rows 0 and 1: the native list is told, but no callback runs.
  // Removing 30 leaves row 0, one fewer than was selected, so on_selection is called.
  const bool lost = rows.size() < st.selected.size();
  st.select_rows(rows);
  list::list_set_selected(st.node, rows);
  if (!lost) return;
  if (st.spec.on_selection) st.spec.on_selection(rows);
  // An emptied selection is reported through on_selection alone.
  if (!st.spec.multi && !rows.empty() && st.spec.on_select) st.spec.on_select(rows.front());
}

// A list probes its first selected row.
const qiv_core::ProbeFields<sp::ListPatch> kListProbe{[](const sp::ListPatch& p, qiv_core::NodeProbe& probe) {
  // A patch without a selection leaves the probe's value alone; an empty selection clears it.
  if (!p.selected) return;
  if (p.selected->empty())
    probe.selected_index.reset();
  else
    probe.selected_index = p.selected->front();
}};

}  // namespace

RNode build_list(qiv_core::BuildCx& cx, ListSpec spec) {
  // A connection serves one build: a null one, or one whose claim fails, panics.
  if (!spec.conn || !spec.conn->claim()) qiv_process::panic("List built once");
  auto st = std::make_shared<ListState>();
  st->spec = std::move(spec);
  st->node = cx.native("qiv.list", qiv_spec::Props::of(sp::ListPatch{}), std::make_shared<ProposedSize>());
  auto driver = driver_of(st);
  std::weak_ptr<ListState> w = st;
  qiv_reactive::create_reaction(
      [w, driver] {
        auto st = w.lock();
        if (!st) return;
        // refresh gives back the previous tokens. It runs outside untrack so that the row source
        // triggers this reaction; the native sync and the callbacks inside untrack add no
        // dependencies.
        std::vector<std::uint64_t> old = st->spec.conn->refresh();
        qiv_reactive::untrack([&] {
          if (!st->installed) {
            st->installed = true;
            list::install_list(st->node, driver);
            // mount looks up the node's driver, so it has to follow install_list.
            if (st->spec.remember) st->spec.remember->mount(st->node);
            return;
          }
          // Order matters: the old positions first, then the native rows, then the selection,
          // whose row numbers refer to the new rows.
          auto before = st->rows_in(old);
          list::list_sync(st->node, old, st->spec.conn->tokens_now());
          reconcile_selection(*st, before);
        });
      },
      1);
  if (st->spec.selected_rows) {
    qiv_reactive::create_reaction(
        [w] {
          auto st = w.lock();
          if (!st) return;
          auto rows = st->spec.selected_rows();
          qiv_reactive::untrack([&] {
            // The source may name rows past the end of the list; these are dropped. No selection
            // callback runs here, as the change came from the caller's own state.
            std::erase_if(rows, [&](std::size_t r) { return r >= st->spec.conn->len(); });
            st->select_rows(rows);
            list::list_set_selected(st->node, rows);
          });
        },
        1);
  }
  if (st->spec.scroll_to) {
    auto signal = *st->spec.scroll_to;
    qiv_reactive::create_reaction(
        [w, signal] {
          auto row = signal.get();
          auto st = w.lock();
          if (!st || !row) return;
          qiv_reactive::untrack([&] {
            list::list_scroll_to_row(st->node, *row);
            // Cleared so that the same row can be asked for again. If this wakes the reaction once
            // more, it stops at the empty value.
            signal.set(std::nullopt);
          });
        },
        1);
  }
  cx.on(st->node, [w](const qiv_spec::Event& e) {
    auto st = w.lock();
    if (!st) return;
    const ListSpec& s = st->spec;
    if (const auto* sel = e.get<ev::Selected>()) {
      const auto row = static_cast<std::size_t>(sel->index);
      // Stored before the callbacks, so that a callback which changes the rows has them reconciled
      // against the new selection.
      st->select_rows({row});
      if (s.on_select) s.on_select(row);
      if (s.on_selection) s.on_selection({row});
    } else if (const auto* many = e.get<ev::SelectionChanged>()) {
      std::vector<std::size_t> rows(many->indices.begin(), many->indices.end());
      st->select_rows(rows);
      if (s.on_selection) s.on_selection(rows);
    } else if (const auto* act = e.get<ev::RowActivated>()) {
      if (s.on_activate) s.on_activate(static_cast<std::size_t>(act->index));
    } else if (const auto* vp = e.get<ev::ListViewportChanged>()) {
      if (s.remember) s.remember->report(st->node, vp->viewport);
      if (s.on_viewport) s.on_viewport(vp->viewport);
    } else if (const auto* del = e.get<ev::ListDelete>()) {
      const auto row = static_cast<std::size_t>(del->index);
      // The guard is asked here as well, so a delete event for a row it refuses does nothing.
      if (s.deletes && s.deletes->apply && (!s.deletes->guard || s.deletes->guard(row))) s.deletes->apply(row);
    }
  });
  // The lasting strong pointer: dropping it makes the reactions and the event handler return
  // without acting.
  qiv_reactive::Scope::on_cleanup([st]() mutable { st.reset(); });
  return st->node;
}

// ---- remembered rows

void RememberRows::report(RNode node, const qiv_spec::ListViewport& viewport) {
  auto d = list::list_driver(node);
  if (!d) return;
  auto row = list::data_of(node, static_cast<std::size_t>(viewport.first));
  // The first row on view may map to no data row; the earlier memory then stays.
  if (!row) return;
  // Saved as a token, so the row can be found even if its number has changed by the next mount.
  token_ = d->token(*row);
  offset_ = viewport.first_offset;
}

void RememberRows::mount(RNode node) const {
  auto d = list::list_driver(node);
  if (!d || !token_) return;
  // A linear search through the rows; if the remembered one has gone, nothing scrolls.
  for (std::size_t i = 0, n = d->count(); i < n; ++i)
    if (d->token(i) == *token_) return list::list_scroll_to_row(node, i, qiv_spec::ScrollAlign::Top);
}

}  // namespace qiv_pieces
