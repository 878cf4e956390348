#pragma once
// Type-erased pieces and pieces written inline.

#include <functional>
#include <type_traits>
#include <utility>

#include "qiv_core/build/build_cx.hpp"

namespace qiv_core {

// A piece made from a one-shot function from BuildCx to RNode.
template <class F>
  requires std::is_invocable_r_v<RNode, F&, BuildCx&>
class PieceFn {
 public:
  explicit PieceFn(F f) : f_(std::move(f)) {}
  RNode build(BuildCx& cx) && { return std::move(f_)(cx); }

 private:
  F f_;
};

template <class F>
PieceFn<std::decay_t<F>> piece_fn(F&& f) {
  return PieceFn<std::decay_t<F>>(std::forward<F>(f));
}

// Any piece, uniquely owned and built once.
class AnyPiece {
 public:
  AnyPiece() = default;

  template <class P>
    requires(!std::is_same_v<std::remove_cvref_t<P>, AnyPiece> && Piece<P>)
  AnyPiece(P&& piece)  // NOLINT: every piece converts
      : build_([p = std::remove_cvref_t<P>(std::forward<P>(piece))](BuildCx& cx) mutable {
          return std::move(p).build(cx);
        }) {}

  // Wrapping an AnyPiece again keeps the inner one (no second indirection).
  template <class P>
  static AnyPiece make(P&& piece) {
    return AnyPiece(std::forward<P>(piece));
  }

  explicit operator bool() const { return static_cast<bool>(build_); }

  RNode build(BuildCx& cx) && {
    auto f = std::move(build_);
    build_ = nullptr;
    return f(cx);
  }

 private:
  std::move_only_function<RNode(BuildCx&)> build_;
};

static_assert(Piece<AnyPiece>);

}  // namespace qiv_core
