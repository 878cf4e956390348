/*
 * Turns nested items into a flat map of nodes addressed by 64-bit tokens, and wires that map to
 * the callbacks an outline needs. TreePiece collects the options, and its build fills a TreeSpec
 * whose closures share one TreeConn and one signal of expanded keys. Nothing can be looked up
 * until refresh has walked the source; each refresh then replaces the whole map. Callers deal in
 * keys and the engine in tokens, so the closures translate between them and skip whatever the
 * current outline does not hold. The driver and the composed list build rows through the same
 * function, but only driver rows get a slot that feeds them new items later.
 */
#pragma once
// Outlines: a tree of items shown by the native outline view ("qiv.tree", with Cap::Tree) or
// composed as a list of the visible rows, each indented by its depth behind a disclosure
// chevron.
//
//   tree(branches([=] { return roots.get(); }, [](const Folder& f) { return f.children; },
//                 [](const Folder& f) { return f.id; }),
//        [](const TreeRowData<Folder>& row) { return label([row] { return row.item.get().name; }).any(); })
//       .expanded(open_ids)
//       .on_selection([](const std::vector<std::string>& ids) { ... })

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "qiv_core/list/key_token.hpp"
#include "qiv_core/list/tree_driver.hpp"
#include "qiv_pieces/decorated.hpp"
#include "qiv_pieces/structure.hpp"
#include "qiv_reactive/signal.hpp"

namespace qiv_pieces {

// Source callbacks for an outline. The token of key_of's result is an item's identity, so two
// items with equal keys count as one wherever they appear.
template <class T, class K>
struct Branches {
  std::function<std::vector<T>()> roots;  // may read signals
  std::function<std::vector<T>(const T&)> children;
  std::function<K(const T&)> key_of;
};

// T comes from the value_type of the container roots returns, and K from key_of's result with
// references and const removed, so neither has to be spelled out by the caller.
template <class R, class C, class KF>
auto branches(R&& roots, C&& children, KF&& key_of) {
  using T = typename std::remove_cvref_t<std::invoke_result_t<R&>>::value_type;
  using K = std::remove_cvref_t<std::invoke_result_t<KF&, const T&>>;
  return Branches<T, K>{std::function<std::vector<T>()>(std::forward<R>(roots)),
                        std::function<std::vector<T>(const T&)>(std::forward<C>(children)),
                        std::function<K(const T&)>(std::forward<KF>(key_of))};
}

// The signals handed to a row function. A reused row gets its new item through `item`, so content
// that reads the signal follows it, while content that copied the value at build does not.
// Rebinding leaves `depth` alone.
template <class T>
struct TreeRowData {
  qiv_reactive::Signal<T> item;
  qiv_reactive::Signal<std::size_t> depth;
};

// An outline's data as the engine reads it: the walk from the roots, each token once (a
// repeating or looping source gives a finite outline).
template <class T, class K>
class TreeConn {
 public:
  struct Node {
    T item;
    K key;
    // Empty for a root.
    std::optional<std::uint64_t> parent;
    std::vector<std::uint64_t> children;
  };

  // Reads nothing yet: the outline stays empty until the first refresh.
  explicit TreeConn(Branches<T, K> b) : branches_(std::move(b)) {}

