/*
 * Creates tree nodes and attaches them under the builder's parent, tying nodes and event handlers
 * to the reactive scope that is current at the call. The node methods all go through
 * create_attached and differ in the layout, the flags and whether a native view is to be realized.
 * A scope must therefore be entered before building.
 */
#include "qiv_core/build/build_cx.hpp"

#include "qiv_core/layout/wrapper_layouts.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_reactive/scope.hpp"

namespace qiv_core {

// One instance serves all leaves, so a leaf layout must not keep anything about a single node.
std::shared_ptr<layout::Layout> leaf_layout() {
  static const std::shared_ptr<layout::Layout> shared = std::make_shared<layout::LeafLayout>();
  return shared;
}

namespace {

RNode create_attached(RNode parent, std::string_view kind, qiv_spec::Props props,
                      std::shared_ptr<layout::Layout> layout, layout::Flex flex, std::uint8_t flags, bool realize) {
  CreateFlags create{qiv_reactive::Scope::current().key(), realize, flags};
  // Creating and attaching share one tree access, so no other access finds the node without its
  // parent.
  return with_tree([&](TreeOps& t) {
    RNode node = t.create_node(kind, std::move(props), std::move(layout), flex, create);
    t.attach(parent, node);
    return node;
  });
}

}  // namespace

RNode BuildCx::native(std::string_view kind, qiv_spec::Props props, std::shared_ptr<layout::Layout> layout,
                      layout::Flex flex, std::uint8_t flags) {
  return create_attached(parent_, kind, std::move(props), std::move(layout), flex, flags, true);
}

RNode BuildCx::leaf(std::string_view kind, qiv_spec::Props props, layout::Flex flex) {
  return create_attached(parent_, kind, std::move(props), leaf_layout(), flex, 0, true);
}

RNode BuildCx::layout_only(std::shared_ptr<layout::Layout> layout, layout::Flex flex, std::uint8_t flags) {
  return create_attached(parent_, "qiv.layout", {}, std::move(layout), flex, flags, false);
}

void BuildCx::on(RNode node, std::function<void(const qiv_spec::Event&)> handler) {
  auto scope = qiv_reactive::Scope::current();
  auto wrapped = std::make_shared<const std::function<void(const qiv_spec::Event&)>>(
      [scope, handler = std::move(handler)](const qiv_spec::Event& event) {
        // An event can still arrive after the owning scope was disposed; it is dropped, because
        // the handler may use signals that died with the scope.
        if (!scope.is_alive()) return;
        // The handler gets its own copy, which stays valid if the original event goes away while
        // it runs.
        qiv_spec::Event copy = event;
        scope.enter([&] { handler(copy); });
      });
  with_tree([&](TreeOps& t) { t.on_event(node, std::move(wrapped)); });
}

}  // namespace qiv_core
