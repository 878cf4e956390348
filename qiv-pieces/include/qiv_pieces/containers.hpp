#pragma once
// Containers: Column, Row, ZStack, Scroll, Split, Pager, Disclosure and the inspector pane.
//
//   column(label("A"), label("B")).spacing(Space::Md)
//   scroll(column(...)).state(state)
//   split(sidebar, detail, share)

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "qiv_core/build/any_piece.hpp"
#include "qiv_core/build/piece_seq.hpp"
#include "qiv_core/focus.hpp"
#include "qiv_core/layout/alignment.hpp"
#include "qiv_core/layout/layout.hpp"
#include "qiv_pieces/decorated.hpp"
#include "qiv_pieces/scroll_state.hpp"
#include "qiv_spec/list_events.hpp"

namespace qiv_pieces {

using qiv_core::layout::Axis;
using qiv_core::layout::CrossAlign;

namespace containers {
// The stack node (its children are built into it afterwards).
RNode build_stack(BuildCx& cx, Value<Length> spacing, CrossAlign align, Axis axis);
RNode build_zstack(BuildCx& cx, Alignment alignment);
}  // namespace containers

// How a child is kept in a tuple: an AnyPiece sits in a plain holder, since std::tuple's
// converting constructors would otherwise probe AnyPiece's constrained constructor recursively.
struct HeldPiece {
  qiv_core::AnyPiece piece;
  RNode build(BuildCx& cx) && { return std::move(piece).build(cx); }
};
template <class P>
using held_t = std::conditional_t<std::is_same_v<std::remove_cvref_t<P>, qiv_core::AnyPiece>, HeldPiece,
                                  std::remove_cvref_t<P>>;
template <class P>
held_t<P> hold(P&& p) {
  if constexpr (std::is_same_v<std::remove_cvref_t<P>, qiv_core::AnyPiece>)
    return HeldPiece{std::forward<P>(p)};
  else
    return std::forward<P>(p);
}

template <class D, class Self>
class StackBuilder : public PieceBuilder<D, Self> {
  using B = PieceBuilder<D, Self>;

 public:
  template <class X>
  D spacing(X&& x) && {
    return B::set([&](Self& s) { s.spacing_ = into_value<Length>(std::forward<X>(x)); });
  }
  D align(CrossAlign a) && { return B::set([&](Self& s) { s.align_ = a; }); }
};

template <class S, Axis A>
class Stack : public Decorate<Stack<S, A>>, public StackBuilder<Stack<S, A>, Stack<S, A>> {
 public:
  template <class D>
  using Builder = StackBuilder<D, Stack>;

  Stack(S children, CrossAlign align) : children_(std::move(children)), align_(align) {}
  RNode build(BuildCx& cx) && {
    RNode node = containers::build_stack(cx, spacing_, align_, A);
    qiv_core::build_children(std::move(children_), node);
    return node;
  }

 private:
  template <class, class>
  friend class StackBuilder;
  S children_;
  Value<Length> spacing_{Length(0.0)};
  CrossAlign align_;
};

template <class S>
using Column = Stack<S, Axis::Vertical>;
template <class S>
using Row = Stack<S, Axis::Horizontal>;

template <class... Ps>
Column<std::tuple<held_t<Ps>...>> column(Ps&&... pieces) {
  return {std::tuple<held_t<Ps>...>(hold(std::forward<Ps>(pieces))...), CrossAlign::Start};
}
inline Column<std::vector<qiv_core::AnyPiece>> column(std::vector<qiv_core::AnyPiece> pieces) {
  return {std::move(pieces), CrossAlign::Start};
}
template <class... Ps>
Row<std::tuple<held_t<Ps>...>> row(Ps&&... pieces) {
  return {std::tuple<held_t<Ps>...>(hold(std::forward<Ps>(pieces))...), CrossAlign::Center};
}
// A row whose vertical alignment is given at creation.
template <class... Ps>
Row<std::tuple<held_t<Ps>...>> row_aligned(CrossAlign align, Ps&&... pieces) {
  return {std::tuple<held_t<Ps>...>(hold(std::forward<Ps>(pieces))...), align};
}
inline Row<std::vector<qiv_core::AnyPiece>> row(std::vector<qiv_core::AnyPiece> pieces) {
  return {std::move(pieces), CrossAlign::Center};
}

template <class D, class Self>
class ZStackBuilder : public PieceBuilder<D, Self> {
 public:
  D align(Alignment a) && {
    return PieceBuilder<D, Self>::set([&](Self& s) { s.alignment_ = a; });
  }
};

template <class S>
class ZStack : public Decorate<ZStack<S>>, public ZStackBuilder<ZStack<S>, ZStack<S>> {
 public:
  template <class D>
  using Builder = ZStackBuilder<D, ZStack>;

  explicit ZStack(S children) : children_(std::move(children)) {}
  RNode build(BuildCx& cx) && {
    RNode node = containers::build_zstack(cx, alignment_);
    qiv_core::build_children(std::move(children_), node);
    return node;
  }

