#pragma once
// Decorators: modifiers that every piece takes after it is configured.
//
//   label("Hello").padding(Space::Sm).background(Color::white()).id("greeting")
//
// The first decorator called is innermost: padding then background puts the background
// outside the padding. Wrapping decorators create one node around what they wrap; node
// operations act on the inner piece's own node. Piece options can still be set after
// decorators (they are forwarded to the inner piece).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "qiv_core/build/any_piece.hpp"
#include "qiv_core/build/build_cx.hpp"
#include "qiv_core/layout/alignment.hpp"
#include "qiv_core/tree/tweak_messages.hpp"
#include "qiv_geometry/color.hpp"
#include "qiv_geometry/insets.hpp"
#include "qiv_pieces/option.hpp"
#include "qiv_pieces/surface.hpp"
#include "qiv_pieces/tokens.hpp"
#include "qiv_spec/a11y.hpp"
#include "qiv_spec/paint.hpp"
#include "qiv_spec/platform_records.hpp"
#include "qiv_spec/transfer.hpp"

namespace qiv_pieces {

using qiv_core::BuildCx;
using qiv_core::RNode;
using qiv_core::layout::Alignment;

using BuildFn = std::move_only_function<RNode(BuildCx&)>;
using Wrapper = std::move_only_function<BuildFn(BuildFn)>;
using NodeOp = std::move_only_function<void(RNode)>;

enum class Dimension : std::uint8_t { Width, Height, Both };

namespace toolbar {
class ToolbarEntry;
// Contributes the entries when the decorated piece is built (qiv_pieces/toolbar.hpp).
NodeOp contribute_op(std::vector<ToolbarEntry> entries);
}  // namespace toolbar

// Accessibility settings: texts and flags static, localized or reactive.
class A11yBuilder {
 public:
  enum class Text : std::uint8_t { Label, Hint, Value };
  enum class Flag : std::uint8_t { Hidden, Expanded, Selected };

  template <class X> A11yBuilder& label(X&& x) { label_ = into_text(std::forward<X>(x)); return *this; }
  template <class X> A11yBuilder& hint(X&& x) { hint_ = into_text(std::forward<X>(x)); return *this; }
  template <class X> A11yBuilder& value(X&& x) { value_ = into_text(std::forward<X>(x)); return *this; }
  A11yBuilder& role(qiv_spec::Role role) { role_ = role; return *this; }
  // A heading of the given level (1 the most prominent).
  A11yBuilder& heading(std::uint8_t level) { role_ = qiv_spec::Role::heading(level); return *this; }
  template <class X> A11yBuilder& hidden(X&& x) { return flag(Flag::Hidden, into_value<bool>(std::forward<X>(x))); }
  template <class X> A11yBuilder& expanded(X&& x) { return flag(Flag::Expanded, into_value<bool>(std::forward<X>(x))); }
  template <class X> A11yBuilder& selected(X&& x) { return flag(Flag::Selected, into_value<bool>(std::forward<X>(x))); }

  struct Split {
    qiv_spec::A11yProps fixed;  // set once at build
    std::vector<std::pair<Text, TextSource>> texts;
    std::vector<std::pair<Flag, Value<bool>>> flags;
  };
  Split split() &&;

