// Drag sources and drop targets of pieces: the offer is made, and the target's callbacks run,
// inside the piece's scope, and not at all once that scope is gone.

#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_pieces/decorated.hpp"
#include "qiv_reactive/scope.hpp"

namespace qiv_pieces::decorators {

namespace t = qiv_spec::transfer;
using qiv_core::TreeOps;
using qiv_core::with_tree;

NodeOp drag_source(DragOffer offer) {
  // The offer is moved into the callback when the op runs, so one op serves one node.
  return [offer = std::move(offer)](RNode node) mutable {
    // Taken while the op runs on the node; when a drag starts later, another scope may be current.
    auto scope = qiv_reactive::Scope::current();
    qiv_spec::DragSourceFn fn = [scope, offer = std::move(offer)](qiv_geometry::Point at) -> std::optional<t::Offer> {
      if (!offer || !scope.is_alive()) return std::nullopt;
      return scope.enter([&] { return offer(at); });
    };
    with_tree([&](TreeOps& tree) { tree.set_drag_source(node, std::move(fn)); });
  };
}

NodeOp drop_target(t::Target target) {
  return [target = std::move(target)](RNode node) mutable {
    auto scope = qiv_reactive::Scope::current();
    t::Target scoped = std::move(target);
    // Callbacks are wrapped only if they are set, so an unset one still reads as unset. A wrapper
    // would hide that.
    if (scoped.operation)
      scoped.operation = [scope, f = std::move(scoped.operation)](const t::Location& l) {
        // Once the scope is gone the answer is None, so the target offers no operation and f is
        // not called.
        return scope.is_alive() ? scope.enter([&] { return f(l); }) : t::Operation::None;
      };
    if (scoped.on_enter)
      scoped.on_enter = [scope, f = std::move(scoped.on_enter)](const t::Location& l) {
        if (scope.is_alive()) scope.enter([&] { f(l); });
      };
    if (scoped.on_leave)
      scoped.on_leave = [scope, f = std::move(scoped.on_leave)] {
        if (scope.is_alive()) scope.enter([&] { f(); });
      };
    if (scoped.on_drop)
      scoped.on_drop = [scope, f = std::move(scoped.on_drop)](const t::Drop& d) {
        // The drop is reported as not taken if the scope is gone; otherwise f decides.
        return scope.is_alive() && scope.enter([&] { return f(d); });
      };
    with_tree([&](TreeOps& tree) { tree.set_drop_target(node, std::move(scoped).guarded()); });
  };
}

}  // namespace qiv_pieces::decorators