 private:
  template <class, class>
  friend class ZStackBuilder;
  S children_;
  Alignment alignment_ = Alignment::Center;
};

template <class... Ps>
ZStack<std::tuple<held_t<Ps>...>> zstack(Ps&&... pieces) {
  return ZStack<std::tuple<held_t<Ps>...>>(std::tuple<held_t<Ps>...>(hold(std::forward<Ps>(pieces))...));
}

// ---- Scroll

// How a scroll view behaves past its ends, where it comes to rest and how it zooms.
enum class Bounce : std::uint8_t { None = 0, Allowed = 1, Automatic = 2 };
enum class ScrollSnap : std::uint8_t { None = 0, Paging = 1, Interval = 2 };
struct ScrollZoom {
  double min = 1, max = 1;
  // Follows the user's zooms; a write asks the view to zoom (animated inside with_animation).
  std::optional<qiv_reactive::Signal<double>> magnification;
};

struct ScrollConfig {
  Axis axis = Axis::Vertical;
  std::optional<qiv_reactive::Signal<std::optional<qiv_core::ScrollTarget>>> target;
  std::optional<ScrollState> state;
  std::optional<RememberScroll> remember;
  std::optional<Bounce> bounce;
  ScrollSnap snap = ScrollSnap::None;
  double snap_interval = 0;
  bool hides_indicators = false;
  std::optional<ScrollZoom> zoom;
  std::function<void(qiv_spec::ScrollPhase)> on_phase;
};

namespace containers {
// The scroll node and, under it, the node the child goes into.
std::pair<RNode, RNode> build_scroll(BuildCx& cx, const ScrollConfig& config);
void finish_scroll(RNode scroll, const ScrollConfig& config);
}  // namespace containers

template <class D, class Self>
class ScrollBuilder : public PieceBuilder<D, Self> {
  using B = PieceBuilder<D, Self>;

 public:
  D horizontal() && { return B::set([](Self& s) { s.config_.axis = Axis::Horizontal; }); }
  D target(qiv_reactive::Signal<std::optional<qiv_core::ScrollTarget>> target) && {
    return B::set([&](Self& s) { s.config_.target = target; });
  }
  D state(ScrollState state) && { return B::set([&](Self& s) { s.config_.state = state; }); }
  D remember(RememberScroll remember) && { return B::set([&](Self& s) { s.config_.remember = remember; }); }
  D bounce(Bounce bounce) && { return B::set([&](Self& s) { s.config_.bounce = bounce; }); }
  D hides_indicators() && { return B::set([](Self& s) { s.config_.hides_indicators = true; }); }
  // Comes to rest on whole pages (at most one from where the scroll began).
  D paging() && { return B::set([](Self& s) { s.config_.snap = ScrollSnap::Paging; }); }
  // Comes to rest on multiples of `interval` points (not positive and finite: no snapping).
  D snap_interval(double interval) && {
    return B::set([&](Self& s) {
      s.config_.snap = ScrollSnap::Interval;
      s.config_.snap_interval = interval;
    });
  }
  D zoom(ScrollZoom zoom) && { return B::set([&](Self& s) { s.config_.zoom = std::move(zoom); }); }
  // The phases of the user's scrolls (began, ended, decelerating, settled, snapped).
  D on_phase(std::function<void(qiv_spec::ScrollPhase)> f) && {
    return B::set([&](Self& s) { s.config_.on_phase = std::move(f); });
  }
};

template <class P>
class Scroll : public Decorate<Scroll<P>>, public ScrollBuilder<Scroll<P>, Scroll<P>> {
 public:
  template <class D>
  using Builder = ScrollBuilder<D, Scroll>;

  explicit Scroll(P child) : child_(std::move(child)) {}
  RNode build(BuildCx& cx) && {
    auto [scroll, host] = containers::build_scroll(cx, config_);
    BuildCx in = cx.inside(host);
    in.build(std::move(child_));
    containers::finish_scroll(scroll, config_);
    return scroll;
  }

 private:
  template <class, class>
  friend class ScrollBuilder;
  P child_;
  ScrollConfig config_;
};

template <class P>
Scroll<std::remove_cvref_t<P>> scroll(P&& child) {
  return Scroll<std::remove_cvref_t<P>>(std::forward<P>(child));
}

// ---- Split

enum class SplitAxis : std::uint8_t { Horizontal, Vertical };  // side by side / stacked

struct ShareBounds {
  double share = 0;
  double lower = 0;
  double upper = 1;
  double min_total = 0;
  bool operator==(const ShareBounds&) const = default;
};
// The share clamped so both panes keep `min_pane`; only to 0...1 when the total cannot hold
// both. Fatal for a negative or non-numeric total or minimum.
ShareBounds clamp_share(double share, double total, double min_pane);

namespace containers {
struct SplitBuild {
  RNode node;
  RNode first_host;
  RNode second_host;
};
SplitBuild build_split(BuildCx& cx, qiv_reactive::Signal<double> share,
                       std::optional<qiv_reactive::Signal<SplitAxis>> axis, double min_pane);
}  // namespace containers

template <class D, class Self>
class SplitBuilder : public PieceBuilder<D, Self> {
  using B = PieceBuilder<D, Self>;

