#pragma once
// Conditional children: the shape all dynamic structure follows — a host node, one scope per
// generation of content, dispose-then-remove-then-build.
//
//   when([=] { return signed_in.get(); }, [] { return AnyPiece(Profile{}); })
//       .otherwise([] { return AnyPiece(SignIn{}); })
//
// The host is a virtual pass-through node with the flatten flag, so it adds no level to its
// container and an empty host takes no space.

#include <functional>
#include <optional>
#include <utility>

#include "qiv_core/build/any_piece.hpp"

namespace qiv_core {

class When {
 public:
  When(std::function<bool()> condition, std::function<AnyPiece()> then)
      : condition_(std::move(condition)), then_(std::move(then)) {}

  When otherwise(std::function<AnyPiece()> otherwise) && {
    otherwise_ = std::move(otherwise);
    return std::move(*this);
  }

  RNode build(BuildCx& cx) &&;

 private:
  std::function<bool()> condition_;
  std::function<AnyPiece()> then_;
  std::function<AnyPiece()> otherwise_;
};

inline When when(std::function<bool()> condition, std::function<AnyPiece()> then) {
  return When(std::move(condition), std::move(then));
}

}  // namespace qiv_core
