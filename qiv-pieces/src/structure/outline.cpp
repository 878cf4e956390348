// Outlines: the native "qiv.tree" with its driver, or the composed outline (a list of the
// visible rows, each a TreeRowShell indented by depth behind a chevron).
#include <algorithm>
#include <unordered_set>

#include "qiv_core/layout/layout_ops.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_pieces/controls.hpp"
#include "qiv_pieces/leaves.hpp"
#include "qiv_pieces/outline.hpp"
#include "qiv_process/panic.hpp"
#include "qiv_reactive/effect.hpp"
#include "qiv_spec/list_patches.hpp"

namespace qiv_pieces {
namespace {

namespace sp = qiv_spec::props;
namespace ev = qiv_spec::ev;
using qiv_core::TreeOps;
using qiv_core::with_tree;

// Takes whatever size is proposed to the native tree node, so its rows have no say in it. A
// missing dimension falls back on its own: a width of 500 with no height gives 500 × 240. place()
// does nothing, since no child is positioned from here.
class ProposedSize final : public qiv_core::layout::Layout {
 public:
  qiv_core::layout::Size measure(qiv_core::layout::LayoutOps&, std::span<const RNode>,
                                 qiv_core::layout::Proposal p) override {
    return {p.width.value_or(320), p.height.value_or(240)};
  }
  void place(qiv_core::layout::LayoutOps&, std::span<const RNode>, qiv_geometry::Rect) override {}
};

// A composed row: the chevron (20 × 20) at depth × step, the content in the remaining width.
class TreeIndent final : public qiv_core::layout::Layout {
 public:
  // The step is multiplied once here; depth 0 gives no indent.
  explicit TreeIndent(std::size_t depth) : indent_(static_cast<double>(depth) * kTreeIndentStep) {}
  qiv_core::layout::Size measure(qiv_core::layout::LayoutOps& ops, std::span<const RNode> children,
                                 qiv_core::layout::Proposal p) override {
    // The 20 of the chevron plus a gap of 4. place() uses the same 24, so the content is measured
    // for the width it later gets; change both together.
    const double lead = indent_ + 24;
    double h = 20, w = lead;
    if (children.size() > 1) {
      // The content is offered what remains beside the lead: at depth 0 a proposed width of 300
      // leaves 276. The clamp keeps a narrow, deeply indented row from proposing a negative width,
      // and an open width stays open.
      auto s = ops.measure_child(children[1], {p.width ? std::optional(std::max(*p.width - lead, 0.0)) : std::nullopt, p.height});
      h = std::max(h, s.height);
      w += s.width;
    }
    // A proposed width is taken whole, even when the content is narrower; without one the row is
    // the lead plus the content. The height is never below the chevron's 20.
    return {p.width.value_or(w), h};
  }
  void place(qiv_core::layout::LayoutOps& ops, std::span<const RNode> children, qiv_geometry::Rect b) override {
    const double H = b.size.height;
    // Children are told apart by position: 0 is the chevron slot, 1 the content. The chevron is
    // centred vertically, so a row 44 high puts it at y = 12.
    if (!children.empty()) ops.place_child(children[0], {{indent_, (H - 20) / 2}, {20, 20}});
    if (children.size() > 1) {
      const double lead = indent_ + 24;
      ops.place_child(children[1], {{lead, 0}, {std::max(b.size.width - lead, 0.0), H}});
    }
  }