 private:
  A11yBuilder& flag(Flag f, Value<bool> v);
  std::optional<TextSource> label_, hint_, value_;
  std::optional<qiv_spec::Role> role_;
  std::vector<std::pair<Flag, Value<bool>>> flags_;
};

namespace decorators {
// The build of a decorated piece: the inner piece with its node operations, the wrappers in
// call order, the element link when a wrapper exists, then the after-build hooks.
RNode build_decorated(BuildCx& cx, BuildFn inner, std::vector<NodeOp> ops, std::vector<Wrapper> wrappers,
                      std::vector<NodeOp> after);

Wrapper padding(Value<qiv_geometry::Insets> insets);
Wrapper frame(Value<std::optional<double>> width, Value<std::optional<double>> height);
Wrapper min_width(Value<double> width);
Wrapper max_width(double width);
Wrapper min_height(double height);
Wrapper max_height(double height);
Wrapper grow(Dimension dimension);
Wrapper aligned(Alignment alignment);
Wrapper overlay(qiv_core::AnyPiece piece, Alignment alignment);
Wrapper background(Value<qiv_spec::Paint> paint);
Wrapper corner_radius(Value<double> radius);
Wrapper surface(Value<Surface> surface);
Wrapper opacity(Value<double> opacity);
// NaN shows the node (1); anything else is clamped to 0...1.
double sanitized_opacity(double opacity);

NodeOp cursor(Value<qiv_spec::Cursor> cursor);
NodeOp selectable();
NodeOp tweak(std::function<void(RNode)> f);
NodeOp a11y(A11yBuilder::Split settings);
NodeOp id(std::string id);
NodeOp id_of(std::function<std::string()> f);
NodeOp tooltip(TextSource text);
// Makes the node a drag source: the offer for the press point, made inside the piece's scope
// when a drag starts (none: no drag).
using DragOffer = std::function<std::optional<qiv_spec::transfer::Offer>(qiv_geometry::Point)>;
NodeOp drag_source(DragOffer offer);
// Makes the node a drop target; its callbacks run inside the piece's scope, guarded, and not
// at all once that scope is gone.
NodeOp drop_target(qiv_spec::transfer::Target target);

// The warnings the tree logs when `.selectable()` / a text field's `.secure()` replaced a
// tweaked native view.
inline constexpr std::string_view kSelectableAfterTweak = qiv_core::messages::kSelectableAfterTweak;
inline constexpr std::string_view kSecureAfterTweak = qiv_core::messages::kSecureAfterTweak;
// Records in the tree that a node was tweaked / answers whether it was.
void note_tweaked(RNode node);
bool was_tweaked(RNode node);
// Touch help hides this long after it is shown.
inline constexpr std::uint32_t kTouchHelpMs = 3000;
}  // namespace decorators

template <class P>
class Decorated;

template <class P>
struct is_decorated : std::false_type {};
template <class P>
struct is_decorated<Decorated<P>> : std::true_type {};

// Builder methods that stay callable after decorators. A piece declares its builders once,
// in a mixin `XBuilder<D>` deriving from `PieceBuilder<D, X>`, derives from `XBuilder<X>` and
// names it `template <class D> using Builder = XBuilder<D>`; `Decorated<X>` then derives from
// `XBuilder<Decorated<X>>`, so `button(t).padding(4).style(...)` configures the inner button.
template <class D, class P>
class PieceBuilder {
 protected:
  // Applies f to the piece being configured and returns the whole value.
  template <class F>
  D set(F&& f) {
    f(builder_piece());
    return std::move(static_cast<D&>(*this));
  }
  P& builder_piece() {
    if constexpr (std::is_same_v<D, P>)
      return static_cast<D&>(*this);
    else
      return static_cast<D&>(*this).inner();
  }
};

namespace detail {
struct NoBuilder {};
template <class P, class D>
struct builder_of {
  using type = NoBuilder;
};
template <class P, class D>
  requires requires { typename P::template Builder<D>; }
struct builder_of<P, D> {
  using type = typename P::template Builder<D>;
};
}  // namespace detail

// The decorator methods, shared by every piece and by Decorated itself.
template <class Self>
class Decorate {
 public:
  qiv_core::AnyPiece any() && { return qiv_core::AnyPiece(std::move(self())); }

  template <class F>
  auto apply_if(bool condition, F f) && -> std::invoke_result_t<F, Self> {
    if (condition) return f(std::move(self()));
    return std::invoke_result_t<F, Self>(std::move(self()));
  }