 public:
  D axis(qiv_reactive::Signal<SplitAxis> axis) && { return B::set([&](Self& s) { s.axis_ = axis; }); }
  D min_pane(double length) && { return B::set([&](Self& s) { s.min_pane_ = length; }); }
};

template <class A, class B>
class Split : public Decorate<Split<A, B>>, public SplitBuilder<Split<A, B>, Split<A, B>> {
 public:
  template <class D>
  using Builder = SplitBuilder<D, Split>;

  Split(A first, B second, qiv_reactive::Signal<double> share)
      : first_(std::move(first)), second_(std::move(second)), share_(share) {}
  RNode build(BuildCx& cx) && {
    auto b = containers::build_split(cx, share_, axis_, min_pane_);
    BuildCx first(b.first_host), second(b.second_host);
    first.build(std::move(first_));
    second.build(std::move(second_));
    return b.node;
  }

 private:
  template <class, class>
  friend class SplitBuilder;
  A first_;
  B second_;
  qiv_reactive::Signal<double> share_;
  std::optional<qiv_reactive::Signal<SplitAxis>> axis_;
  double min_pane_ = 100;
};

template <class A, class B>
Split<std::remove_cvref_t<A>, std::remove_cvref_t<B>> split(A&& first, B&& second, qiv_reactive::Signal<double> share) {
  return {std::forward<A>(first), std::forward<B>(second), share};
}

// ---- Pager, disclosure, inspector

class Pager : public Decorate<Pager> {
 public:
  Pager(std::vector<qiv_core::AnyPiece> pages, qiv_reactive::Signal<std::size_t> index)
      : pages_(std::move(pages)), index_(index) {}
  RNode build(BuildCx& cx) &&;

 private:
  std::vector<qiv_core::AnyPiece> pages_;
  qiv_reactive::Signal<std::size_t> index_;
};
inline Pager pager(std::vector<qiv_core::AnyPiece> pages, qiv_reactive::Signal<std::size_t> index) {
  return Pager(std::move(pages), index);
}

class Disclosure : public Decorate<Disclosure> {
 public:
  Disclosure(TextSource title, qiv_reactive::Signal<bool> expanded, std::function<qiv_core::AnyPiece()> body)
      : title_(std::move(title)), expanded_(expanded), body_(std::move(body)) {}
  RNode build(BuildCx& cx) &&;

 private:
  TextSource title_;
  qiv_reactive::Signal<bool> expanded_;
  std::function<qiv_core::AnyPiece()> body_;
};
template <class X>
  requires IntoText<X>
Disclosure disclosure(X&& title, qiv_reactive::Signal<bool> expanded, std::function<qiv_core::AnyPiece()> body) {
  return Disclosure(into_text(std::forward<X>(title)), expanded, std::move(body));
}
// The native disclosure header alone, its title bound to the node.
RNode native_header(BuildCx& cx, const TextSource& title, qiv_reactive::Signal<bool> expanded);
// A disclosure header bound to its title and expanded flag: the native header when the
// backend has one, else a plain button whose title carries a disclosure triangle.
RNode bind_header(BuildCx& cx, const TextSource& title, qiv_reactive::Signal<bool> expanded);

// A disclosure's layout: the header, then the body below it (4 points apart).
class ExpanderLayout final : public qiv_core::layout::Layout {
 public:
  ExpanderLayout();
  qiv_core::layout::Size measure(qiv_core::layout::LayoutOps& ops, std::span<const RNode> children,
                                 qiv_core::layout::Proposal proposal) override;
  void place(qiv_core::layout::LayoutOps& ops, std::span<const RNode> children, qiv_geometry::Rect bounds) override;
  std::optional<double> baseline(qiv_core::layout::LayoutOps& ops, std::span<const RNode> children,
                                 qiv_core::layout::Size size) override;

 private:
  std::shared_ptr<qiv_core::layout::Layout> stack_;
};

class Inspector : public Decorate<Inspector> {
 public:
  Inspector(qiv_core::AnyPiece content, qiv_core::AnyPiece panel, qiv_reactive::Signal<bool> shown, double width)
      : content_(std::move(content)), panel_(std::move(panel)), shown_(shown), width_(width) {}
  RNode build(BuildCx& cx) &&;

 private:
  qiv_core::AnyPiece content_;
  qiv_core::AnyPiece panel_;
  qiv_reactive::Signal<bool> shown_;
  double width_;
};
inline Inspector inspector(qiv_core::AnyPiece content, qiv_core::AnyPiece panel_content,
                           qiv_reactive::Signal<bool> shown, double width = 280) {
  return Inspector(std::move(content), std::move(panel_content), shown, width);
}
// Whether the inspector presents its panel in compact form: the window's width class is
// compact. The compact panel overlays the trailing part of the content instead of taking
// its width (tracked: an inspector follows the size class).
bool inspector_compact();

}  // namespace qiv_pieces
