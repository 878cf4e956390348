#pragma once
// Document tabs: a strip of titled tabs above the page of the selected one.
//
//   Signal<std::string> shown(std::string("readme"));
//   Signal<std::vector<Tab>> open(std::vector<Tab>{
//       tab("readme", "README", label("…")),
//       tab("notes", tr("notes-title"), [] { return notes_page().any(); }).on_close([=] { … })});
//   tabs(shown, open).on_select([](const std::string& key) { … })
//
// A page is built once, when its tab first appears, and lives while its tab is open:
// selecting another tab hides it without a rebuild (its state stays), closing the tab (taking
// it out of the list) disposes it. Between tab views of one `group`, a key that leaves one and
// appears in another in the same turn (a tab dragged to another window) moves its page, node
// and state included.
//
// Forms: with the backend's native_document_tabs() a "qiv.document_tabs" node (the native
// strip; the pages are its children, placed below the strip); otherwise a composed strip (a
// "qiv.container" group with role TabList holding one selectable button with role Tab per
// tab, id "qiv_tab:<key>", and a "qiv_tab_close:<key>" button for closable tabs) above the
// pages, every page at the same origin and only the selected one presented.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "qiv_core/build/any_piece.hpp"
#include "qiv_pieces/decorated.hpp"
#include "qiv_reactive/signal.hpp"

namespace qiv_pieces {

using TabContent = std::function<qiv_core::AnyPiece()>;

// One document tab: a key unique among the open tabs of its group, a title, the page's
// content (none: the page comes from wherever the tab lives now, see MoveTab) and an
// optional close action, which also gives the tab its close button.
class Tab {
 public:
  Tab() = default;
  Tab(std::string key, TextSource title, TabContent content)
      : key_(std::move(key)), title_(std::move(title)), content_(std::move(content)) {}
  Tab on_close(std::function<void()> action) && {
    close_ = std::move(action);
    return std::move(*this);
  }

  const std::string& key() const { return key_; }
  const TextSource& title() const { return title_; }
  const TabContent& content() const { return content_; }
  const std::function<void()>& close_action() const { return close_; }

 private:
  std::string key_;
  TextSource title_;
  TabContent content_;
  std::function<void()> close_;
};

// The content is a function returning an AnyPiece, or a piece (built once: a second build
// of the same Tab value builds nothing).
template <class X, class C>
  requires IntoText<X>
Tab tab(std::string key, X&& title, C&& content) {
  TabContent make;
  if constexpr (std::is_invocable_r_v<qiv_core::AnyPiece, std::remove_cvref_t<C>&>) {
    make = std::forward<C>(content);
  } else {
    auto held = std::make_shared<qiv_core::AnyPiece>(std::forward<C>(content));
    make = [held] { return std::move(*held); };
  }
  return Tab(std::move(key), into_text(std::forward<X>(title)), std::move(make));
}
// A tab that brings no content: its page is the one the tree already has for the key.
template <class X>
  requires IntoText<X>
Tab tab(std::string key, X&& title) {
  return Tab(std::move(key), into_text(std::forward<X>(title)), {});
}

// Hosts one tab's page: builds the content into a page node and binds whether the tab is the
// shown one to that node (presented or not) with a seeded binding, so selection never
// rebuilds the page.
class TabChromeHost {
 public:
  TabChromeHost(TabContent content, Value<bool> shown) : content_(std::move(content)), shown_(std::move(shown)) {}
  RNode build(BuildCx& cx) &&;

 private:
  TabContent content_;
  Value<bool> shown_;
};

// The page of a tab that is already open in a tab view of `group`: the node the tree has for
// the key is taken out of where it is and attached here (NodeId, bindings and state kept);
// when the tree has none, a layout-only placeholder.
class MoveTab {
 public:
  explicit MoveTab(std::string key, std::string group = {}) : key_(std::move(key)), group_(std::move(group)) {}
  RNode build(BuildCx& cx) &&;
  // Whether the tree has a page for the key in the group (MoveTab would reuse it).
  static bool has_page(const std::string& key, const std::string& group = {});

 private:
  std::string key_;
  std::string group_;
};

class TabView;
template <class D>
class TabViewBuilder : public PieceBuilder<D, TabView> {
  using B = PieceBuilder<D, TabView>;

 public:
  // After the selected signal was written with the tab the user chose.
  D on_select(std::function<void(const std::string&)> f) && {
    return B::set([&](auto& t) { t.on_select_ = std::move(f); });
  }
  // After the tab's own close action; also gives every tab a close button.
  D on_close(std::function<void(const std::string&)> f) && {
    return B::set([&](auto& t) { t.on_close_ = std::move(f); });
  }
  // The user moved a tab to a new index. A list given as a Signal is reordered first (and the
  // native strip lets the user drag tabs only then).
  D on_move(std::function<void(const std::string&, std::size_t)> f) && {
    return B::set([&](auto& t) { t.on_move_ = std::move(f); });
  }
  // Tab views of one group share their pages: a key that leaves one and appears in another
  // in the same turn moves its page. Without a group a view shares with no other.
  D group(std::string name) && {
    return B::set([&](auto& t) { t.group_ = std::move(name); });
  }
};

class TabView : public Decorate<TabView>, public TabViewBuilder<TabView> {
 public:
  template <class D>
  using Builder = TabViewBuilder<D>;

  TabView(qiv_reactive::Signal<std::string> selected, std::function<std::vector<Tab>()> read,
          std::optional<qiv_reactive::Signal<std::vector<Tab>>> list)
      : selected_(selected), read_(std::move(read)), list_(list) {}

  RNode build(BuildCx& cx) &&;

 private:
  template <class>
  friend class TabViewBuilder;

  std::optional<std::string> group_;
  qiv_reactive::Signal<std::string> selected_;
  std::function<std::vector<Tab>()> read_;
  std::optional<qiv_reactive::Signal<std::vector<Tab>>> list_;
  std::function<void(const std::string&)> on_select_;
  std::function<void(const std::string&)> on_close_;
  std::function<void(const std::string&, std::size_t)> on_move_;
};

inline TabView tabs(qiv_reactive::Signal<std::string> selected, std::vector<Tab> list) {
  return TabView(selected, [list = std::move(list)] { return list; }, std::nullopt);
}
inline TabView tabs(qiv_reactive::Signal<std::string> selected, qiv_reactive::Signal<std::vector<Tab>> list) {
  return TabView(selected, [list] { return list.get(); }, list);
}

}  // namespace qiv_pieces
