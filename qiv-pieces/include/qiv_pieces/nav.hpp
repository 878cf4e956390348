#pragma once
// Navigation pieces: the Route interface pages implement, sidebar items, the Nav selector
// (a sidebar beside the selected item's page), back handlers, selection persistence, local
// navigation, and forwarding functions for routes.
//
//   Signal<Page> shown(Page::discover());
//   nav<Page>(shown)
//       .title(tr("app-title"))
//       .items(std::tuple{item(Page::discover(), tr("discover")), city_items, item(Page::settings(), "…")})
//       .destination([](Page p) { return page_content(p); })
//       .id("city_sidebar")
//
// The selector registers a navigation controller (its segment is the selected route's key),
// so links, deep links, route requests and automation reach it; a Nav built inside
// `local_navigation` does not. Forms: "qiv.nav" holds the sidebar ("qiv.nav_menu", one row
// node per header or item) and the detail, whose pages are "qiv.nav_page" nodes built when
// first shown and presented only while selected (a few are kept built).

#include <concepts>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "qiv_core/build/any_piece.hpp"
#include "qiv_core/nav/fold_split.hpp"
#include "qiv_core/nav/nav.hpp"
#include "qiv_pieces/decorated.hpp"
#include "qiv_reactive/binding.hpp"
#include "qiv_reactive/signal.hpp"
#include "qiv_spec/menu.hpp"

namespace qiv_pieces {

// ---- routes

template <class P>
concept Route = std::copyable<P> && requires(const P& p, std::string_view key) {
  { p.key() } -> std::convertible_to<std::string>;
  { p.title() } -> std::convertible_to<std::string>;
  { P::from_key(key) } -> std::convertible_to<std::optional<P>>;
};

// Segments and parameters of a route; its display form is the encoded route.
struct RoutePath {
  std::vector<std::string> segments;
  qiv_core::nav::RouteParams params;
  std::string to_route() const { return qiv_core::nav::encode_route(segments, params); }
  bool navigate() const { return qiv_core::nav::navigate(to_route()); }
  friend std::string to_string(const RoutePath& p) { return p.to_route(); }
  bool operator==(const RoutePath&) const = default;
};

inline bool navigate(std::string_view route) { return qiv_core::nav::navigate(route); }
inline bool nav_back() { return qiv_core::nav::nav_back(); }
inline std::optional<std::string> current_route() { return qiv_core::nav::current_route(); }
inline std::optional<std::string> route_param(std::string_view name) { return qiv_core::nav::route_param(name); }
inline const qiv_core::nav::RouteParams& route_params() { return qiv_core::nav::route_params(); }

// ---- back handlers, local navigation

// Registers a back handler for the current scope (unregistered when the scope is disposed).
void install_back_handler(std::function<bool()> enabled, std::function<void()> action);
// Navigations built inside `piece` stay out of the application's route.
qiv_core::AnyPiece local_navigation(qiv_core::AnyPiece piece);
bool participates_in_app_route();

// ---- items

// One sidebar row as the selector sees it, whatever the page type.
struct NavEntry {
  std::string key;
  TextSource title;
  std::optional<TextSource> badge;
  std::optional<FractionSource> progress;  // 0...1; a negative value shows a spinner
  std::optional<std::string> image;        // an image name (a symbol's or an asset)
  bool immersive = false;                  // the page fills the window, no sidebar
  std::optional<std::string> section;      // rows of one section share its header
  std::function<std::vector<qiv_spec::MenuItem>()> menu;
  bool fixed = false;   // never moves in a reorderable sidebar
  bool sorted = false;  // may change section, keeps its section's sorted order
};

template <Route P>
class NavItem {
 public:
  NavItem(P route, TextSource title) : route_(std::move(route)) { entry_.title = std::move(title); }

  template <class X> NavItem badge(X&& text) && { entry_.badge = into_text(std::forward<X>(text)); return std::move(*this); }
  template <class X> NavItem progress(X&& value) && { entry_.progress = into_fraction(std::forward<X>(value)); return std::move(*this); }
  NavItem image(std::string name) && { entry_.image = std::move(name); return std::move(*this); }
  NavItem immersive(bool on = true) && { entry_.immersive = on; return std::move(*this); }
  NavItem section(std::string title) && { entry_.section = std::move(title); return std::move(*this); }
  NavItem menu(std::function<std::vector<qiv_spec::MenuItem>()> items) && { entry_.menu = std::move(items); return std::move(*this); }
  NavItem fixed(bool on = true) && { entry_.fixed = on; return std::move(*this); }
  NavItem sorted(bool on = true) && { entry_.sorted = on; return std::move(*this); }

  const P& route() const { return route_; }
  NavEntry entry() const {
    NavEntry e = entry_;
    e.key = route_.key();
    return e;
  }