  // Re-reads the whole outline (roots tracked).
  void refresh() {
    nodes_.clear();
    roots_.clear();
    // Breadth-first queue of items with their parent's token. For roots a, b where a has children
    // b, c, the queue becomes a, b, b, c: b stays a root, its second entry is skipped and c lands
    // under a.
    std::vector<std::pair<T, std::optional<std::uint64_t>>> todo;
    for (auto& r : branches_.roots()) todo.emplace_back(std::move(r), std::nullopt);
    std::size_t at = 0;
    while (at < todo.size()) {
      // Moved into locals, because the emplace_back below can reallocate the queue and would leave
      // a reference into it dangling.
      auto [item, parent] = std::move(todo[at++]);
      K key = branches_.key_of(item);
      const std::uint64_t token = qiv_core::list::key_token(key);
      // The first occurrence wins. Skipping before the children are read is also what ends a loop
      // in the source.
      if (nodes_.contains(token)) continue;
      (parent ? nodes_[*parent].children : roots_).push_back(token);
      // Untracked, so signals read by the children callback do not subscribe the caller of
      // refresh; a change there shows only at the next refresh.
      auto kids = qiv_reactive::untrack([&] { return branches_.children(item); });
      for (auto& k : kids) todo.emplace_back(std::move(k), token);
      // Stored after its children are queued but before any of them is taken out, so a queued
      // parent token is found in the map when its child is linked.
      nodes_.emplace(token, Node{std::move(item), std::move(key), parent, {}});
    }
  }
  // No parent means the roots; an unknown token gives an empty list. The reference is good only
  // until the next refresh.
  const std::vector<std::uint64_t>& children_of(std::optional<std::uint64_t> parent) const {
    static const std::vector<std::uint64_t> none;
    if (!parent) return roots_;
    auto it = nodes_.find(*parent);
    return it == nodes_.end() ? none : it->second.children;
  }
  // True the first time only: one outline node per connection.
  bool claim() { return !std::exchange(claimed_, true); }
  // Null for a token outside the current outline. The pointer refers into the map, so it must not
  // be kept across a refresh.
  const Node* node(std::uint64_t token) const {
    auto it = nodes_.find(token);
    return it == nodes_.end() ? nullptr : &it->second;
  }
  std::optional<std::uint64_t> token_of(const K& key) const {
    const std::uint64_t t = qiv_core::list::key_token(key);
    return nodes_.contains(t) ? std::optional(t) : std::nullopt;
  }

 private:
  Branches<T, K> branches_;
  bool claimed_ = false;
  std::unordered_map<std::uint64_t, Node> nodes_;
  std::vector<std::uint64_t> roots_;
};

// The chevron of a composed outline row: 20 × 20, right-pointing collapsed, down expanded.
qiv_core::AnyPiece tree_chevron(bool expanded);
inline constexpr double kTreeIndentStep = 16;

// What an outline piece hands its builder, whatever its types.
struct TreeSpec {
  std::shared_ptr<qiv_core::list::TreeDriver> driver;   // native form
  std::function<void()> refresh;                         // re-reads the outline (tracked)
  std::function<std::vector<std::uint64_t>()> expanded;  // tracked; tokens
  std::function<void(std::uint64_t token, bool expanded)> set_expanded;
  std::function<void(const std::vector<std::uint64_t>& tokens)> on_selection;  // known tokens only
  std::function<std::vector<std::uint64_t>()> selected;                        // tracked
  std::function<bool(std::uint64_t token)> present;
  // Composed form: one row per visible (token, depth).
  std::function<qiv_core::AnyPiece(std::uint64_t token, std::size_t depth)> row;
};
RNode build_tree(qiv_core::BuildCx& cx, TreeSpec spec);

template <class T, class K>
class TreePiece : public Decorate<TreePiece<T, K>> {
 public:
  using RowFn = std::function<qiv_core::AnyPiece(const TreeRowData<T>&)>;
  TreePiece(Branches<T, K> b, RowFn row) : conn_(std::make_shared<TreeConn<T, K>>(std::move(b))), row_(std::move(row)) {}