  template <class X>
  auto padding(X&& x) && {
    if constexpr (IntoValue<Length, X>)
      return std::move(*this).wrapped().push(decorators::padding(
          into_value<Length>(std::forward<X>(x)).map([](const Length& l) { return qiv_geometry::Insets::uniform(l); })));
    else
      return std::move(*this).wrapped().push(decorators::padding(into_value<qiv_geometry::Insets>(std::forward<X>(x))));
  }
  auto frame(std::optional<double> width, std::optional<double> height) && {
    return std::move(*this).wrapped().push(decorators::frame(width, height));
  }
  template <class W, class H>
    requires(IntoValue<std::optional<double>, W> && IntoValue<std::optional<double>, H>)
  auto frame(W&& width, H&& height) && {
    return std::move(*this).wrapped().push(decorators::frame(into_value<std::optional<double>>(std::forward<W>(width)),
                                                             into_value<std::optional<double>>(std::forward<H>(height))));
  }
  auto width(Length w) && { return std::move(*this).frame(w.value, std::nullopt); }
  auto height(Length h) && { return std::move(*this).frame(std::nullopt, h.value); }
  template <class X>
  auto min_width(X&& x) && {
    return std::move(*this).wrapped().push(decorators::min_width(into_value<double>(std::forward<X>(x))));
  }
  auto max_width(Length w) && { return std::move(*this).wrapped().push(decorators::max_width(w)); }
  auto min_height(Length h) && { return std::move(*this).wrapped().push(decorators::min_height(h)); }
  auto max_height(Length h) && { return std::move(*this).wrapped().push(decorators::max_height(h)); }
  auto grow(Dimension d = Dimension::Both) && { return std::move(*this).wrapped().push(decorators::grow(d)); }
  auto aligned(Alignment a) && { return std::move(*this).wrapped().push(decorators::aligned(a)); }
  template <class O>
  auto overlay_aligned(O&& piece, Alignment a) && {
    return std::move(*this).wrapped().push(decorators::overlay(qiv_core::AnyPiece(std::forward<O>(piece)), a));
  }
  // A colour, an ink or a gradient (static or reactive).
  template <class X>
  auto background(X&& x) && {
    if constexpr (IntoValue<qiv_spec::Paint, X>)
      return std::move(*this).wrapped().push(decorators::background(into_value<qiv_spec::Paint>(std::forward<X>(x))));
    else
      return std::move(*this).wrapped().push(decorators::background(
          into_value<qiv_geometry::Color>(std::forward<X>(x)).map([](const qiv_geometry::Color& c) { return qiv_spec::Paint(c); })));
  }
  template <class X>
  auto corner_radius(X&& x) && {
    if constexpr (IntoValue<Length, X>)
      return std::move(*this).wrapped().push(decorators::corner_radius(
          into_value<Length>(std::forward<X>(x)).map([](const Length& l) { return l.value; })));
    else
      return std::move(*this).wrapped().push(decorators::corner_radius(into_value<double>(std::forward<X>(x))));
  }
  template <class X>
  auto surface(X&& x) && {
    return std::move(*this).wrapped().push(decorators::surface(into_value<Surface>(std::forward<X>(x))));
  }
  auto card() && { return std::move(*this).surface(Surface::card()); }
  template <class X>
  auto opacity(X&& x) && {
    return std::move(*this).wrapped().push(decorators::opacity(into_value<double>(std::forward<X>(x))));
  }
  template <class X>
  auto cursor(X&& x) && {
    return std::move(*this).wrapped().push_node(decorators::cursor(into_value<qiv_spec::Cursor>(std::forward<X>(x))));
  }
  auto selectable() && { return std::move(*this).wrapped().push_node(decorators::selectable()); }
  auto tweak(std::function<void(RNode)> f) && { return std::move(*this).wrapped().push_node(decorators::tweak(std::move(f))); }
  template <class F>
  auto a11y(F f) && {
    A11yBuilder b;
    f(b);
    return std::move(*this).wrapped().push_node(decorators::a11y(std::move(b).split()));
  }
  auto id(std::string id) && { return std::move(*this).wrapped().push_node(decorators::id(std::move(id))); }
  template <class F>
  auto id_of(F f) && {
    return std::move(*this).wrapped().push_node(decorators::id_of(std::function<std::string()>(std::move(f))));
  }
  template <class X>
  auto tooltip(X&& x) && {
    return std::move(*this).wrapped().push_node(decorators::tooltip(into_text(std::forward<X>(x))));
  }
  template <class F>
  auto drag_source(F f) && {
    return std::move(*this).wrapped().push_node(decorators::drag_source(decorators::DragOffer(std::move(f))));
  }
  auto drop_target(qiv_spec::transfer::Target target) && {
    return std::move(*this).wrapped().push_node(decorators::drop_target(std::move(target)));
  }
  // Toolbar entries for the window this piece is built in, while it lives (include
  // qiv_pieces/toolbar.hpp for the entries).
  auto toolbar(std::vector<qiv_pieces::toolbar::ToolbarEntry> entries) && {
    return std::move(*this).wrapped().push_node(qiv_pieces::toolbar::contribute_op(std::move(entries)));
  }

 private:
  Self& self() { return static_cast<Self&>(*this); }
  auto wrapped() && {
    if constexpr (is_decorated<Self>::value)
      return std::move(self());
    else
      return Decorated<Self>(std::move(self()));
  }
};

template <class P>
class Decorated : public Decorate<Decorated<P>>, public detail::builder_of<P, Decorated<P>>::type {
 public:
  explicit Decorated(P inner) : inner_(std::move(inner)) {}

  // The piece being decorated (its builders configure it).
  P& inner() { return inner_; }

  Decorated push(Wrapper wrapper) && {
    wrappers_.push_back(std::move(wrapper));
    return std::move(*this);
  }
  Decorated push_node(NodeOp op) && {
    ops_.push_back(std::move(op));
    return std::move(*this);
  }
  Decorated after_build(NodeOp hook) && {
    after_.push_back(std::move(hook));
    return std::move(*this);
  }
  template <class F>
  Decorated map_inner(F f) && {
    inner_ = f(std::move(inner_));
    return std::move(*this);
  }

  std::size_t wrapper_count() const { return wrappers_.size(); }

  RNode build(BuildCx& cx) && {
    BuildFn inner = [p = std::move(inner_)](BuildCx& c) mutable { return c.build(std::move(p)); };
    return decorators::build_decorated(cx, std::move(inner), std::move(ops_), std::move(wrappers_), std::move(after_));
  }

  // ---- builders of pieces that have no Builder mixin (labels), forwarded by name
#define QIV_PIECES_FORWARD(name)                                                       \
  template <class... A>                                                                \
    requires requires(P p, A&&... a) { std::move(p).name(std::forward<A>(a)...); }     \
  Decorated name(A&&... a) && {                                                        \
    inner_ = std::move(inner_).name(std::forward<A>(a)...);                            \
    return std::move(*this);                                                           \
  }
  QIV_PIECES_FORWARD(color)
  QIV_PIECES_FORWARD(font_scale)
  QIV_PIECES_FORWARD(preset)
  QIV_PIECES_FORWARD(runs)
  QIV_PIECES_FORWARD(runs_from)
  QIV_PIECES_FORWARD(max_lines)
  QIV_PIECES_FORWARD(on_link)
  QIV_PIECES_FORWARD(selectable_text)
#undef QIV_PIECES_FORWARD

 private:
  P inner_;
  std::vector<Wrapper> wrappers_;
  std::vector<NodeOp> ops_;
  std::vector<NodeOp> after_;
};

}  // namespace qiv_pieces
