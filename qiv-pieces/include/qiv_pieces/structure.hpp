#pragma once
// Structure pieces: keyed lists on the native list view, the standard list row, keyed
// repeats and the conditional (`when`, the engine's).
//
//   Signal<std::vector<City>> cities(...);
//   list(items([=] { return cities.get(); }, [](const City& c) { return c.id; }),
//        [](const RowData<City>& row) { return label([row] { return row.item.get().name; }).any(); })
//       .on_select([](std::size_t row) { ... })
//       .empty(label("No cities"))
//
// Each row is built once per key, when the native view first shows it, inside its own scope;
// later changes reach it through its RowData (item and index signals). The collection is
// re-read in an effect: each change becomes a splice of the native rows or a reload.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "qiv_core/build/any_piece.hpp"
#include "qiv_core/build/when.hpp"
#include "qiv_core/list/key_token.hpp"
#include "qiv_core/list/list.hpp"
#include "qiv_pieces/decorated.hpp"
#include "qiv_reactive/runtime.hpp"
#include "qiv_reactive/scope.hpp"
#include "qiv_reactive/signal.hpp"
#include "qiv_spec/list_events.hpp"

namespace qiv_pieces {

using qiv_core::When;
using qiv_core::when;

// ---- items and rows

template <class T>
struct Items {
  std::function<std::vector<T>()> source;  // may read signals (re-run in an effect)
  std::function<std::uint64_t(const T&)> token_of;
};

template <class F, class K>
auto items(F&& source, K&& key_of) {
  using T = typename std::remove_cvref_t<std::invoke_result_t<F&>>::value_type;
  return Items<T>{std::function<std::vector<T>()>(std::forward<F>(source)),
                  [key = std::forward<K>(key_of)](const T& item) { return qiv_core::list::key_token(key(item)); }};
}

// A row's data: its item and its index.
template <class T>
struct RowData {
  qiv_reactive::Signal<T> item;
  qiv_reactive::Signal<std::size_t> index;
};

// The connection of an Items collection to a list driver.
template <class T>
class ItemsConn final : public qiv_core::list::RowConn, public std::enable_shared_from_this<ItemsConn<T>> {
 public:
  using RowFn = std::function<qiv_core::AnyPiece(const RowData<T>&)>;
  ItemsConn(Items<T> items, RowFn row) : items_(std::move(items)), row_(std::move(row)) {}

  std::size_t len() const override { return values_.size(); }
  std::uint64_t token_at(std::size_t i) const override { return i < tokens_.size() ? tokens_[i] : 0; }
  std::span<const std::uint64_t> tokens_now() const override { return tokens_; }
  const std::vector<T>& values() const { return values_; }

  std::vector<std::uint64_t> refresh() override {
    values_ = items_.source();
    std::vector<std::uint64_t> next;
    next.reserve(values_.size());
    for (const T& v : values_) next.push_back(items_.token_of(v));
    return std::exchange(tokens_, std::move(next));
  }

  void note_moved(std::size_t from, std::size_t to) override {
    if (from >= values_.size() || to >= values_.size()) return;
    auto move = [&](auto& v) {
      auto x = std::move(v[from]);
      v.erase(v.begin() + static_cast<std::ptrdiff_t>(from));
      v.insert(v.begin() + static_cast<std::ptrdiff_t>(to), std::move(x));
    };
    move(values_);
    move(tokens_);
  }

  struct Slot final : qiv_core::list::RowSlot {
    std::weak_ptr<ItemsConn> conn;
    RowData<T> data;
    Slot(std::weak_ptr<ItemsConn> c, RowData<T> d) : conn(std::move(c)), data(std::move(d)) {}
    void rebind(std::size_t index) override {
      auto c = conn.lock();
      if (!c || index >= c->values_.size()) return;
      qiv_reactive::batch([&] {
        if constexpr (std::equality_comparable<T>)
          data.item.set_if_changed(c->values_[index]);
        else
          data.item.set(c->values_[index]);
        data.index.set_if_changed(index);
      });
    }
  };

