#pragma once
// Environment values: settings passed down a subtree without threading them through every
// constructor. The value lives in a child scope that owns what the piece builds.

#include <optional>
#include <utility>

#include "qiv_core/build/any_piece.hpp"
#include "qiv_reactive/scope.hpp"

namespace qiv_core {

template <class T, class P>
class WithEnvironment {
 public:
  WithEnvironment(T value, P piece) : value_(std::move(value)), piece_(std::move(piece)) {}
  RNode build(BuildCx& cx) && {
    auto scope = qiv_reactive::Scope::child();
    return scope.enter([&] {
      qiv_reactive::Scope::provide<T>(std::move(value_));
      return cx.build(std::move(piece_));
    });
  }

 private:
  T value_;
  P piece_;
};

template <class T, class P>
  requires Piece<P>
WithEnvironment<T, std::remove_cvref_t<P>> with_environment(T value, P&& piece) {
  return {std::move(value), std::forward<P>(piece)};
}

// The nearest provided value of type T, from the current scope upwards.
template <class T>
std::optional<T> environment() {
  return qiv_reactive::Scope::use_context<T>();
}

}  // namespace qiv_core
