/*
 * Builds container nodes whose arrangement comes entirely from the layout object attached to them,
 * a stack along one axis or an overlay.
 */
#include <memory>

#include "qiv_core/layout/overlay_layouts.hpp"
#include "qiv_core/layout/stack_layout.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_pieces/containers.hpp"
#include "qiv_spec/patches.hpp"

namespace qiv_pieces::containers {

namespace layout = qiv_core::layout;

RNode build_stack(BuildCx& cx, Value<Length> spacing, CrossAlign align, Axis axis) {
  // Used for the first layout and as the starting value of the binding, so both begin from the
  // same spacing.
  Length initial = spacing.initial();
  RNode node = cx.native("qiv.container", qiv_spec::Props::of(qiv_spec::props::ContainerPatch{}),
                         std::make_shared<layout::StackLayout>(initial.value, align, axis));
  // A new spacing replaces the stack layout (which marks the node for measure).
  spacing.bind(initial, [node, align, axis](const Length& s) {
    // Alignment and axis are captured by value and stay as built; spacing alone can change later.
    qiv_core::with_tree(
        [&](qiv_core::TreeOps& t) { t.set_layout(node, std::make_shared<layout::StackLayout>(s.value, align, axis)); });
  });
  return node;
}

RNode build_zstack(BuildCx& cx, Alignment alignment) {
  return cx.native("qiv.container", qiv_spec::Props::of(qiv_spec::props::ContainerPatch{}),
                   std::make_shared<layout::OverlayLayout>(alignment));
}

}  // namespace qiv_pieces::containers