  qiv_core::list::BuiltRow slot_at(std::size_t index, qiv_core::BuildCx& cx) override {
    RowData<T> data{qiv_reactive::Signal<T>(values_.at(index)), qiv_reactive::Signal<std::size_t>(index)};
    qiv_core::AnyPiece piece = row_ ? row_(data) : qiv_core::AnyPiece{};
    RNode content = piece ? cx.build(std::move(piece)) : cx.layout_only(nullptr);
    return {content, std::make_shared<Slot>(this->weak_from_this(), std::move(data))};
  }

 private:
  Items<T> items_;
  RowFn row_;
  std::vector<T> values_;
  std::vector<std::uint64_t> tokens_;
};

// ---- list options

// Drag reordering: apply(from, to) moves the row in the data; the guard answers the allowed
// destination (negative: refused).
class Reorder {
 public:
  explicit Reorder(std::function<void(std::size_t from, std::size_t to)> apply) : apply_(std::move(apply)) {}
  Reorder guard(std::function<std::int64_t(std::size_t from, std::size_t to)> f) && {
    guard_ = std::move(f);
    return std::move(*this);
  }
  qiv_core::list::ListMovesDriver driver() const {
    auto guard = guard_;
    return {[guard](std::size_t from, std::size_t to) { return guard ? guard(from, to) : static_cast<std::int64_t>(to); },
            apply_};
  }

 private:
  std::function<void(std::size_t, std::size_t)> apply_;
  std::function<std::int64_t(std::size_t, std::size_t)> guard_;
};

// Rows grouped under headers: a header starts every run of rows with one section key (0:
// none).
template <class T>
struct ListSections {
  std::function<std::uint64_t(const T& item)> key_of;
  std::function<qiv_core::AnyPiece(const T& first)> header;
};

struct Delete {
  std::function<bool(std::size_t row)> guard;
  std::function<void(std::size_t row)> apply;
};

struct SwipeAction {
  std::string title;
  bool destructive = false;
  qiv_spec::SwipeEdge edge = qiv_spec::SwipeEdge::Trailing;
  std::function<void(std::size_t row)> action;
};

// A command of a row's context menu.
struct RowCommand {
  std::string title;
  std::function<void(std::size_t row)> action;
  bool destructive = false;
};

// Remembers the first visible row of a list and brings it back after a rebuild.
class RememberRows {
 public:
  void report(RNode list, const qiv_spec::ListViewport& viewport);
  // Scrolls the (rebuilt) list to the remembered row when it still has it.
  void mount(RNode list) const;
  std::optional<std::uint64_t> token() const { return token_; }
  double offset() const { return offset_; }

 private:
  std::optional<std::uint64_t> token_;
  double offset_ = 0;
};

// What a list piece hands the engine, whatever its item type.
struct ListSpec {
  std::shared_ptr<qiv_core::list::RowConn> conn;
  std::function<qiv_core::AnyPiece()> empty;
  bool multi = false;
  std::function<void(const std::vector<std::size_t>&)> on_selection;
  std::function<void(std::size_t)> on_select;
  std::function<void(std::size_t)> on_activate;
  std::function<std::vector<std::size_t>()> selected_rows;
  std::optional<qiv_reactive::Signal<std::optional<std::size_t>>> scroll_to;
  std::optional<qiv_core::list::ListMovesDriver> moves;
  std::optional<Delete> deletes;
  std::vector<SwipeAction> swipe;
  std::vector<RowCommand> commands;
  std::function<std::uint64_t(std::size_t row)> section_key;
  std::function<qiv_core::AnyPiece(std::size_t first_row)> section_header;
  std::function<void(const qiv_spec::ListViewport&)> on_viewport;
  std::shared_ptr<RememberRows> remember;
};
// "List built once" when the list's connection was built already.
RNode build_list(qiv_core::BuildCx& cx, ListSpec spec);

template <class T>
class List;

template <class D, class T>
class ListBuilder : public PieceBuilder<D, List<T>> {
  using B = PieceBuilder<D, List<T>>;

