#pragma once
// Building pieces into the tree.
//
//   RNode Badge::build(BuildCx& cx) && {
//     RNode node = cx.leaf("qiv.label", Props::of(LabelPatch{text}), {});
//     cx.on(node, [](const Event& e) { ... });
//     return node;
//   }
//
// Every node created through a BuildCx is attached as the last child of the context's parent
// and records the current reactive scope as its owner.

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>

#include "qiv_core/layout/flex.hpp"
#include "qiv_core/layout/layout.hpp"
#include "qiv_core/rnode.hpp"
#include "qiv_spec/event.hpp"
#include "qiv_spec/props.hpp"

namespace qiv_core {

class BuildCx {
 public:
  explicit BuildCx(RNode parent) : parent_(parent) {}

  RNode parent() const { return parent_; }
  // A context for a piece's children.
  BuildCx inside(RNode node) const { return BuildCx(node); }

  // A node of `kind`, realized at once, with its own layout.
  RNode native(std::string_view kind, qiv_spec::Props props, std::shared_ptr<layout::Layout> layout,
               layout::Flex flex = {}, std::uint8_t flags = 0);
  // A realized node measured by the backend (the leaf layout).
  RNode leaf(std::string_view kind, qiv_spec::Props props, layout::Flex flex = {});
  // A virtual "qiv.layout" node: a layout and no native view; its children's views go into
  // the nearest realized ancestor.
  RNode layout_only(std::shared_ptr<layout::Layout> layout, layout::Flex flex = {}, std::uint8_t flags = 0);
  // An event handler for the node, bound to the current scope: once that scope is disposed
  // the handler is skipped; while it lives the handler runs inside it.
  void on(RNode node, std::function<void(const qiv_spec::Event&)> handler);

  template <class P>
  RNode build(P&& piece);

 private:
  RNode parent_;
};

template <class P>
concept Piece = std::move_constructible<std::remove_cvref_t<P>> && requires(std::remove_cvref_t<P> p, BuildCx& cx) {
  { std::move(p).build(cx) } -> std::same_as<RNode>;
};

template <class P>
RNode BuildCx::build(P&& piece) {
  static_assert(Piece<P>, "BuildCx::build takes a piece");
  std::remove_cvref_t<P> owned(std::forward<P>(piece));
  return std::move(owned).build(*this);
}

// The shared leaf layout (the backend measures the native view).
std::shared_ptr<layout::Layout> leaf_layout();

}  // namespace qiv_core