 private:
  P route_;
  NavEntry entry_;
};

template <Route P, class X>
  requires IntoText<X>
NavItem<P> item(P route, X&& title) {
  return NavItem<P>(std::move(route), into_text(std::forward<X>(title)));
}

// A sidebar row moved by the user or automation: its key, the section it lands in and the
// key of the row it now stands before (none: the end).
struct SidebarMove {
  std::string key;
  std::optional<std::string> section;
  std::optional<std::string> before;
  bool operator==(const SidebarMove&) const = default;
};

// ---- the selector, type erased

struct SelectorSpec {
  std::function<std::vector<NavEntry>()> entries;  // tracked
  std::function<std::string()> selected_key;       // tracked
  std::function<std::string()> peek_key;
  // Writes the page of a key (false: no page has it).
  std::function<bool(const std::string& key)> select_key;
  std::function<qiv_core::AnyPiece(const std::string& key)> destination;
  std::optional<TextSource> title;
  std::optional<std::string> persist_key;
  std::function<void(const SidebarMove& move)> on_move;  // a reorderable sidebar
  double sidebar_width = 240;
};
RNode build_selector(BuildCx& cx, SelectorSpec spec);
// The warning when two items share a route key (the first keeps it).
inline constexpr std::string_view kSharedKeyPrefix = "qiv-pieces: navigation items share the route key ";
inline constexpr std::string_view kSharedKeySuffix = "; the first keeps it";

// The two-pane split of a selector as a piece: the sidebar, a gap, the content; the split moves
// to a window's fold when both sides keep at least 200 points.
class FoldSplit : public Decorate<FoldSplit> {
 public:
  FoldSplit(qiv_core::AnyPiece sidebar, qiv_core::AnyPiece content)
      : sidebar_(std::move(sidebar)), content_(std::move(content)) {}
  FoldSplit sidebar_width(double width) && {
    width_ = width;
    return std::move(*this);
  }
  FoldSplit gap(double gap) && {
    gap_ = gap;
    return std::move(*this);
  }
  RNode build(BuildCx& cx) &&;

 private:
  qiv_core::AnyPiece sidebar_, content_;
  std::optional<double> width_;
  double gap_ = 1;
};
template <class A, class B>
FoldSplit fold_split(A&& sidebar, B&& content) {
  return FoldSplit(qiv_core::AnyPiece(std::forward<A>(sidebar)), qiv_core::AnyPiece(std::forward<B>(content)));
}
// The split state follows the ambient fold of the window being built; its node is re-laid out.
void follow_folds(const std::shared_ptr<qiv_core::nav::FoldSplitState>& split, RNode node);

// Saves the key a function reads whenever it differs from the one saved last.
void persist_selection(std::string store_key, std::function<std::string()> key);

// ---- Nav

template <Route P, class Sel>
  requires qiv_reactive::Binding<Sel, P>
class Nav : public Decorate<Nav<P, Sel>> {
 public:
  explicit Nav(Sel selection) : selection_(std::move(selection)) {}

  // A tuple whose members are NavItems, vectors of them or Signals of vectors of them.
  template <class... M>
  Nav items(std::tuple<M...> members) && {
    std::apply([&](auto&... m) { (add(std::move(m)), ...); }, members);
    return std::move(*this);
  }
  template <class X>
    requires IntoText<X>
  Nav title(X&& text) && {
    title_ = into_text(std::forward<X>(text));
    return std::move(*this);
  }
  Nav destination(std::function<qiv_core::AnyPiece(P)> f) && {
    destination_ = std::move(f);
    return std::move(*this);
  }
  // Restores the selection from the navigation store at build (unless a deep link was given)
  // and saves it whenever it changes.
  Nav persist(std::string key) && {
    persist_ = std::move(key);
    return std::move(*this);
  }
  Nav reorderable(std::function<void(const SidebarMove&)> on_move) && {
    on_move_ = std::move(on_move);
    return std::move(*this);
  }
  Nav sidebar_width(double width) && {
    width_ = width;
    return std::move(*this);
  }

  RNode build(BuildCx& cx) && {
    SelectorSpec spec;
    auto parts = std::move(parts_);
    spec.entries = [parts] {
      std::vector<NavEntry> out;
      for (const auto& part : parts) part(out);
      return out;
    };
    Sel sel = selection_;
    spec.selected_key = [sel] { return std::string(sel.read().key()); };
    spec.peek_key = [sel] { return std::string(sel.peek().key()); };
    spec.select_key = [sel](const std::string& key) {
      auto page = P::from_key(key);
      if (!page) return false;
      if (std::string(sel.peek().key()) != key) sel.write(std::move(*page));
      return true;
    };
    if (destination_) {
      spec.destination = [f = destination_](const std::string& key) -> qiv_core::AnyPiece {
        auto page = P::from_key(key);
        return page ? f(std::move(*page)) : qiv_core::AnyPiece{};
      };
    }
    spec.title = title_;
    spec.persist_key = persist_;
    spec.on_move = on_move_;
    spec.sidebar_width = width_;
    return build_selector(cx, std::move(spec));
  }

 private:
  using Part = std::function<void(std::vector<NavEntry>&)>;
  void add(NavItem<P> item) {
    parts_.push_back([e = item.entry()](std::vector<NavEntry>& out) { out.push_back(e); });
  }
  void add(std::vector<NavItem<P>> items) {
    std::vector<NavEntry> entries;
    for (const auto& i : items) entries.push_back(i.entry());
    parts_.push_back([entries](std::vector<NavEntry>& out) { out.insert(out.end(), entries.begin(), entries.end()); });
  }
  void add(qiv_reactive::Signal<std::vector<NavItem<P>>> items) {
    parts_.push_back([items](std::vector<NavEntry>& out) {
      for (const auto& i : items.get()) out.push_back(i.entry());
    });
  }

  Sel selection_;
  std::vector<Part> parts_;
  std::optional<TextSource> title_;
  std::function<qiv_core::AnyPiece(P)> destination_;
  std::optional<std::string> persist_;
  std::function<void(const SidebarMove&)> on_move_;
  double width_ = 240;
};

template <Route P, class Sel>
  requires qiv_reactive::Binding<Sel, P>
Nav<P, Sel> nav(Sel selection) {
  return Nav<P, Sel>(std::move(selection));
}

}  // namespace qiv_pieces