 public:
  // Shown while the list has no rows.
  template <class P>
  D empty(P&& piece) && {
    auto held = std::make_shared<qiv_core::AnyPiece>(std::forward<P>(piece));
    return B::set([&](auto& l) { l.spec_.empty = [held] { return std::move(*held); }; });
  }
  D multi_select() && { return B::set([](auto& l) { l.spec_.multi = true; }); }
  D on_selection(std::function<void(const std::vector<std::size_t>&)> f) && {
    return B::set([&](auto& l) { l.spec_.on_selection = std::move(f); });
  }
  D on_select(std::function<void(std::size_t)> f) && { return B::set([&](auto& l) { l.spec_.on_select = std::move(f); }); }
  // A double click, Return or Enter on a row.
  D on_activate(std::function<void(std::size_t)> f) && {
    return B::set([&](auto& l) { l.spec_.on_activate = std::move(f); });
  }
  // The selection the list shows, read reactively (rows past the end are ignored).
  D selected_rows(std::function<std::vector<std::size_t>()> f) && {
    return B::set([&](auto& l) { l.spec_.selected_rows = std::move(f); });
  }
  // Whenever the signal holds a row the list scrolls to it, then writes none back.
  D scroll_to_row(qiv_reactive::Signal<std::optional<std::size_t>> row) && {
    return B::set([&](auto& l) { l.spec_.scroll_to = row; });
  }
  D reorderable(Reorder reorder) && { return B::set([&](auto& l) { l.spec_.moves = reorder.driver(); }); }
  D sections(ListSections<T> sections) && { return B::set([&](auto& l) { l.sections_ = std::move(sections); }); }
  D deletable(Delete del) && { return B::set([&](auto& l) { l.spec_.deletes = std::move(del); }); }
  D swipe_actions(std::vector<SwipeAction> actions) && { return B::set([&](auto& l) { l.spec_.swipe = std::move(actions); }); }
  D row_commands(std::vector<RowCommand> commands) && {
    return B::set([&](auto& l) { l.spec_.commands = std::move(commands); });
  }
  D on_viewport(std::function<void(const qiv_spec::ListViewport&)> f) && {
    return B::set([&](auto& l) { l.spec_.on_viewport = std::move(f); });
  }
  D remember(std::shared_ptr<RememberRows> rows) && { return B::set([&](auto& l) { l.spec_.remember = std::move(rows); }); }
};

template <class T>
class List : public Decorate<List<T>>, public ListBuilder<List<T>, T> {
 public:
  template <class D>
  using Builder = ListBuilder<D, T>;

  List(Items<T> items, typename ItemsConn<T>::RowFn row)
      : conn_(std::make_shared<ItemsConn<T>>(std::move(items), std::move(row))) {}

  RNode build(qiv_core::BuildCx& cx) && {
    spec_.conn = conn_;
    if (sections_) {
      std::weak_ptr<ItemsConn<T>> w = conn_;
      auto s = *sections_;
      spec_.section_key = [w, s](std::size_t row) -> std::uint64_t {
        auto c = w.lock();
        return c && row < c->values().size() && s.key_of ? s.key_of(c->values()[row]) : 0;
      };
      if (s.header)
        spec_.section_header = [w, s](std::size_t row) -> qiv_core::AnyPiece {
          auto c = w.lock();
          if (!c || row >= c->values().size()) return {};
          return s.header(c->values()[row]);
        };
    }
    return build_list(cx, std::move(spec_));
  }

 private:
  template <class, class>
  friend class ListBuilder;
  std::shared_ptr<ItemsConn<T>> conn_;
  ListSpec spec_;
  std::optional<ListSections<T>> sections_;
};

template <class T, class F>
  requires std::is_invocable_r_v<qiv_core::AnyPiece, F&, const RowData<T>&>
List<T> list(Items<T> items, F&& row) {
  return List<T>(std::move(items), std::forward<F>(row));
}

// ---- the standard row

// An icon: a built-in symbol or a named image.
struct ItemIcon {
  std::string image;  // an image name ("qiv_symbol_…" for a symbol)
  static ItemIcon symbol(std::string_view symbol_name);
  static ItemIcon named(std::string name) { return {std::move(name)}; }
  bool operator==(const ItemIcon&) const = default;
};

class ListItem;
template <class D>
class ListItemBuilder : public PieceBuilder<D, ListItem> {
  using B = PieceBuilder<D, ListItem>;

