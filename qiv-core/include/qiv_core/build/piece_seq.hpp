#pragma once
// Sequences of pieces built into one context, each element's node appended in order:
// tuples (in position order), vectors of AnyPiece, optional pieces (absent builds nothing),
// and a single piece.

#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "qiv_core/build/any_piece.hpp"

namespace qiv_core {

template <class P>
  requires Piece<P>
void build_each(P&& piece, BuildCx& cx) {
  cx.build(std::forward<P>(piece));
}

inline void build_each(std::vector<AnyPiece>&& pieces, BuildCx& cx) {
  for (auto& p : pieces) std::move(p).build(cx);
}

template <class P>
void build_each(std::optional<P>&& piece, BuildCx& cx) {
  if (piece) build_each(std::move(*piece), cx);
}

template <class... Ps>
void build_each(std::tuple<Ps...>&& pieces, BuildCx& cx) {
  std::apply([&](auto&&... p) { (build_each(std::move(p), cx), ...); }, std::move(pieces));
}

template <class S>
concept PieceSeq = requires(S&& s, BuildCx& cx) { build_each(std::move(s), cx); };

// Builds the sequence as the children of `node`.
template <class S>
  requires PieceSeq<S>
void build_children(S&& seq, RNode node) {
  BuildCx cx(node);
  build_each(std::forward<S>(seq), cx);
}

}  // namespace qiv_core