  // The outline reads this signal and also writes it when a row opens or closes. Keys with no item
  // in the outline are ignored but stay in the set, so they apply again if the item returns.
  TreePiece expanded(qiv_reactive::Signal<std::set<K>> keys) && {
    expanded_ = keys;
    return std::move(*this);
  }
  TreePiece selected(std::function<std::vector<K>()> f) && {
    selected_ = std::move(f);
    return std::move(*this);
  }
  TreePiece on_selection(std::function<void(const std::vector<K>&)> f) && {
    on_selection_ = std::move(f);
    return std::move(*this);
  }
  TreePiece on_expansion(std::function<void(const K&, bool)> f) && {
    on_expansion_ = std::move(f);
    return std::move(*this);
  }
  TreePiece row_id(std::function<std::string(const T&)> f) && {
    row_id_ = std::move(f);
    return std::move(*this);
  }
  TreePiece type_ahead(std::function<std::string(const T&)> f) && {
    type_ahead_ = std::move(f);
    return std::move(*this);
  }

  RNode build(qiv_core::BuildCx& cx) &&;

 private:
  // Shared with the closures made in build, which outlive this piece. Copies of the piece share it
  // too, so only one of them can make the first claim.
  std::shared_ptr<TreeConn<T, K>> conn_;
  RowFn row_;
  std::optional<qiv_reactive::Signal<std::set<K>>> expanded_;
  std::function<std::vector<K>()> selected_;
  std::function<void(const std::vector<K>&)> on_selection_;
  std::function<void(const K&, bool)> on_expansion_;
  std::function<std::string(const T&)> row_id_;
  std::function<std::string(const T&)> type_ahead_;
};

template <class T, class K, class F>
TreePiece<T, K> tree(Branches<T, K> b, F&& row) {
  return TreePiece<T, K>(std::move(b), std::forward<F>(row));
}

// Feeds a reused outline row the item its token has now.
template <class T, class K>
struct TreeRebind final : qiv_core::list::RowSlot {
  // Made for driver rows; `d` must hold the same signals the row was built with, or updates would
  // not reach it.
  TreeRebind(std::shared_ptr<TreeConn<T, K>> c, std::uint64_t t, TreeRowData<T> d)
      : conn(std::move(c)), token(t), data(std::move(d)) {}
  // The index is unused, since the token identifies the row. If the token has left the outline,
  // the row keeps its last item. Items that can be compared notify only when they differ.
  void rebind(std::size_t) override {
    if (const auto* n = conn->node(token)) {
      if constexpr (std::equality_comparable<T>)
        data.item.set_if_changed(n->item);
      else
        data.item.set(n->item);
    }
  }
  std::shared_ptr<TreeConn<T, K>> conn;
  std::uint64_t token;
  TreeRowData<T> data;
};

void set_row_id(RNode node, const std::string& id);
// "TreePiece built once" when the connection was built already.
void claim_tree_build(bool claimed);

template <class T, class K>
RNode TreePiece<T, K>::build(qiv_core::BuildCx& cx) && {
  using Rebind = TreeRebind<T, K>;
  claim_tree_build(conn_->claim());
  auto conn = conn_;
  auto row = row_;
  // Without a caller's signal the outline starts fully collapsed and keeps its expansion in a
  // signal of its own.
  auto expanded_keys = expanded_.value_or(qiv_reactive::Signal<std::set<K>>(std::set<K>{}));
  TreeSpec spec;
  spec.refresh = [conn] { conn->refresh(); };
  spec.present = [conn](std::uint64_t t) { return conn->node(t) != nullptr; };
  spec.expanded = [conn, expanded_keys] {
    std::vector<std::uint64_t> out;
    for (const K& k : expanded_keys.get())
      if (auto t = conn->token_of(k)) out.push_back(*t);
    return out;
  };
  spec.set_expanded = [conn, expanded_keys, on = on_expansion_](std::uint64_t token, bool open) {
    const auto* n = conn->node(token);
    if (!n) return;
    // Copied because `n` points into the map, and the update below notifies readers before the key
    // is used for the last time.
    K key = n->key;
    expanded_keys.update([&](std::set<K>& s) {
      if (open) s.insert(key);
      else s.erase(key);
    });
    // Runs after the set is written, so the handler sees the new state; it is also called when the
    // key was already in that state.
    if (on) on(key, open);
  };
  if (on_selection_)
    spec.on_selection = [conn, f = on_selection_](const std::vector<std::uint64_t>& tokens) {
      std::vector<K> keys;
      for (auto t : tokens)
        if (const auto* n = conn->node(t)) keys.push_back(n->key);
      // Called even when no token was known, with an empty list.
      f(keys);
    };
  if (selected_)
    spec.selected = [conn, f = selected_] {
      std::vector<std::uint64_t> out;
      for (const K& k : f())
        if (auto t = conn->token_of(k)) out.push_back(*t);
      return out;
    };
  // Shared by both forms. An unknown token gives an empty layout node and no row data, so the
  // driver gets no slot for it.
  auto build_row = [conn, row, row_id = row_id_](qiv_core::BuildCx& cx, std::uint64_t token,
                                                 std::size_t depth) -> std::pair<RNode, std::optional<TreeRowData<T>>> {
    const auto* n = conn->node(token);
    if (!n) return {cx.layout_only(nullptr), std::nullopt};
    TreeRowData<T> data{qiv_reactive::Signal<T>(n->item), qiv_reactive::Signal<std::size_t>(depth)};
    qiv_core::AnyPiece piece = row ? row(data) : qiv_core::AnyPiece{};
    RNode node = piece ? cx.build(std::move(piece)) : cx.layout_only(nullptr);
    if (row_id) set_row_id(node, row_id(n->item));
    return {node, data};
  };
  auto d = std::make_shared<qiv_core::list::TreeDriver>();
  d->children_count = [conn](std::optional<std::uint64_t> p) { return conn->children_of(p).size(); };
  // `at` throws for an index past the end, so callers must stay below children_count for the same
  // parent.
  d->child_at = [conn](std::optional<std::uint64_t> p, std::size_t i) { return conn->children_of(p).at(i); };
  d->expandable = [conn](std::uint64_t t) {
    const auto* n = conn->node(t);
    return n && !n->children.empty();
  };
  d->expanded = [conn, expanded_keys](std::uint64_t t) {
    const auto* n = conn->node(t);
    // Untracked: a driver query does not subscribe its caller. Changes are followed through the
    // tracked spec.expanded instead.
    return n && expanded_keys.get_untracked().contains(n->key);
  };
  d->parent_of = [conn](std::uint64_t t) -> std::optional<std::uint64_t> {
    const auto* n = conn->node(t);
    return n ? n->parent : std::nullopt;
  };
  d->node_builder = [build_row, conn](qiv_core::BuildCx& cx, std::uint64_t token) {
    std::size_t depth = 0;
    // Counts the ancestors: a root has 0, its child 1, a grandchild 2. The count stops at 1024,
    // which bounds the walk for deeper rows.
    for (auto p = conn->node(token) ? conn->node(token)->parent : std::nullopt; p && depth < 1024; ++depth)
      p = conn->node(*p) ? conn->node(*p)->parent : std::nullopt;
    auto [node, data] = build_row(cx, token, depth);
    return qiv_core::list::BuiltRow{node, data ? std::make_shared<Rebind>(conn, token, *data) : nullptr};
  };
  if (type_ahead_)
    d->type_select = [conn, f = type_ahead_](std::uint64_t t) {
      const auto* n = conn->node(t);
      return n ? f(n->item) : std::string();
    };
  d->owner = qiv_reactive::Scope::current().key();
  spec.driver = d;
  spec.row = [build_row](std::uint64_t token, std::size_t depth) -> qiv_core::AnyPiece {
    // The piece holds only the token and depth; the item is looked up when the piece is built, so
    // it reflects the outline at that moment.
    return qiv_core::AnyPiece(qiv_core::piece_fn([build_row, token, depth](qiv_core::BuildCx& cx) {
      return build_row(cx, token, depth).first;
    }));
  };
  return build_tree(cx, std::move(spec));
}

}  // namespace qiv_pieces