 public:
  D icon(ItemIcon icon) && { return B::set([&](auto& i) { i.icon_ = std::move(icon); }); }
  D symbol(std::string_view name) && { return B::set([&](auto& i) { i.icon_ = ItemIcon::symbol(name); }); }
  template <class X>
  D tint(X&& color) && {
    return B::set([&](auto& i) { i.tint_ = into_value<qiv_geometry::Color>(std::forward<X>(color)); });
  }
  template <class X>
  D flag(X&& on) && {
    return B::set([&](auto& i) { i.flag_ = into_value<bool>(std::forward<X>(on)); });
  }
};

// With Cap::ListItem the native "qiv.list_item"; otherwise a row of leaves with an
// accessibility label.
class ListItem : public Decorate<ListItem>, public ListItemBuilder<ListItem> {
 public:
  template <class D>
  using Builder = ListItemBuilder<D>;
  explicit ListItem(TextSource title) : title_(std::move(title)) {}
  RNode build(qiv_core::BuildCx& cx) &&;
  // The composed form, whatever the backend.
  qiv_core::AnyPiece compose() &&;

 private:
  template <class>
  friend class ListItemBuilder;
  TextSource title_;
  std::optional<ItemIcon> icon_;
  std::optional<Value<qiv_geometry::Color>> tint_;
  Value<bool> flag_{false};
};

template <class X>
  requires IntoText<X>
ListItem list_item(X&& title) {
  return ListItem(into_text(std::forward<X>(title)));
}

// ---- keyed repeats

// One child per item; children whose key persists keep their node and state.
template <class T>
class Keyed {
 public:
  using ChildFn = std::function<qiv_core::AnyPiece(const T&)>;
  Keyed(std::function<std::vector<T>()> source, std::function<std::uint64_t(const T&)> token_of, ChildFn child)
      : source_(std::move(source)), token_of_(std::move(token_of)), child_(std::move(child)) {}
  RNode build(qiv_core::BuildCx& cx) &&;

 private:
  std::function<std::vector<T>()> source_;
  std::function<std::uint64_t(const T&)> token_of_;
  ChildFn child_;
};

// The shape keyed repeats share: tokens in, children reordered, new ones built, gone ones
// disposed.
struct KeyedSpec {
  std::function<std::vector<std::uint64_t>()> tokens;  // tracked
  std::function<qiv_core::AnyPiece(std::size_t index)> child;
};
RNode build_keyed(qiv_core::BuildCx& cx, KeyedSpec spec);

template <class T>
RNode Keyed<T>::build(qiv_core::BuildCx& cx) && {
  auto values = std::make_shared<std::vector<T>>();
  KeyedSpec spec;
  spec.tokens = [values, source = source_, token_of = token_of_] {
    *values = source();
    std::vector<std::uint64_t> out;
    out.reserve(values->size());
    for (const T& v : *values) out.push_back(token_of(v));
    return out;
  };
  spec.child = [values, child = child_](std::size_t i) { return i < values->size() ? child((*values)[i]) : qiv_core::AnyPiece{}; };
  return build_keyed(cx, std::move(spec));
}

template <class F, class K, class C>
auto keyed(F&& source, K&& key_of, C&& child) {
  using T = typename std::remove_cvref_t<std::invoke_result_t<F&>>::value_type;
  return Keyed<T>(std::function<std::vector<T>()>(std::forward<F>(source)),
                  [key = std::forward<K>(key_of)](const T& item) { return qiv_core::list::key_token(key(item)); },
                  std::function<qiv_core::AnyPiece(const T&)>(std::forward<C>(child)));
}

// Builds `build` inside a new child scope of the current one: disposing the row disposes what
// it created.
template <class F>
decltype(auto) in_row_scope(F&& build) {
  auto scope = qiv_reactive::Scope::child();
  return qiv_reactive::untrack([&] { return scope.enter(std::forward<F>(build)); });
}

}  // namespace qiv_pieces