 private:
  double indent_;
};

// What the reactions and the event handler of build_native share. They hold it weakly; the scope's
// cleanup holds the one lasting strong reference.
struct TreeState {
  RNode node;
  TreeSpec spec;
  // Tells the first run of the first reaction, which installs the driver, from later runs, which
  // ask for a reload.
  bool installed = false;
  // The tokens the native tree is taken to have open, from commands sent to it and disclosures it
  // reported. Comparing against this set is what prevents redundant expand and collapse commands.
  std::unordered_set<std::uint64_t> sent_expanded;
};

RNode build_native(qiv_core::BuildCx& cx, TreeSpec spec) {
  auto st = std::make_shared<TreeState>();
  st->spec = std::move(spec);
  st->node = cx.native("qiv.tree", qiv_spec::Props::of(sp::TreePatch{}), std::make_shared<ProposedSize>());
  // With a strong capture the callbacks would keep the state alive past the scope. Once the
  // cleanup below has released it, lock() gives null and they return without touching the node.
  std::weak_ptr<TreeState> w = st;
  qiv_reactive::create_reaction(
      [w] {
        auto st = w.lock();
        if (!st) return;
        // Runs outside untrack, so signals read by refresh() run this reaction again; the tree
        // calls below are kept out of the tracking.
        st->spec.refresh();
        qiv_reactive::untrack([&] {
          if (!st->installed) {
            st->installed = true;
            qiv_core::list::install_tree(st->node, st->spec.driver);
          } else {
            qiv_core::list::tree_reload(st->node);
          }
        });
      },
      1);
  // Brings the native tree in line with the expanded set by sending differences. With {1, 2} sent
  // and {2, 3} wanted, 3 is opened, 1 is closed and 2 is left alone.
  qiv_reactive::create_reaction(
      [w] {
        auto st = w.lock();
        if (!st) return;
        auto tokens = st->spec.expanded();
        qiv_reactive::untrack([&] {
          std::unordered_set<std::uint64_t> now(tokens.begin(), tokens.end());
          for (std::uint64_t t : now)
            if (!st->sent_expanded.contains(t)) qiv_core::list::tree_set_expanded(st->node, t, true);
          for (std::uint64_t t : st->sent_expanded)
            if (!now.contains(t)) qiv_core::list::tree_set_expanded(st->node, t, false);
          st->sent_expanded = std::move(now);
        });
      },
      1);
  // Selection is pushed to the tree just when the spec supplies a selected function; calling an
  // empty std::function would throw.
  if (st->spec.selected) {
    qiv_reactive::create_reaction(
        [w] {
          auto st = w.lock();
          if (!st) return;
          auto tokens = st->spec.selected();
          qiv_reactive::untrack([&] { qiv_core::list::tree_set_selected(st->node, tokens); });
        },
        1);
  }
  // The way back from the native tree: user disclosures and selections go to the spec. Tokens the
  // spec no longer has are dropped, as an event may name a row that is already gone.
  cx.on(st->node, [w](const qiv_spec::Event& e) {
    auto st = w.lock();
    if (!st) return;
    if (const auto* d = e.get<ev::TreeDisclosure>()) {
      if (!st->spec.present(d->token)) return;
      // The outline changed itself: nothing to send back.
      if (d->expanded) st->sent_expanded.insert(d->token);
      else st->sent_expanded.erase(d->token);
      // Must follow the sent_expanded update: if this call runs the expansion reaction, the set
      // already agrees and no command is echoed to the tree.
      st->spec.set_expanded(d->token, d->expanded);
    } else if (const auto* s = e.get<ev::TreeSelection>()) {
      std::vector<std::uint64_t> known;
      for (auto t : s->tokens)
        if (st->spec.present(t)) known.push_back(t);
      // Called even when no token is left, so a cleared selection is reported as an empty list.
      if (st->spec.on_selection) st->spec.on_selection(known);
    }
  });
  // Keeps the state alive until the scope is cleaned up. Without this capture it would die when
  // the function returns and each weak callback would do nothing.
  qiv_reactive::Scope::on_cleanup([st]() mutable { st.reset(); });
  return st->node;
}

// One visible row as a plain value. Equality covers all four fields, so a row whose expanded flag
// flips compares as different although its token, the list key, is the same.
struct Visible {
  std::uint64_t token;
  std::size_t depth;
  bool expandable;
  bool expanded;
  bool operator==(const Visible&) const = default;
};

// Builds the outline from a list. The source flattens the tree to its visible rows, the list keys
// them by token, and a chevron click changes the expanded set through the spec, from which the
// source computes the rows again.
RNode build_composed(qiv_core::BuildCx& cx, TreeSpec spec) {
  auto shared = std::make_shared<TreeSpec>(std::move(spec));
  auto shown = std::make_shared<std::vector<Visible>>();
  auto source = [shared, shown] {
    shared->refresh();
    auto expanded = shared->expanded();
    std::unordered_set<std::uint64_t> open(expanded.begin(), expanded.end());
    // The driver answers expanded() untracked; the composed form reads the signal's set.
    qiv_core::list::TreeDriver d = *shared->driver;
    d.expanded = [&open](std::uint64_t t) { return open.contains(t); };
    std::vector<Visible> out;
    for (auto [token, depth] : qiv_core::list::tree_visible_rows(d))
      out.push_back({token, depth, d.expandable(token), open.contains(token)});
    *shown = out;
    return out;
  };
  Items<Visible> rows{source, [](const Visible& v) { return v.token; }};
  auto piece = list(rows, [shared](const RowData<Visible>& row) {
    // Read without tracking while the row is built. The row's structure comes from this snapshot;
    // the chevron and the accessible state read the expanded flag live through row.item.
    const Visible v = row.item.get_untracked();
    return qiv_core::AnyPiece(qiv_core::piece_fn([shared, v, row](qiv_core::BuildCx& cx) {
      RNode shell = cx.native("qiv.container", qiv_spec::Props::of(sp::ContainerPatch{}), std::make_shared<TreeIndent>(v.depth));
      qiv_core::BuildCx in = cx.inside(shell);
      if (v.expandable) {
        auto item = row.item;
        in.build(button("")
                     .style(ButtonStyle::Plain)
                     .content(qiv_core::AnyPiece(qiv_core::when([item] { return item.get().expanded; },
                                                               [] { return tree_chevron(true); })
                                                     .otherwise([] { return tree_chevron(false); })))
                     .action([shared, item] {
                       // Read at the click rather than taken from the snapshot, so the toggle
                       // inverts the current state.
                       Visible now = item.get_untracked();
                       shared->set_expanded(now.token, !now.expanded);
                     })
                     .a11y([item](A11yBuilder& a) { a.expanded([item] { return item.get().expanded; }); }));
      } else {
        // Fills the chevron's slot in a row that cannot expand, so the content is still the second
        // child, where TreeIndent looks for it.
        in.layout_only(nullptr);
      }
      in.build(shared->row(v.token, v.depth));
      return shell;
    }));
  });
  if (shared->on_selection) {
    piece = std::move(piece).on_selection([shared, shown](const std::vector<std::size_t>& rows) {
      std::vector<std::uint64_t> tokens;
      // An index past the last computed rows is skipped instead of being read out of range.
      for (std::size_t r : rows)
        if (r < shown->size()) tokens.push_back((*shown)[r].token);
      shared->on_selection(tokens);
    });
  }
  return cx.build(std::move(piece));
}

}  // namespace

void set_row_id(RNode node, const std::string& id) {
  with_tree([&](TreeOps& t) { t.set_id(node, id); });
}

// Takes the outcome of the caller's claim; false means the piece was built before, and the process
// panics instead of continuing.
void claim_tree_build(bool claimed) {
  if (!claimed) qiv_process::panic("TreePiece built once");
}

qiv_core::AnyPiece tree_chevron(bool expanded) {
  // Two 24-unit paths: pointing right (collapsed) and down (expanded).
  return vector(expanded ? "qiv_tree_chevron_down" : "qiv_tree_chevron_right",
                expanded ? "M6 9 L12 15 L18 9" : "M9 6 L15 12 L9 18")
      .frame(20.0, 20.0)
      .any();
}

RNode build_tree(qiv_core::BuildCx& cx, TreeSpec spec) {
  // The composed form is used for Unsupported alone; any other level of support gets the native
  // tree.
  const auto support = with_tree([](TreeOps& t) { return t.capability(qiv_spec::Cap::Tree); });
  if (support == qiv_spec::Support::Unsupported) return build_composed(cx, std::move(spec));
  return build_native(cx, std::move(spec));
}

}  // namespace qiv_pieces
