// Back handlers for scopes and local navigation.
#include "qiv_pieces/nav.hpp"

#include "nav_context.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_reactive/scope.hpp"

namespace qiv_pieces {

// Call it inside a reactive scope, whose cleanup removes the handler. The system back state is
// synchronised after each change to the handlers, so it is worked out from the current set.
void install_back_handler(std::function<bool()> enabled, std::function<void()> action) {
  auto id = qiv_core::nav::register_back_handler(std::move(enabled), std::move(action));
  qiv_core::nav::sync_system_back();
  qiv_reactive::Scope::on_cleanup([id] {
    qiv_core::nav::unregister_back_handler(id);
    qiv_core::nav::sync_system_back();
  });
}

qiv_core::AnyPiece local_navigation(qiv_core::AnyPiece piece) {
  return qiv_core::AnyPiece(qiv_core::with_environment(LocalNavigation{}, std::move(piece)));
}

RNode FoldSplit::build(BuildCx& cx) && {
  auto split = std::make_shared<qiv_core::nav::FoldSplitState>();
  split->sidebar_width = width_;
  split->gap = gap_;
  // Taken from the parent, because the split's own node is created a few lines below.
  split->right_to_left = qiv_core::with_tree([&](qiv_core::TreeOps& t) { return t.node_direction(cx.parent()); });
  // The layout and follow_folds share this state: the reaction writes the fold into it and the
  // layout works from it.
  RNode node = cx.layout_only(std::make_shared<qiv_core::nav::FoldSplitLayout>(split));
  BuildCx inside = cx.inside(node);
  if (sidebar_) inside.build(std::move(sidebar_));
  if (content_) inside.build(std::move(content_));
  follow_folds(split, node);
  return node;
}

// True when no enclosing scope provides the marker, or when the marker is switched off.
bool participates_in_app_route() {
  auto local = qiv_core::environment<LocalNavigation>();
  return !local || !local->local;
}

}  // namespace qiv_pieces
